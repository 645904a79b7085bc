// TileFileImp::decrypt_evp: AES-128-CBC decryption of a download's IV and
// ciphertext into the caller's buffer.

#include "tile/decrypt_evp.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <telvar/host/log.h>
#include <telvar/openssl_error.h>
#include <telvar/tile_file_imp.h>

#include "tile/stored_tile_format.h"

namespace telvar {

namespace decrypt {

int DecryptPieces(EVP_CIPHER_CTX* ctx, const unsigned char* in, unsigned length,
                  unsigned piece_size, unsigned char* scratch,
                  unsigned char* out, unsigned capacity, unsigned* position) {
  for (unsigned offset = 0; offset < length;) {
    // The last piece is whatever remains: 10000 bytes go through as 4096, 4096 and 1808.
    const unsigned piece = std::min(piece_size, length - offset);
    int count = 0;
    if (EVP_DecryptUpdate(ctx, scratch, &count, in + offset,
                          static_cast<int>(piece)) != 1) {
      return 101;
    }
    const unsigned produced = static_cast<unsigned>(count);
    // Comparing with the room left cannot wrap, since *position never passes capacity, whereas a
    // sum of position and produced could.
    if (produced > capacity - *position) return 102;
    std::memcpy(out + *position, scratch, produced);
    *position += produced;
    // Input and output advance separately. With padding on, a first piece of 4096 bytes yields
    // 4080, because the cipher holds back a block that might be the last.
    offset += piece;
  }
  return 0;
}

}  // namespace decrypt

namespace {

constexpr char kTag[] = "TileFile";
using stored_tile::kIvLength;
// The IV and at least one cipher block.
constexpr unsigned kMinInputSize = kIvLength + decrypt::kCipherBlockSize;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

int Failed(int code) {
  ostrel::log_error(kTag, "decrypt_evp failed %d", code);
  return code;
}

// Failures inside the cipher also report what libcrypto queued.
int FailedInCipher(int code) {
  dump_openssl_error();
  return Failed(code);
}

}  // namespace

// Writes the IV unchanged to the start of `out` and the plaintext after it. `*outLen` is the room
// in `out` on entry and the bytes written on success. An input of 48 bytes is 16 of IV and 32 of
// ciphertext; removing 1 to 16 bytes of padding leaves `*outLen` between 32 and 47.
int TileFileImp::decrypt_evp(const unsigned char* key, const unsigned char* in,
                             unsigned inLen, unsigned char* out,
                             unsigned* outLen) {
  if (key == nullptr) return Failed(2);
  if (in == nullptr) return Failed(3);
  // Also keeps inLen - kIvLength below from wrapping around.
  if (inLen < kMinInputSize) return Failed(4);
  if (out == nullptr) return Failed(5);
  if (outLen == nullptr) return Failed(6);
  if (inLen > *outLen) return Failed(7);
  const unsigned capacity = *outLen;

  std::memcpy(out, in, kIvLength);

  // The context is released on every exit from here on.
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, in) != 1) {
    return Failed(8);
  }

  unsigned char scratch[decrypt::ScratchSizeFor(decrypt::kPieceSize)];
  unsigned position = kIvLength;
  const int pieces_result = decrypt::DecryptPieces(
      ctx.get(), in + kIvLength, inLen - kIvLength, decrypt::kPieceSize,
      scratch, out, capacity, &position);
  // From here on a failure can leave the IV and part of the plaintext in `out`, with `*outLen`
  // still at the caller's value. Callers may use `out` only when the result is 0.
  if (pieces_result != 0) return FailedInCipher(pieces_result);

  int final_count = 0;
  // Releases the held-back block without its padding, 0 to 15 bytes. It fails when the padding is
  // malformed or the ciphertext is not a whole number of blocks.
  const int final_result =
      EVP_DecryptFinal_ex(ctx.get(), scratch, &final_count);
  if (final_result != 1) {
    ostrel::log_error(kTag, "EVP_DecryptFinal failed %d", final_result);
    return FailedInCipher(10);
  }
  const unsigned final_produced = static_cast<unsigned>(final_count);
  if (final_produced > capacity - position) return FailedInCipher(11);
  std::memcpy(out + position, scratch, final_produced);
  *outLen = position + final_produced;
  return 0;
}

}  // namespace telvar
