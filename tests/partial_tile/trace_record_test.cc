/*
 * Pins down the 24-byte file image of a trace record and the expiry time computed from its fields.
 * One test compares encoded bytes with a literal image, so a mistake that encoder and decoder
 * share cannot cancel out; two others rely on round trips, one starting from a record and one from
 * an image. The last is table-driven and involves no image.
 */
#include "partial_tile/trace_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using telvar::partial_tile::DecodeTraceRecord;
using telvar::partial_tile::EncodeTraceRecord;
using telvar::partial_tile::kTraceRecordEncodedLength;
using telvar::partial_tile::TraceRecordExpirySecond;

TEST(TraceRecord, ImageIsLittleEndianWithReservedZero) {
  t_partial_tile_info_struct record;
  record.lat_deg = 1.5f;   // 0x3FC00000
  record.lon_deg = -2.0f;  // 0xC0000000
  record.file_msec = 0x0102030405060708ull;
  record.age_hour = -2;           // 0xFFFFFFFE
  record.reserved = 0xDEADBEEFu;  // never stored

  // The 0xAA fill makes a byte that the encoder leaves unwritten show up, above all in the
  // reserved field, where zeros are expected.
  std::vector<unsigned char> image(kTraceRecordEncodedLength, 0xAA);
  EncodeTraceRecord(record, image.data());
  const std::vector<unsigned char> expected = {
      0x00, 0x00, 0xC0, 0x3F,                          // lat_deg
      0x00, 0x00, 0x00, 0xC0,                          // lon_deg
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // file_msec
      0xFE, 0xFF, 0xFF, 0xFF,                          // age_hour
      0x00, 0x00, 0x00, 0x00};                         // reserved
  EXPECT_EQ(image, expected);

  // Reserved bytes on file are ignored when reading.
  image[20] = 0x5A;
  // Offset 20 is the first reserved byte, so the 0x5A put there must not reach the decoded field.
  t_partial_tile_info_struct decoded = DecodeTraceRecord(image.data());
  EXPECT_EQ(decoded.lat_deg, 1.5f);
  EXPECT_EQ(decoded.lon_deg, -2.0f);
  EXPECT_EQ(decoded.file_msec, 0x0102030405060708ull);
  EXPECT_EQ(decoded.age_hour, -2);
  EXPECT_EQ(decoded.reserved, 0u);
}

TEST(TraceRecord, AgeHourRoundTripsOverItsWholeRange) {
  for (int32_t age : {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 65535,
                      INT32_MAX - 1, INT32_MAX}) {
    t_partial_tile_info_struct record = {0.0f, 0.0f, 0, age, 0};
    unsigned char image[kTraceRecordEncodedLength];
    EncodeTraceRecord(record, image);
    EXPECT_EQ(DecodeTraceRecord(image).age_hour, age);
  }
}

// The file holds a record's image unchanged, NaNs with every payload bit
// included: a signaling NaN stays signaling also where floats pass through
// the x87 registers (32-bit x86).
TEST(TraceRecord, NaNPositionsRoundTripBitForBit) {
  // Read as little-endian, the first float is 0x7FA00001: exponent all ones, top mantissa bit
  // clear, hence signaling. A conversion that quiets it would set that bit and give 0x7FE00001.
  const std::vector<unsigned char> image = {
      0x01, 0x00, 0xA0, 0x7F,                          // signaling NaN
      0x05, 0x04, 0xC0, 0xFF,                          // quiet NaN, negative
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // file_msec
      0x18, 0x00, 0x00, 0x00,                          // age_hour
      0x00, 0x00, 0x00, 0x00};                         // reserved
  std::vector<unsigned char> again(kTraceRecordEncodedLength, 0xAA);
  EncodeTraceRecord(DecodeTraceRecord(image.data()), again.data());
  // Compares bytes because a NaN is unequal even to itself.
  EXPECT_EQ(again, image);
}

struct ExpiryCase {
  const char* name;
  uint64_t file_msec;
  int32_t age_hour;
  int64_t expiry_second;
};

TEST(TraceRecord, ExpirySecondIsExactIn64Bits) {
  // Expected values are file_msec / 1000, rounded down, plus age_hour * 3600. For 1999 ms and 1
  // hour that is 1 + 3600 = 3601. UINT64_MAX ms gives 18446744073709551 s; read as signed it would
  // be -1 ms and lose the whole term.
  const ExpiryCase kCases[] = {
      {"typical tile", 1700000000000ull, 65535, 1700000000 + 235926000},
      {"milliseconds truncate", 1999, 1, 3601},
      {"product beyond 32 bits", 0, INT32_MAX, 7730941129200},
      {"unsigned creation time", UINT64_MAX, 1, 18446744073709551 + 3600},
      {"negative age", 5000000, -1, 5000 - 3600},
      {"negative age before creation", 0, -1, -3600},
      {"most negative age", 0, INT32_MIN, -7730941132800},
      {"largest sum", UINT64_MAX, INT32_MAX, 18446744073709551 + 7730941129200},
  };
  for (const ExpiryCase& c : kCases) {
    t_partial_tile_info_struct record = {0.0f, 0.0f, c.file_msec, c.age_hour,
                                         0};
    // The case name is streamed so that a failure tells which row broke.
    EXPECT_EQ(TraceRecordExpirySecond(record), c.expiry_second) << c.name;
  }
}

}  // namespace
