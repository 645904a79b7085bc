// The trace record's file image and the values derived from a record.
//
// The trace file is a plain sequence of record images, with no header:
//
//   offset  width  field
//        0      4  lat_deg    IEEE 754 single, little-endian
//        4      4  lon_deg    IEEE 754 single, little-endian
//        8      8  file_msec  unsigned, little-endian
//       16      4  age_hour   signed two's complement, little-endian
//       20      4  reserved   zero on write, ignored on read

#ifndef PARTIAL_TILE_TRACE_RECORD_H_
#define PARTIAL_TILE_TRACE_RECORD_H_

#include <cstddef>
#include <cstdint>

#include <telvar/partial_tile.h>

namespace telvar {
namespace partial_tile {

// Size of one record image in the trace file.
constexpr size_t kTraceRecordEncodedLength = 24;

// Writes the image of `record` to dst; reserved is written as zero.
// REQUIRES: dst has room for kTraceRecordEncodedLength bytes.
void EncodeTraceRecord(const t_partial_tile_info_struct& record,
                       unsigned char* dst);

// Reads the record whose image starts at src; reserved comes back as zero.
// REQUIRES: src holds kTraceRecordEncodedLength bytes.
t_partial_tile_info_struct DecodeTraceRecord(const unsigned char* src);

// The second at which the record's tile expires: file_msec / 1000 plus
// age_hour * 3600, with age_hour taken as its signed value. The sum is
// exact: file_msec / 1000 stays below 2^55 and |age_hour * 3600| below
// 2^43, so it always lies within the range of int64_t.
int64_t TraceRecordExpirySecond(const t_partial_tile_info_struct& record);

}  // namespace partial_tile
}  // namespace telvar

#endif  // PARTIAL_TILE_TRACE_RECORD_H_
