/*
 * Pins the byte layout of the stored usage history: a descriptor of 28 bytes and a record of 24.
 * Sample values with known bit patterns go through EncodeTo and are compared with images written
 * out by hand, then DecodeFrom turns the images back into values. The later tests cut an image at
 * each possible length and check that DecodeFrom returns the number of bytes it had, leaves the
 * target alone, and that the Missing...Field functions turn that number into the field that was
 * cut. A change to field order, width or byte order shows up here first.
 */
#include "usage/usage_history_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <telvar/tile_usage_record.h>

namespace {

using telvar::TileDescriptor;
using telvar::TileUsageRecord;
using telvar::usage::DecodeFrom;
using telvar::usage::DescriptorField;
using telvar::usage::EncodeTo;
using telvar::usage::kDescriptorLength;
using telvar::usage::kRecordLength;
using telvar::usage::MissingDescriptorField;
using telvar::usage::MissingRecordField;
using telvar::usage::RecordField;

using Bytes = std::vector<unsigned char>;

// Each value is exact in binary, so the bytes are fully determined and the decoded floats can be
// compared with plain equality.
TileDescriptor SampleDescriptor() {
  TileDescriptor desc;
  desc.recordCount = -2;        // 0xFFFFFFFE
  desc.latitude = 1.5;          // 0x3FF8000000000000
  desc.longitude = -2.0;        // 0xC000000000000000
  desc.latitudeStep = 0.5f;     // 0x3F000000
  desc.longitudeStep = -0.25f;  // 0xBE800000
  return desc;
}

// The four different bytes of the timestamp expose a wrong byte order, and the two limits expose a
// lost or misplaced sign bit.
TileUsageRecord SampleRecord() {
  TileUsageRecord record;
  record.timestamp = 0x01020304;
  record.visitCount = -1;
  record.adjacentCount = INT32_MIN;
  record.hitCount = INT32_MAX;
  record.unconfirmedHitCount = 0;
  record.outlierCount = 7;
  return record;
}

TEST(UsageHistoryFormat, DescriptorImageIsLittleEndianInFieldOrder) {
  // The 0xAA fill does not occur in the expected image, so a byte that EncodeTo leaves unwritten
  // makes the comparison fail.
  Bytes image(kDescriptorLength, 0xAA);
  EncodeTo(SampleDescriptor(), image.data());
  const Bytes expected = {
      0xFE, 0xFF, 0xFF, 0xFF,                          // record count
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // latitude
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,  // longitude
      0x00, 0x00, 0x00, 0x3F,                          // latitude step
      0x00, 0x00, 0x80, 0xBE};                         // longitude step
  EXPECT_EQ(image, expected);

  TileDescriptor decoded;
  EXPECT_EQ(DecodeFrom(image.data(), image.data() + image.size(), &decoded),
            kDescriptorLength);
  EXPECT_EQ(decoded.recordCount, -2);
  EXPECT_EQ(decoded.latitude, 1.5);
  EXPECT_EQ(decoded.longitude, -2.0);
  EXPECT_EQ(decoded.latitudeStep, 0.5f);
  EXPECT_EQ(decoded.longitudeStep, -0.25f);
}

TEST(UsageHistoryFormat, RecordImageIsLittleEndianInMemberOrder) {
  Bytes image(kRecordLength, 0xAA);
  EncodeTo(SampleRecord(), image.data());
  const Bytes expected = {0x04, 0x03, 0x02, 0x01,   // timestamp
                          0xFF, 0xFF, 0xFF, 0xFF,   // visitCount
                          0x00, 0x00, 0x00, 0x80,   // adjacentCount
                          0xFF, 0xFF, 0xFF, 0x7F,   // hitCount
                          0x00, 0x00, 0x00, 0x00,   // unconfirmedHitCount
                          0x07, 0x00, 0x00, 0x00};  // outlierCount
  EXPECT_EQ(image, expected);

  TileUsageRecord decoded;
  EXPECT_EQ(DecodeFrom(image.data(), image.data() + image.size(), &decoded),
            kRecordLength);
  const TileUsageRecord want = SampleRecord();
  EXPECT_EQ(decoded.timestamp, want.timestamp);
  EXPECT_EQ(decoded.visitCount, want.visitCount);
  EXPECT_EQ(decoded.adjacentCount, want.adjacentCount);
  EXPECT_EQ(decoded.hitCount, want.hitCount);
  EXPECT_EQ(decoded.unconfirmedHitCount, want.unconfirmedHitCount);
  EXPECT_EQ(decoded.outlierCount, want.outlierCount);
}

TEST(UsageHistoryFormat, DecodeReadsOneImageFromALongerBuffer) {
  // Two record images back to back: each decode takes its own 24 bytes.
  TileUsageRecord first = SampleRecord();
  TileUsageRecord second = SampleRecord();
  // The stamp is the one difference between the two records, so it tells which image was decoded.
  second.timestamp = 99;
  Bytes image(2 * kRecordLength);
  EncodeTo(first, image.data());
  EncodeTo(second, image.data() + kRecordLength);
  TileUsageRecord decoded;
  const unsigned char* limit = image.data() + image.size();
  // The second image ends exactly at the limit; the first has 48 bytes ahead of it and must still
  // consume just 24.
  ASSERT_EQ(DecodeFrom(image.data() + kRecordLength, limit, &decoded),
            kRecordLength);
  EXPECT_EQ(decoded.timestamp, 99);
  ASSERT_EQ(DecodeFrom(image.data(), limit, &decoded), kRecordLength);
  EXPECT_EQ(decoded.timestamp, first.timestamp);
}

// The field each cut prefix misses, by the number of bytes before the cut.
DescriptorField ExpectedDescriptorField(size_t available) {
  // The bounds are the running ends of the fields: 4, 4 + 8 = 12, 12 + 8 = 20, 20 + 4 = 24. With
  // 11 bytes the count is whole but latitude lacks one byte, so latitude is the missing field.
  if (available < 4) return DescriptorField::kRecordCount;
  if (available < 12) return DescriptorField::kLatitude;
  if (available < 20) return DescriptorField::kLongitude;
  if (available < 24) return DescriptorField::kLatitudeStep;
  return DescriptorField::kLongitudeStep;
}

TEST(UsageHistoryFormat, EveryCutDescriptorReportsTheBytesAvailable) {
  Bytes image(kDescriptorLength);
  EncodeTo(SampleDescriptor(), image.data());
  for (size_t keep = 0; keep < kDescriptorLength; ++keep) {
    SCOPED_TRACE(keep);
    // Exactly the kept bytes, so that a read past them is an overflow.
    Bytes prefix(image.begin(), image.begin() + keep);
    TileDescriptor decoded;  // all zero
    // An empty vector may return null from data(), so the full image lends its address when keep
    // is 0. That keeps this case an empty range and leaves null bounds to their own test.
    const unsigned char* src = prefix.empty() ? image.data() : prefix.data();
    EXPECT_EQ(DecodeFrom(src, src + keep, &decoded), keep);
    // The sample holds -2 and 1.5 here, so a decoder that stored fields as it went would be
    // caught, for example at keep = 12.
    EXPECT_EQ(decoded.recordCount, 0);  // left unchanged
    EXPECT_EQ(decoded.latitude, 0.0);
    EXPECT_EQ(MissingDescriptorField(keep), ExpectedDescriptorField(keep));
  }
}

TEST(UsageHistoryFormat, EveryCutRecordReportsTheBytesAvailable) {
  Bytes image(kRecordLength);
  EncodeTo(SampleRecord(), image.data());
  for (size_t keep = 0; keep < kRecordLength; ++keep) {
    SCOPED_TRACE(keep);
    Bytes prefix(image.begin(), image.begin() + keep);
    TileUsageRecord decoded;
    // Any value other than the sample's stamp would do; it shows that a cut record is not stored
    // in part.
    decoded.timestamp = 5;
    const unsigned char* src = prefix.empty() ? image.data() : prefix.data();
    EXPECT_EQ(DecodeFrom(src, src + keep, &decoded), keep);
    EXPECT_EQ(decoded.timestamp, 5);  // left unchanged
    // The members are four bytes wide and the enumerators count up in the same order, so 7 bytes
    // give 7 / 4 = 1, the second field.
    EXPECT_EQ(MissingRecordField(keep), static_cast<RecordField>(keep / 4));
  }
  // Ties the numbering to a name: 23 / 4 = 5 must be the last field.
  EXPECT_EQ(MissingRecordField(23), RecordField::kOutlierCount);
}

TEST(UsageHistoryFormat, NullOrBackwardBoundsDecodeNothing) {
  Bytes image(kDescriptorLength);
  TileDescriptor desc;
  EXPECT_EQ(DecodeFrom(nullptr, nullptr, &desc), 0u);
  // The limit lies 4 bytes before the start. A difference of -4 taken as unsigned would look like
  // a huge buffer, so the order of the bounds has to be checked first.
  EXPECT_EQ(DecodeFrom(image.data() + 4, image.data(), &desc), 0u);
}

}  // namespace
