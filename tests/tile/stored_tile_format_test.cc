// The coding of the stored tile's fixed structures: round trips, byte
// images, and every truncated prefix reporting how much of it was there.

#include "tile/stored_tile_format.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using telvar::stored_tile::ApRecord;
using telvar::stored_tile::CopyrightDigits;
using telvar::stored_tile::FixedFields;
using telvar::stored_tile::kMaxDistanceBytes;
using Bytes = std::vector<unsigned char>;

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---- copyright digits ----

TEST(CopyrightDigits, RoundTripAndImage) {
  // The values straddle each step in digit count, so the zero padding on the left is checked at
  // every width. 9999 is the largest length four digits can hold.
  const struct {
    int textLength;
    const char* image;
  } kCases[] = {{0, "0000"},   {1, "0001"},   {9, "0009"},    {10, "0010"},
                {120, "0120"}, {999, "0999"}, {1000, "1000"}, {9999, "9999"}};
  for (const auto& c : kCases) {
    CopyrightDigits digits;
    digits.textLength = c.textLength;
    Bytes image(CopyrightDigits::kEncodedLength);
    digits.EncodeTo(image.data());
    EXPECT_EQ(Ascii(c.image), image) << c.textLength;

    CopyrightDigits decoded;
    ASSERT_TRUE(decoded.DecodeFrom(image.data(), image.size()));
    EXPECT_EQ(c.textLength, decoded.textLength);
    // The prefix is the four digits plus the text they announce, so a length of 120 ends at 124.
    EXPECT_EQ(4u + static_cast<size_t>(c.textLength), decoded.PrefixEnd());
  }
}

TEST(CopyrightDigits, TruncatedPrefixLeavesTheLengthAlone) {
  const Bytes image = Ascii("0120");
  for (size_t length = 0; length < image.size(); ++length) {
    CopyrightDigits digits;
    // 77 is neither the default nor a value that any prefix of "0120" could yield, so even a
    // partial write by the failed decode would show.
    digits.textLength = 77;
    EXPECT_FALSE(digits.DecodeFrom(image.data(), length)) << length;
    EXPECT_EQ(77, digits.textLength) << length;
  }
}

TEST(CopyrightDigits, NonDigitStopsWithTheDigitsBeforeIt) {
  // A byte just outside '0'..'9' on either side, at each place.
  const struct {
    const char* image;
    // Digits count at their final place value even when decoding stops early: "12 4" leaves 1 *
    // 1000 + 2 * 100 = 1200, not 12.
    int partial;
  } kCases[] = {{"/234", 0},    {"1:34", 1000}, {"12 4", 1200},
                {"123-", 1230}, {"12A4", 1200}, {"+123", 0}};
  for (const auto& c : kCases) {
    const Bytes image = Ascii(c.image);
    CopyrightDigits digits;
    // A bad digit fails the decode yet still changes textLength, unlike input that is too short,
    // which leaves it untouched.
    EXPECT_FALSE(digits.DecodeFrom(image.data(), image.size())) << c.image;
    EXPECT_EQ(c.partial, digits.textLength) << c.image;
  }
}

// ---- fixed fields ----

FixedFields ExampleFixedFields() {
  // The iv runs from 0xA0 to 0xAF and the digest from 0x10 to 0x23. The ranges don't overlap, so
  // swapped or shifted fields can't compare equal. Magic and tag keep their defaults, which the
  // tests below rely on being the valid ones.
  FixedFields fields;
  for (size_t i = 0; i < fields.iv.size(); ++i) {
    fields.iv[i] = static_cast<unsigned char>(0xA0 + i);
  }
  for (size_t i = 0; i < fields.digest.size(); ++i) {
    fields.digest[i] = static_cast<unsigned char>(0x10 + i);
  }
  // Four different bytes make the byte order visible in the image.
  fields.headerLength = 0x01020304;
  return fields;
}

TEST(FixedFields, ImageInFileOrder) {
  const FixedFields fields = ExampleFixedFields();
  // The extra byte is a guard: it must still be 0xEE after encoding.
  Bytes image(FixedFields::kEncodedLength + 1, 0xEE);
  fields.EncodeTo(image.data());

  // Built with the final size reserved: GCC 12's -Warray-bounds misreads the
  // growth of a 16-byte vector by insert.
  Bytes expected;
  expected.reserve(FixedFields::kEncodedLength + 1);
  expected.insert(expected.end(), fields.iv.begin(), fields.iv.end());
  expected.insert(expected.end(), fields.digest.begin(), fields.digest.end());
  // Magic, tag and the big-endian header length take four bytes each after the 16-byte iv and the
  // 20-byte digest, which gives 48 in all.
  const Bytes rest = {0x12, 0x34, 0x56, 0x78, 'A',  'S',
                      'N',  '1',  0x01, 0x02, 0x03, 0x04};
  expected.insert(expected.end(), rest.begin(), rest.end());
  expected.push_back(0xEE);  // nothing written past the image
  EXPECT_EQ(expected, image);
  EXPECT_EQ(48u, FixedFields::kEncodedLength);
}

TEST(FixedFields, RoundTrip) {
  // The values sit at byte boundaries and at set high bits, where a sign-extended byte or a signed
  // length would come back changed.
  for (uint32_t headerLength : {0u, 1u, 0x7Fu, 0x80u, 0xFFFFu, 0x10000u,
                                0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    FixedFields fields = ExampleFixedFields();
    fields.headerLength = headerLength;
    Bytes image(FixedFields::kEncodedLength);
    fields.EncodeTo(image.data());

    FixedFields decoded;
    EXPECT_EQ(FixedFields::kEncodedLength,
              decoded.DecodeFrom(image.data(), image.size()));
    EXPECT_EQ(fields.iv, decoded.iv);
    EXPECT_EQ(fields.digest, decoded.digest);
    EXPECT_TRUE(decoded.HasTileMagic());
    EXPECT_TRUE(decoded.HasTag());
    EXPECT_EQ(headerLength, decoded.headerLength);
  }
}

TEST(FixedFields, EveryTruncatedPrefixDecodesOnlyWholeFields) {
  const FixedFields fields = ExampleFixedFields();
  Bytes image(FixedFields::kEncodedLength);
  fields.EncodeTo(image.data());
  // Spoil magic and tag so that a decoded field is told from the default.
  image[36] = 0x78;
  // The tag starts at 16 + 20 + 4 = 40. One wrong byte in it is enough to make HasTag() false once
  // the field has been decoded.
  image[40] = 'X';

  for (size_t length = 0; length <= image.size(); ++length) {
    FixedFields decoded;
    ASSERT_EQ(length, decoded.DecodeFrom(image.data(), length)) << length;
    // Comparing against a bool checks both directions: the field must match from its last byte on,
    // and must not match before that.
    EXPECT_EQ(length >= 16, decoded.iv == fields.iv) << length;
    EXPECT_EQ(length >= 36, decoded.digest == fields.digest) << length;
    // The sense is reversed here: the default magic is valid, so the check holds until the spoiled
    // bytes are decoded at length 40. The tag follows at 44.
    EXPECT_EQ(length < 40, decoded.HasTileMagic()) << length;
    EXPECT_EQ(length < 44, decoded.HasTag()) << length;
    EXPECT_EQ(length >= 48 ? fields.headerLength : 0u, decoded.headerLength)
        << length;
  }
}

TEST(FixedFields, LongerInputDecodesTheImageOnly) {
  // The ten trailing 0x55 bytes must be neither counted nor decoded, so the result is 48 and not
  // 58.
  Bytes image(FixedFields::kEncodedLength + 10, 0x55);
  ExampleFixedFields().EncodeTo(image.data());
  FixedFields decoded;
  EXPECT_EQ(FixedFields::kEncodedLength,
            decoded.DecodeFrom(image.data(), image.size()));
  EXPECT_EQ(0x01020304u, decoded.headerLength);
}

TEST(FixedFields, MagicAndTagMustMatchByteForByte) {
  FixedFields fields;
  fields.magic = {0x78, 0x56, 0x34, 0x12};  // the word written big-endian
  EXPECT_FALSE(fields.HasTileMagic());
  fields.tag = {'A', 'S', 'N', '2'};
  EXPECT_FALSE(fields.HasTag());
  fields.tag = {'a', 's', 'n', '1'};
  EXPECT_FALSE(fields.HasTag());
}

// ---- AP record ----

ApRecord ExampleApRecord(int nb, bool withHepeRel) {
  ApRecord record;
  // This is the largest code that fits in nb bytes: for nb 2 it is 65535, and a third of it,
  // 21845, becomes the east code. The shift is done in 64 bits because a width of four bytes would
  // shift by 32, which is undefined for a 32-bit type.
  const uint64_t max = nb == 0 ? 0 : (uint64_t{1} << (8 * nb)) - 1;
  record.northCode = static_cast<uint32_t>(max);
  record.eastCode = static_cast<uint32_t>(max / 3);
  record.errorCode = 0x45;
  record.hasHepeRelCode = withHepeRel;
  // Zero matches the default of a decoded record whose code is absent, so the round trip can
  // compare this field in both cases.
  record.hepeRelCode = withHepeRel ? 0x37 : 0;
  return record;
}

TEST(ApRecord, ImageIsBigEndianCodesThenErrorAndHepeRelCodes) {
  ApRecord record;
  record.northCode = 0x012C;
  record.eastCode = 0xABCD;
  record.errorCode = 0x7F;
  record.hasHepeRelCode = true;
  record.hepeRelCode = 0x2A;
  Bytes image(ApRecord::EncodedLength(2, true) + 1, 0xEE);
  record.EncodeTo(image.data(), 2);
  EXPECT_EQ((Bytes{0x01, 0x2C, 0xAB, 0xCD, 0x7F, 0x2A, 0xEE}), image);

  // Without the HEPE/reliability code the image ends after the error code.
  record.hasHepeRelCode = false;
  // hepeRelCode still holds 0x2A here, so the flag alone decides whether the byte is written.
  Bytes shorter(ApRecord::EncodedLength(2, false) + 1, 0xEE);
  record.EncodeTo(shorter.data(), 2);
  EXPECT_EQ((Bytes{0x01, 0x2C, 0xAB, 0xCD, 0x7F, 0xEE}), shorter);
}

TEST(ApRecord, RoundTripForEveryCodeWidth) {
  // Width 0 is included: both codes then take no bytes and the record starts with its error code.
  for (int nb = 0; nb <= kMaxDistanceBytes; ++nb) {
    for (bool withHepeRel : {false, true}) {
      const ApRecord record = ExampleApRecord(nb, withHepeRel);
      Bytes image(ApRecord::EncodedLength(nb, withHepeRel));
      // This has to stop the test on a mismatch, since EncodeTo writes into a buffer of exactly
      // this size.
      ASSERT_EQ(static_cast<size_t>(2 * nb + 1 + (withHepeRel ? 1 : 0)),
                image.size());
      record.EncodeTo(image.data(), nb);

      ApRecord decoded;
      EXPECT_EQ(image.size(),
                decoded.DecodeFrom(image.data(), image.size(), nb, withHepeRel))
          << nb;
      EXPECT_EQ(record.northCode, decoded.northCode) << nb;
      EXPECT_EQ(record.eastCode, decoded.eastCode) << nb;
      EXPECT_EQ(record.errorCode, decoded.errorCode) << nb;
      EXPECT_EQ(withHepeRel, decoded.hasHepeRelCode) << nb;
      EXPECT_EQ(record.hepeRelCode, decoded.hepeRelCode) << nb;
    }
  }
}

TEST(ApRecord, EveryTruncatedPrefixDecodesOnlyWholeFields) {
  for (int nb = 0; nb <= kMaxDistanceBytes; ++nb) {
    for (bool withHepeRel : {false, true}) {
      // The image always carries the last code, even when the decoder is told there is none. In
      // that case one byte lies beyond the record and must be left alone.
      const ApRecord record = ExampleApRecord(nb, true);
      Bytes image(ApRecord::EncodedLength(nb, true));
      record.EncodeTo(image.data(), nb);
      const size_t n = static_cast<size_t>(nb);
      const size_t imageLength = ApRecord::EncodedLength(nb, withHepeRel);

      for (size_t length = 0; length <= image.size(); ++length) {
        ApRecord decoded;
        const size_t available =
            decoded.DecodeFrom(image.data(), length, nb, withHepeRel);
        SCOPED_TRACE("nb " + std::to_string(nb) + " hepe " +
                     std::to_string(withHepeRel) + " length " +
                     std::to_string(length));
        // For nb 2 without the last code the record is 5 bytes, so a length of 6 still reports 5.
        ASSERT_EQ(std::min(length, imageLength), available);
        // For nb 2 the north code appears at length 2, the east code at 4, the error code at 5 and
        // the last code at 6. Until then each field keeps its zero default.
        EXPECT_EQ(length >= n && nb > 0 ? record.northCode : 0u,
                  decoded.northCode);
        EXPECT_EQ(length >= 2 * n && nb > 0 ? record.eastCode : 0u,
                  decoded.eastCode);
        EXPECT_EQ(length >= 2 * n + 1 ? record.errorCode : 0,
                  decoded.errorCode);
        // The decoded flag tells that the byte was really read, not merely that the caller
        // expected it.
        const bool hepeThere = withHepeRel && length >= 2 * n + 2;
        EXPECT_EQ(hepeThere, decoded.hasHepeRelCode);
        EXPECT_EQ(hepeThere ? record.hepeRelCode : 0, decoded.hepeRelCode);
      }
    }
  }
}

}  // namespace
