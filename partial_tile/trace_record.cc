#include "partial_tile/trace_record.h"

#include "util/coding.h"

namespace telvar {
namespace partial_tile {

namespace {

constexpr size_t kLatOffset = 0;
constexpr size_t kLonOffset = 4;
constexpr size_t kFileMsecOffset = 8;
constexpr size_t kAgeHourOffset = 16;
constexpr size_t kReservedOffset = 20;

constexpr int64_t kSecondsPerHour = 3600;
constexpr uint64_t kMsecPerSecond = 1000;

}  // namespace

void EncodeTraceRecord(const t_partial_tile_info_struct& record,
                       unsigned char* dst) {
  coding::EncodeLittleEndianFloat(dst + kLatOffset, record.lat_deg);
  coding::EncodeLittleEndianFloat(dst + kLonOffset, record.lon_deg);
  coding::EncodeLittleEndian64(dst + kFileMsecOffset, record.file_msec);
  coding::EncodeLittleEndian32(dst + kAgeHourOffset,
                               static_cast<uint32_t>(record.age_hour));
  coding::EncodeLittleEndian32(dst + kReservedOffset, 0);
}

t_partial_tile_info_struct DecodeTraceRecord(const unsigned char* src) {
  t_partial_tile_info_struct record;
  coding::DecodeLittleEndianFloat(src + kLatOffset, &record.lat_deg);
  coding::DecodeLittleEndianFloat(src + kLonOffset, &record.lon_deg);
  record.file_msec = coding::DecodeLittleEndian64(src + kFileMsecOffset);
  // Two's complement reading of the 32 bits, without relying on the
  // implementation-defined unsigned-to-signed conversion.
  uint32_t age_bits = coding::DecodeLittleEndian32(src + kAgeHourOffset);
  record.age_hour = age_bits <= INT32_MAX
                        ? static_cast<int32_t>(age_bits)
                        : -static_cast<int32_t>(~age_bits) - 1;
  record.reserved = 0;
  return record;
}

int64_t TraceRecordExpirySecond(const t_partial_tile_info_struct& record) {
  // Both terms fit int64_t with room to spare (see the header), so neither
  // the product nor the sum can overflow.
  int64_t creation_second =
      static_cast<int64_t>(record.file_msec / kMsecPerSecond);
  return creation_second +
         static_cast<int64_t>(record.age_hour) * kSecondsPerHour;
}

}  // namespace partial_tile
}  // namespace telvar
