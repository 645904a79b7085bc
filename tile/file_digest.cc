/*
 * Hashes the rest of a stdio stream with SHA-1, one chunk at a time through the caller's buffer.
 * DigestStream owns the libcrypto context for the length of the call and puts each step's result
 * to Proceed, where the caller's policy decides whether a failed step ends the digest. A missing
 * context ends it under either policy.
 */
#include "tile/file_digest.h"

#include <openssl/evp.h>

#include <memory>

#include <telvar/openssl_error.h>

namespace telvar {
namespace tile {

namespace {

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// True when a libcrypto step that returned `ok` may be followed by the next.
bool Proceed(int ok, CryptoFailures on_failure) {
  return ok == 1 || on_failure == CryptoFailures::kIgnore;
}

}  // namespace

StreamDigestStatus DigestStream(std::FILE* stream, unsigned char* chunk,
                                size_t chunk_size, CryptoFailures on_failure,
                                unsigned char* output) {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (context == nullptr) return StreamDigestStatus::kNoMemory;
  if (!Proceed(EVP_DigestInit(context.get(), EVP_sha1()), on_failure)) {
    return StreamDigestStatus::kInitFailed;
  }
  size_t got;
  do {
    got = std::fread(chunk, 1, chunk_size, stream);
    // Reached when the bytes left are none or an exact multiple of chunk_size, as a full read does
    // not show the end.
    if (got == 0) break;
    if (!Proceed(EVP_DigestUpdate(context.get(), chunk, got), on_failure)) {
      dump_openssl_error();
      return StreamDigestStatus::kUpdateFailed;
    }
  } while (got == chunk_size);
  if (!Proceed(EVP_DigestFinal(context.get(), output, nullptr), on_failure)) {
    dump_openssl_error();
    return StreamDigestStatus::kFinalFailed;
  }
  return StreamDigestStatus::kOk;
}

}  // namespace tile
}  // namespace telvar
