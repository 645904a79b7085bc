// Layout of the usage history file.
//
//   offset 0   20 bytes  SHA-1 of every byte from offset 20 to the end
//   offset 20   4 bytes  tile count (signed, 1 or more)
//   offset 24            tile entries, back to back
//
// A tile entry is a descriptor (record count int32, latitude double,
// longitude double, latitude step float, longitude step float) followed by
// record count records of six int32 values (timestamp and the five counters
// in member order). Every value is little-endian, without padding; there is
// no magic number and no version.

#ifndef USAGE_USAGE_HISTORY_FORMAT_H_
#define USAGE_USAGE_HISTORY_FORMAT_H_

#include <cstddef>

namespace telvar {
namespace usage {

constexpr size_t kDigestLength = 20;      // SHA-1
constexpr long kTileCountOffset = 20;     // the digest covers from here on
constexpr size_t kDescriptorLength = 28;  // 4 + 8 + 8 + 4 + 4
constexpr size_t kRecordLength = 24;      // 6 × 4

// Origins and extents of a stored entry and a tile match when they differ
// by less than this: 0.0001 degrees in single precision, as the stored
// steps are single precision.
constexpr double kMatchTolerance = static_cast<double>(0.0001f);

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_USAGE_HISTORY_FORMAT_H_
