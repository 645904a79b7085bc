// TileFileImp::preProcess: a downloaded tile (copyright prefix, IV,
// AES-128-CBC ciphertext of the stored digest and a zlib stream or the tile
// body) becomes the stored form (copyright prefix, IV block, stored digest,
// tile body) in the object's preProcessBuffer.

#include <zlib.h>

#include <algorithm>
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

// The size the result may reach: that of the expected result when one is
// given and it exceeds the input, else that of the input. Memory follows
// what the input yields, not this size, which a download only claims.
unsigned ResultBufferSize(bool hasExpectedSize, unsigned expectedSize,
                          unsigned dataSize) {
  if (hasExpectedSize && expectedSize > dataSize) return expectedSize;
  return dataSize;
}

// The first room for an inflated body: a few times the stream, as tiles
// compress, and no more than the body may reach.
constexpr uint64_t kFirstBodyRoomPerStreamByte = 4;
constexpr uint64_t kLeastFirstBodyRoom = 4096;

// A zero-filled buffer holding `front` bytes (prefix, IV block, stored
// digest) and then room for an inflated body that grows as the output
// arrives, up to `limit` bytes. A stream inflates at most about 1032-fold,
// so a short download cannot make it large, whatever it expects.
class InflatedBody {
 public:
  InflatedBody(size_t front, unsigned limit) : front_(front), limit_(limit) {}

  // Doubles the room (the first time to `first`), at most to the limit,
  // keeping what is there. False when there is no memory for it.
  bool Grow(uint64_t first) {
    uint64_t room = room_ == 0 ? first : 2 * uint64_t{room_};
    if (room > limit_) room = limit_;
    if (room > SIZE_MAX - front_) return false;
    unsigned char* grown =
        new (std::nothrow) unsigned char[front_ + static_cast<size_t>(room)]();
    if (grown == nullptr) return false;
    if (buffer_ != nullptr) std::memcpy(grown, buffer_.get(), front_ + room_);
    buffer_.reset(grown);
    room_ = static_cast<size_t>(room);
    return true;
  }

  unsigned limit() const { return limit_; }
  bool full() const { return room_ >= limit_; }
  size_t room() const { return room_; }
  unsigned char* front() { return buffer_.get(); }
  unsigned char* body() { return buffer_.get() + front_; }
  unsigned char* release() { return buffer_.release(); }

 private:
  const size_t front_;
  const unsigned limit_;
  size_t room_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
};

// Inflates `stream` into `body`, with the results zlib's uncompress gives
// for a destination of the body's limit: Z_OK once the stream ends, and a
// stream cut short is a data error unless the limit was reached. Returns
// the zlib result and the body's length in `length`; false in `allocated`
// when the body could not grow.
int Inflate(const unsigned char* stream, unsigned stream_length,
            InflatedBody* body, uLong* length, bool* allocated) {
  const uint64_t first = std::max(kLeastFirstBodyRoom,
                                  kFirstBodyRoomPerStreamByte * stream_length);
  *allocated = body->Grow(first);
  if (!*allocated) return Z_MEM_ERROR;
  z_stream z = {};
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = stream_length;
  int result = inflateInit(&z);
  if (result != Z_OK) return result;
  do {
    if (z.avail_out == 0) {
      if (z.total_out != 0 && !body->full()) {
        *allocated = body->Grow(first);
        if (!*allocated) break;
      }
      z.next_out = body->body() + z.total_out;
      z.avail_out = static_cast<uInt>(body->room() - z.total_out);
    }
    result = inflate(&z, Z_NO_FLUSH);
  } while (result == Z_OK);
  *length = z.total_out;
  inflateEnd(&z);
  if (result == Z_STREAM_END) return Z_OK;
  if (result == Z_NEED_DICT) return Z_DATA_ERROR;
  if (result == Z_BUF_ERROR && z.total_out < body->limit()) {
    return Z_DATA_ERROR;
  }
  return result;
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
  // The decrypted form is never longer than the input; an inflated body
  // gets a buffer of its own.
  preProcessBuffer = new (std::nothrow) unsigned char[dataSize]();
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

  unsigned decrypted_size = dataSize - prefix_end;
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

  const unsigned char* const stream = buffer + prefix_end + kIvAndDigestSize;
  const size_t body_start = size_t{prefix_end} + kIvAndDigestSize;
  InflatedBody body(body_start, expectedSize);
  uLong inflated_size = 0;
  bool allocated = true;
  const int zlib_result = Inflate(stream, decrypted_size - kIvAndDigestSize,
                                  &body, &inflated_size, &allocated);
  if (!allocated) return fail(25);
  if (zlib_result != Z_OK) return fail(InflateFailure(zlib_result));
  if (uint64_t{body_start} + inflated_size > buffer_size) return fail(30);

  // The prefix, IV block and stored digest go in front of the body, whose
  // buffer becomes the result.
  std::memcpy(body.front(), buffer, body_start);
  delete[] preProcessBuffer;
  preProcessBuffer = body.release();
  *outBuffer = preProcessBuffer;
  *outSize = static_cast<unsigned>(body_start + inflated_size);
  return 0;
}

}  // namespace telvar
