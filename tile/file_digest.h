// SHA-1 of a stdio stream from its position to its end, through libcrypto's
// EVP digest calls. The tile body digest and the usage history file's
// digest both read their file with it.

#ifndef TILE_FILE_DIGEST_H_
#define TILE_FILE_DIGEST_H_

#include <cstddef>
#include <cstdio>

namespace telvar {
namespace tile {

// SHA-1 output length.
constexpr size_t kSha1Length = 20;

// How the digest treats a step that libcrypto reports as failed.
enum class CryptoFailures {
  // Go on as if it had worked (the tile body digest never looked).
  kIgnore,
  // Log libcrypto's error queue (dump_openssl_error) and stop.
  kStop,
};

enum class StreamDigestStatus {
  kOk,
  kNoMemory,      // no digest context
  kInitFailed,    // EVP_DigestInit failed (kStop only)
  kUpdateFailed,  // EVP_DigestUpdate failed (kStop only)
  kFinalFailed,   // EVP_DigestFinal failed (kStop only)
};

// Digests `stream` from its position on into the kSha1Length bytes at
// `output`, reading `chunk_size` bytes at a time into the caller's `chunk`
// until a read gives fewer;
// a read error counts as the end. Leaves the stream at its end unless an
// update failure stopped the digest. Logs nothing but, under kStop, the
// libcrypto errors of a failed update or finish.
// REQUIRES: stream, chunk and output are not null; chunk_size > 0.
StreamDigestStatus DigestStream(std::FILE* stream, unsigned char* chunk,
                                size_t chunk_size, CryptoFailures on_failure,
                                unsigned char* output);

}  // namespace tile
}  // namespace telvar

#endif  // TILE_FILE_DIGEST_H_
