// Layout of the usage history file and the coding of its two fixed-size
// structures, the tile descriptor and the usage record.
//
//   offset 0   20 bytes  SHA-1 of every byte from offset 20 to the end
//   offset 20   4 bytes  tile count (signed, 1 or more)
//   offset 24            tile entries, back to back
//
// A tile entry is a descriptor followed by record count records:
//
//   descriptor, 28 bytes         record, 24 bytes
//     0  4  record count int32     0  4  timestamp int32
//     4  8  latitude double        4  4  visitCount int32
//    12  8  longitude double       8  4  adjacentCount int32
//    20  4  latitude step float   12  4  hitCount int32
//    24  4  longitude step float  16  4  unconfirmedHitCount int32
//                                 20  4  outlierCount int32
//
// Every value is little-endian, without padding; there is no magic number
// and no version.
//
// Header-only, so that tools linking the shared library (which exports
// none of this) can read a history file with the same code as the library.
// The coders work on memory alone: a reader may decode structure by
// structure from a stream or from an image of the whole file.

#ifndef USAGE_USAGE_HISTORY_FORMAT_H_
#define USAGE_USAGE_HISTORY_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <telvar/tile_usage_record.h>

#include "util/coding.h"

namespace telvar {
namespace usage {

constexpr size_t kDigestLength = 20;      // SHA-1
constexpr long kTileCountOffset = 20;     // the digest covers from here on
constexpr size_t kTileCountLength = 4;    // int32
constexpr size_t kDescriptorLength = 28;  // 4 + 8 + 8 + 4 + 4
constexpr size_t kRecordLength = 24;      // 6 × 4

// Origins and extents of a stored entry and a tile match when they differ
// by less than this: 0.0001 degrees in single precision, as the stored
// steps are single precision.
constexpr double kMatchTolerance = static_cast<double>(0.0001f);

// The fields of each structure in file order. When an image is cut short,
// the field the cut falls into names the failure (the file's result codes
// count the fields from 1 in this order).
enum class DescriptorField {
  kRecordCount,
  kLatitude,
  kLongitude,
  kLatitudeStep,
  kLongitudeStep,
};
enum class RecordField {
  kTimestamp,
  kVisitCount,
  kAdjacentCount,
  kHitCount,
  kUnconfirmedHitCount,
  kOutlierCount,
};

// Field offsets within a descriptor image.
constexpr size_t kRecordCountOffset = 0;
constexpr size_t kLatitudeOffset = 4;
constexpr size_t kLongitudeOffset = 12;
constexpr size_t kLatitudeStepOffset = 20;
constexpr size_t kLongitudeStepOffset = 24;

// Every field of a record image is an int32.
constexpr size_t kRecordFieldLength = 4;

namespace internal {

// Whether values in this host's memory have the file's byte order: their
// images are then copied rather than coded byte by byte.
constexpr bool kHostIsLittleEndian =
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    false;
#endif

inline int32_t DecodeInt32(const unsigned char* src) {
  return static_cast<int32_t>(coding::DecodeLittleEndian32(src));
}

inline void EncodeInt32(unsigned char* dst, int32_t value) {
  coding::EncodeLittleEndian32(dst, static_cast<uint32_t>(value));
}

inline size_t Available(const unsigned char* src, const unsigned char* limit,
                        size_t length) {
  if (src == nullptr || limit == nullptr || limit <= src) return 0;
  const size_t have = static_cast<size_t>(limit - src);
  return have < length ? have : length;
}

}  // namespace internal

// ---- tile descriptor ----

// Writes the image of `desc`.
// REQUIRES: dst has room for kDescriptorLength bytes.
inline void EncodeTo(const TileDescriptor& desc, unsigned char* dst) {
  if (internal::kHostIsLittleEndian) {
    std::memcpy(dst + kRecordCountOffset, &desc.recordCount, 4);
    std::memcpy(dst + kLatitudeOffset, &desc.latitude, 8);
    std::memcpy(dst + kLongitudeOffset, &desc.longitude, 8);
    std::memcpy(dst + kLatitudeStepOffset, &desc.latitudeStep, 4);
    std::memcpy(dst + kLongitudeStepOffset, &desc.longitudeStep, 4);
    return;
  }
  internal::EncodeInt32(dst + kRecordCountOffset, desc.recordCount);
  coding::EncodeLittleEndianDouble(dst + kLatitudeOffset, desc.latitude);
  coding::EncodeLittleEndianDouble(dst + kLongitudeOffset, desc.longitude);
  coding::EncodeLittleEndianFloat(dst + kLatitudeStepOffset, desc.latitudeStep);
  coding::EncodeLittleEndianFloat(dst + kLongitudeStepOffset,
                                  desc.longitudeStep);
}

// Decodes the descriptor whose image starts at src, reading nothing at or
// past limit. Returns how many bytes of the image lay before limit (at most
// kDescriptorLength): all of them when `desc` was filled; fewer when the
// image is cut short, and then `desc` is left unchanged.
inline size_t DecodeFrom(const unsigned char* src, const unsigned char* limit,
                         TileDescriptor* desc) {
  const size_t available = internal::Available(src, limit, kDescriptorLength);
  if (available < kDescriptorLength) return available;
  desc->recordCount = internal::DecodeInt32(src + kRecordCountOffset);
  coding::DecodeLittleEndianDouble(src + kLatitudeOffset, &desc->latitude);
  coding::DecodeLittleEndianDouble(src + kLongitudeOffset, &desc->longitude);
  coding::DecodeLittleEndianFloat(src + kLatitudeStepOffset,
                                  &desc->latitudeStep);
  coding::DecodeLittleEndianFloat(src + kLongitudeStepOffset,
                                  &desc->longitudeStep);
  return available;
}

// The field that a descriptor image cut after `available` bytes misses.
// REQUIRES: available < kDescriptorLength.
inline DescriptorField MissingDescriptorField(size_t available) {
  if (available < kLatitudeOffset) return DescriptorField::kRecordCount;
  if (available < kLongitudeOffset) return DescriptorField::kLatitude;
  if (available < kLatitudeStepOffset) return DescriptorField::kLongitude;
  if (available < kLongitudeStepOffset) return DescriptorField::kLatitudeStep;
  return DescriptorField::kLongitudeStep;
}

// ---- usage record ----

// Whether the six fields of a record lie in its memory as their image:
// in the file's byte order, and (a virtual table pointer and the fields
// filling the object exactly) in member order without padding.
constexpr bool kRecordMemoryIsImage =
    internal::kHostIsLittleEndian &&
    sizeof(TileUsageRecord) == sizeof(void*) + kRecordLength;

// Writes the image of `record`: its timestamp and five counters.
// REQUIRES: dst has room for kRecordLength bytes.
inline void EncodeTo(const TileUsageRecord& record, unsigned char* dst) {
  if (kRecordMemoryIsImage) {
    // Copied at once, in two moves instead of six. The bytes are taken as
    // part of the whole object's, from the timestamp's offset in it.
    const auto* object = reinterpret_cast<const unsigned char*>(&record);
    const size_t offset = static_cast<size_t>(
        reinterpret_cast<const unsigned char*>(&record.timestamp) - object);
    std::memcpy(dst, object + offset, kRecordLength);
    return;
  }
  using internal::EncodeInt32;
  constexpr size_t w = kRecordFieldLength;
  EncodeInt32(dst, record.timestamp);
  EncodeInt32(dst + 1 * w, record.visitCount);
  EncodeInt32(dst + 2 * w, record.adjacentCount);
  EncodeInt32(dst + 3 * w, record.hitCount);
  EncodeInt32(dst + 4 * w, record.unconfirmedHitCount);
  EncodeInt32(dst + 5 * w, record.outlierCount);
}

// Decodes the record whose image starts at src, reading nothing at or past
// limit. Returns how many bytes of the image lay before limit (at most
// kRecordLength): all of them when `record` was filled; fewer when the
// image is cut short, and then `record` is left unchanged.
inline size_t DecodeFrom(const unsigned char* src, const unsigned char* limit,
                         TileUsageRecord* record) {
  using internal::DecodeInt32;
  constexpr size_t w = kRecordFieldLength;
  const size_t available = internal::Available(src, limit, kRecordLength);
  if (available < kRecordLength) return available;
  record->timestamp = DecodeInt32(src);
  record->visitCount = DecodeInt32(src + 1 * w);
  record->adjacentCount = DecodeInt32(src + 2 * w);
  record->hitCount = DecodeInt32(src + 3 * w);
  record->unconfirmedHitCount = DecodeInt32(src + 4 * w);
  record->outlierCount = DecodeInt32(src + 5 * w);
  return available;
}

// The field that a record image cut after `available` bytes misses.
// REQUIRES: available < kRecordLength.
inline RecordField MissingRecordField(size_t available) {
  return static_cast<RecordField>(available / kRecordFieldLength);
}

// ---- tile count ----

// REQUIRES: dst has room for kTileCountLength bytes.
inline void EncodeTileCount(int32_t count, unsigned char* dst) {
  internal::EncodeInt32(dst, count);
}

// REQUIRES: src holds kTileCountLength bytes.
inline int32_t DecodeTileCount(const unsigned char* src) {
  return internal::DecodeInt32(src);
}

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_USAGE_HISTORY_FORMAT_H_
