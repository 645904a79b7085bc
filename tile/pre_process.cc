// TileFileImp::preProcess: a downloaded tile (copyright prefix, IV,
// AES-128-CBC ciphertext of the stored digest and a zlib stream or the tile
// body) becomes the stored form (copyright prefix, IV block, stored digest,
// tile body) in the object's preProcessBuffer.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/stored_tile_format.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileFile";
// IV block plus stored digest: the decrypted bytes in front of the zlib
// stream or the tile body.
constexpr unsigned kIvAndDigestSize = stored_tile::kBodyOffset;

// The result buffer: large enough for the expected result when one is given
// and it exceeds the input, else the size of the input.
unsigned ResultBufferSize(bool hasExpectedSize, unsigned expectedSize,
                          unsigned dataSize) {
  if (hasExpectedSize && expectedSize > dataSize) return expectedSize;
  return dataSize;
}

// Maps a failed uncompress to its result code, logging what went wrong.
int InflateFailure(int zlib_result) {
  switch (zlib_result) {
    case Z_MEM_ERROR:
      ostrel::log_error(kTag, "decompress memory error");
      return 26;
    case Z_BUF_ERROR:
      ostrel::log_error(kTag, "decompress buffer size error");
      return 27;
    case Z_DATA_ERROR:
      ostrel::log_error(kTag, "decompress data integrity error");
      return 28;
    default:
      ostrel::log_error(kTag, "decompress data unknown error");
      return 29;
  }
}

}  // namespace

int TileFileImp::preProcess(bool isEncrypted, const unsigned char* aesKey,
                            bool isCompressed, bool hasExpectedSize,
                            unsigned int expectedSize, const void* data,
                            unsigned int dataSize, void** outBuffer,
                            unsigned int* outSize) {
  // Every failure releases the object's buffer (the one of this call, or
  // that of an earlier call when the failure comes first) and is logged.
  auto fail = [this](int code) {
    freePreProcessBuffer();
    ostrel::log_error(kTag, "preProcess result %d", code);
    return code;
  };

  if (outBuffer == nullptr) return fail(2);
  *outBuffer = nullptr;
  if (outSize == nullptr) return fail(3);
  *outSize = 0;
  if (isEncrypted && aesKey == nullptr) return fail(4);
  if (hasExpectedSize && expectedSize == 0) return fail(5);
  if (data == nullptr) return fail(6);
  if (dataSize == 0) return fail(7);
  if (freePreProcessBuffer() != 0) return fail(8);

  const unsigned buffer_size =
      ResultBufferSize(hasExpectedSize, expectedSize, dataSize);
  preProcessBuffer = new (std::nothrow) unsigned char[buffer_size]();
  if (preProcessBuffer == nullptr) return fail(20);
  unsigned char* const buffer = preProcessBuffer;

  int copyright_length = 0;
  if (getCopyrightTextLength(copyright_length, data, dataSize) != 0) {
    return fail(9);
  }
  const unsigned prefix_end = stored_tile::CopyrightDigits::kEncodedLength +
                              static_cast<unsigned>(copyright_length);
  if (prefix_end > dataSize) return fail(10);
  const unsigned char* const input = static_cast<const unsigned char*>(data);
  std::memcpy(buffer, input, prefix_end);

  if (!isEncrypted) return fail(22);

  unsigned decrypted_size = buffer_size - prefix_end;
  if (decrypt_evp(aesKey, input + prefix_end, dataSize - prefix_end,
                  buffer + prefix_end, &decrypted_size) != 0) {
    return fail(21);
  }

  if (!isCompressed) {
    *outBuffer = buffer;
    *outSize = prefix_end + decrypted_size;
    return 0;
  }

  if (!hasExpectedSize) return fail(23);
  if (decrypted_size <= kIvAndDigestSize) return fail(24);

  std::unique_ptr<unsigned char[]> scratch(
      new (std::nothrow) unsigned char[expectedSize]());
  if (scratch == nullptr) return fail(25);

  uLongf inflated_size = expectedSize;
  const unsigned char* const stream = buffer + prefix_end + kIvAndDigestSize;
  const int zlib_result = uncompress(scratch.get(), &inflated_size, stream,
                                     decrypted_size - kIvAndDigestSize);
  if (zlib_result != Z_OK) {
    scratch.reset();
    return fail(InflateFailure(zlib_result));
  }

  const uint64_t body_start = uint64_t{prefix_end} + kIvAndDigestSize;
  if (body_start + inflated_size > buffer_size) {
    scratch.reset();
    return fail(30);
  }

  // The inflated body goes over the zlib stream, which is no longer needed.
  std::memcpy(buffer + body_start, scratch.get(), inflated_size);
  *outBuffer = buffer;
  *outSize = static_cast<unsigned>(body_start + inflated_size);
  return 0;
}

}  // namespace telvar
