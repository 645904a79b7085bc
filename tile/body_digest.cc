// SHA-1 of the tile body, the bytes that the stored digest covers.

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <new>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/stored_tile_format.h"

namespace telvar {

namespace {

// Large reads: verifying a tile of some megabytes should cost a handful of
// system calls, not one per few bytes.
constexpr size_t kReadChunk = 64 * 1024;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

int TileFileImp::calculateDigestEvp(unsigned char* output) {
  int result = 0;
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context;
  std::unique_ptr<unsigned char[]> chunk;
  if (fileHandle == nullptr) {
    result = 2;
  } else if (output == nullptr) {
    result = 3;
  } else if (std::fseek(fileHandle,
                        copyrightPrefixEnd +
                            static_cast<long>(stored_tile::kBodyOffset),
                        SEEK_SET) != 0) {
    result = 4;
  } else {
    context.reset(EVP_MD_CTX_new());
    chunk.reset(new (std::nothrow) unsigned char[kReadChunk]);
    if (context == nullptr || chunk == nullptr) {
      // Without a context or a read buffer there is no digest to give.
      result = 5;
    } else {
      EVP_DigestInit(context.get(), EVP_sha1());
      size_t got;
      do {
        got = std::fread(chunk.get(), 1, kReadChunk, fileHandle);
        if (got > 0) EVP_DigestUpdate(context.get(), chunk.get(), got);
      } while (got == kReadChunk);
      EVP_DigestFinal(context.get(), output, nullptr);
    }
  }
  if (result != 0) {
    ostrel::log_error("TileFile", "calculateDigestEvp result %d", result);
  }
  return result;
}

}  // namespace telvar
