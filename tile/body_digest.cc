// SHA-1 of the tile body, the bytes that the stored digest covers.

#include <cstdio>
#include <memory>
#include <new>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/file_digest.h"
#include "tile/stored_tile_format.h"

namespace telvar {

namespace {

// Large reads: verifying a tile of some megabytes should cost a handful of
// system calls, not one per few bytes.
constexpr size_t kReadChunk = size_t{64} * 1024;

}  // namespace

int TileFileImp::calculateDigestEvp(unsigned char* output) {
  int result = 0;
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
    std::unique_ptr<unsigned char[]> chunk(
        new (std::nothrow) unsigned char[kReadChunk]);
    // Only a missing read buffer or context fails here: libcrypto's own
    // results are not looked at for the tile body.
    if (chunk == nullptr ||
        tile::DigestStream(fileHandle, chunk.get(), kReadChunk,
                           tile::CryptoFailures::kIgnore,
                           output) != tile::StreamDigestStatus::kOk) {
      result = 5;
    }
  }
  if (result != 0) {
    ostrel::log_error("TileFile", "calculateDigestEvp result %d", result);
  }
  return result;
}

}  // namespace telvar
