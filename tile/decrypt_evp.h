// The piecewise AES-128-CBC decryption behind TileFileImp::decrypt_evp.
//
// The ciphertext goes through EVP_DecryptUpdate in pieces of a fixed size,
// each into a scratch of one piece plus one cipher block, and the output is
// copied to the caller's buffer only after its room has been checked. The
// working memory is the scratch, whatever the length of the ciphertext.

#ifndef TILE_DECRYPT_EVP_H_
#define TILE_DECRYPT_EVP_H_

#include <openssl/evp.h>

namespace telvar {
namespace decrypt {

constexpr unsigned kCipherBlockSize = 16;

// Ciphertext bytes per EVP_DecryptUpdate call. Chosen by measurement
// (bench/decrypt_piece_bench.cc): 4 KiB pieces run within a few percent of
// the fastest piece size, 16-byte pieces some fifteen times slower, and a
// scratch of 4 KiB plus a block fits the stack.
constexpr unsigned kPieceSize = 4096;

// With padding on, one update call returns at most its input plus one block
// (the block it held back from the previous call).
constexpr unsigned ScratchSizeFor(unsigned piece_size) {
  return piece_size + kCipherBlockSize;
}

// Feeds `length` ciphertext bytes at `in` to `ctx` in pieces of at most
// `piece_size` bytes, each through `scratch` (ScratchSizeFor(piece_size)
// bytes), and appends the output to `out` at `*position`, never writing at
// or past `capacity`.
// Returns 0, 101 when a piece fails to decrypt, or 102 when a piece's output
// would pass `capacity`. `*position` is advanced past the bytes written.
// REQUIRES: *position <= capacity, 0 < piece_size <= 1 << 20.
int DecryptPieces(EVP_CIPHER_CTX* ctx, const unsigned char* in, unsigned length,
                  unsigned piece_size, unsigned char* scratch,
                  unsigned char* out, unsigned capacity, unsigned* position);

}  // namespace decrypt
}  // namespace telvar

#endif  // TILE_DECRYPT_EVP_H_
