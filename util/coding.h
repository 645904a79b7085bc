// Fixed-width number coding, in one place for every file format of the
// library.
//
// The tile file and its header are big-endian (most significant byte first);
// the partial-tile trace and the usage history file are little-endian (least
// significant byte first). Each family is named by its byte order. Floating
// point values travel as the bit pattern of their IEEE 754 image.
//
// Encode functions REQUIRE: dst has room for the width.

#ifndef UTIL_CODING_H_
#define UTIL_CODING_H_

#include <cstdint>
#include <cstring>

namespace telvar {
namespace coding {

// ---- big-endian ----

inline void EncodeBigEndian16(unsigned char* dst, uint16_t value) {
  dst[0] = static_cast<unsigned char>(value >> 8);
  dst[1] = static_cast<unsigned char>(value);
}

inline void EncodeBigEndian32(unsigned char* dst, uint32_t value) {
  for (int i = 3; i >= 0; --i) {
    dst[i] = static_cast<unsigned char>(value);
    value >>= 8;
  }
}

inline uint16_t DecodeBigEndian16(const unsigned char* src) {
  return static_cast<uint16_t>((src[0] << 8) | src[1]);
}

inline uint32_t DecodeBigEndian32(const unsigned char* src) {
  return (static_cast<uint32_t>(src[0]) << 24) |
         (static_cast<uint32_t>(src[1]) << 16) |
         (static_cast<uint32_t>(src[2]) << 8) | static_cast<uint32_t>(src[3]);
}

// The first `width` bytes (0 to 8) as an unsigned big-endian number.
inline uint64_t DecodeBigEndianN(const unsigned char* src, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | src[i];
  return value;
}

// `value` in `width` bytes (0 to 8), big-endian; higher bits are dropped.
inline void EncodeBigEndianN(unsigned char* dst, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    dst[i] = static_cast<unsigned char>(value);
    value >>= 8;
  }
}

// ---- little-endian ----

inline void EncodeLittleEndian32(unsigned char* dst, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    dst[i] = static_cast<unsigned char>(value);
    value >>= 8;
  }
}

inline void EncodeLittleEndian64(unsigned char* dst, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    dst[i] = static_cast<unsigned char>(value);
    value >>= 8;
  }
}

inline uint32_t DecodeLittleEndian32(const unsigned char* src) {
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) |
         (static_cast<uint32_t>(src[3]) << 24);
}

inline uint64_t DecodeLittleEndian64(const unsigned char* src) {
  return static_cast<uint64_t>(DecodeLittleEndian32(src)) |
         (static_cast<uint64_t>(DecodeLittleEndian32(src + 4)) << 32);
}

// The floating-point values go by reference and by pointer, never by value:
// on a 32-bit x86 target a float or double passed or returned by value
// travels through the x87 registers, which turn a signaling NaN quiet and
// so change its bits.
inline void EncodeLittleEndianFloat(unsigned char* dst, const float& value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  EncodeLittleEndian32(dst, bits);
}

inline void DecodeLittleEndianFloat(const unsigned char* src, float* value) {
  uint32_t bits = DecodeLittleEndian32(src);
  std::memcpy(value, &bits, sizeof(*value));
}

inline void EncodeLittleEndianDouble(unsigned char* dst, const double& value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  EncodeLittleEndian64(dst, bits);
}

inline void DecodeLittleEndianDouble(const unsigned char* src, double* value) {
  uint64_t bits = DecodeLittleEndian64(src);
  std::memcpy(value, &bits, sizeof(*value));
}

}  // namespace coding
}  // namespace telvar

#endif  // UTIL_CODING_H_
