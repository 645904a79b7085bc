/*
 * Checks the telvar::coding encoders and decoders for 16-, 32- and 64-bit integers, for big-endian
 * integers of a width given in bytes, and for float and double. Tables of literal bytes pin down
 * the byte order: each value is encoded through Encoded(), which also watches for writes past the
 * width, and the decoder then reads the table's bytes, not the encoder's output. Round trips over
 * BoundaryValues() add many more values, but would not notice an encoder and decoder that share
 * the same wrong order, so the tables are needed beside them. The tests share no state and can run
 * in any order.
 */
#include "util/coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
namespace coding = telvar::coding;

// Room for the widest value plus a guard band that must stay untouched.
constexpr int kGuard = 4;
constexpr unsigned char kFill = 0xA5;

// Runs `encode` on a filled buffer; returns the first `width` bytes and
// fails the test when a byte behind them changed.
template <typename Encode>
Bytes Encoded(int width, Encode encode) {
  // The parentheses select the count-and-value constructor, giving width + kGuard copies of kFill.
  // A width of 0 leaves just the guard band, and the returned vector is then empty.
  Bytes buffer(width + kGuard, kFill);
  encode(buffer.data());
  for (int i = width; i < width + kGuard; ++i) {
    // A non-fatal check, so every changed guard byte is reported and the caller still gets its
    // bytes to compare.
    EXPECT_EQ(buffer[i], kFill)
        << "byte " << i << " written past width " << width;
  }
  return Bytes(buffer.begin(), buffer.begin() + width);
}

// Every 2^k - 1, 2^k and 2^k + 1 that fits in `bits`, and the extremes.
std::vector<uint64_t> BoundaryValues(int bits) {
  // Shifting a 64-bit one by 64 is undefined, so the full width takes its maximum from the
  // constant. For 16 bits the shift gives 0x10000 - 1 = 0xFFFF.
  const uint64_t max = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  // `bits` must be at least 1: for 0, max would be 0 and max - 1 would wrap to UINT64_MAX, which
  // does not fit.
  std::vector<uint64_t> values = {0, max, max - 1};
  for (int k = 0; k < bits; ++k) {
    uint64_t power = uint64_t{1} << k;
    values.push_back(power - 1);
    values.push_back(power);
    // Matters for a width of one bit, where power + 1 = 2 exceeds the maximum of 1. Small values
    // come up repeatedly (k = 0 gives 0, 1, 2 and k = 1 gives 1, 2, 3), which merely repeats a
    // check.
    if (power + 1 <= max) values.push_back(power + 1);
  }
  return values;
}

struct Case16 {
  uint16_t value;
  Bytes big;
};

TEST(Coding, BigEndian16ExactBytes) {
  const Case16 cases[] = {
      {0x0000, {0x00, 0x00}}, {0x0001, {0x00, 0x01}}, {0x00FF, {0x00, 0xFF}},
      {0x0100, {0x01, 0x00}}, {0x0101, {0x01, 0x01}}, {0x7FFF, {0x7F, 0xFF}},
      {0x8000, {0x80, 0x00}}, {0x8001, {0x80, 0x01}}, {0xFFFE, {0xFF, 0xFE}},
      {0xFFFF, {0xFF, 0xFF}},
  };
  for (const Case16& c : cases) {
    // Names the failing row in the output, in decimal: 0x0100 shows as 256.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encoded(2,
                      [&](unsigned char* dst) {
                        coding::EncodeBigEndian16(dst, c.value);
                      }),
              c.big);
    // Reading the literal bytes keeps a mistake made alike in both directions from cancelling out.
    EXPECT_EQ(coding::DecodeBigEndian16(c.big.data()), c.value);
  }
}

struct Case32 {
  uint32_t value;
  Bytes big;
  Bytes little;
};

TEST(Coding, ThirtyTwoBitExactBytesInBothOrders) {
  const Case32 cases[] = {
      {0x00000000, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
      {0x00000001, {0x00, 0x00, 0x00, 0x01}, {0x01, 0x00, 0x00, 0x00}},
      {0x000000FF, {0x00, 0x00, 0x00, 0xFF}, {0xFF, 0x00, 0x00, 0x00}},
      {0x00000100, {0x00, 0x00, 0x01, 0x00}, {0x00, 0x01, 0x00, 0x00}},
      {0x0000FFFF, {0x00, 0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0x00, 0x00}},
      {0x00010001, {0x00, 0x01, 0x00, 0x01}, {0x01, 0x00, 0x01, 0x00}},
      {0x00FFFFFF, {0x00, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x00}},
      {0x01000000, {0x01, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x01}},
      {0x12345678, {0x12, 0x34, 0x56, 0x78}, {0x78, 0x56, 0x34, 0x12}},
      {0x7FFFFFFF, {0x7F, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0x80000000, {0x80, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x80}},
      {0x80000001, {0x80, 0x00, 0x00, 0x01}, {0x01, 0x00, 0x00, 0x80}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case32& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encoded(4,
                      [&](unsigned char* dst) {
                        coding::EncodeBigEndian32(dst, c.value);
                      }),
              c.big);
    EXPECT_EQ(Encoded(4,
                      [&](unsigned char* dst) {
                        coding::EncodeLittleEndian32(dst, c.value);
                      }),
              c.little);
    EXPECT_EQ(coding::DecodeBigEndian32(c.big.data()), c.value);
    EXPECT_EQ(coding::DecodeLittleEndian32(c.little.data()), c.value);
    // The variable-width decoder must agree with the fixed one at width 4, including for values
    // with the top bit set.
    EXPECT_EQ(coding::DecodeBigEndianN(c.big.data(), 4), c.value);
  }
}

struct Case64 {
  uint64_t value;
  Bytes little;
};

// The rows around bit 32 expose arithmetic done in 32 bits: 0x0000000100000000 must put its single
// 1 into byte 4, and decoding must bring it back from there.
TEST(Coding, LittleEndian64ExactBytes) {
  const Case64 cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x00000000FFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {0x0000000100000000, {0, 0, 0, 0, 0x01, 0, 0, 0}},
      {0x0000000100000001, {0x01, 0, 0, 0, 0x01, 0, 0, 0}},
      {0x0102030405060708, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {0x7FFFFFFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {0x8000000000000000, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case64& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encoded(8,
                      [&](unsigned char* dst) {
                        coding::EncodeLittleEndian64(dst, c.value);
                      }),
              c.little);
    EXPECT_EQ(coding::DecodeLittleEndian64(c.little.data()), c.value);
  }
}

TEST(Coding, FixedWidthRoundTripAtPowersOfTwo) {
  for (uint64_t value : BoundaryValues(16)) {
    SCOPED_TRACE(value);
    unsigned char buffer[2];
    // The cast loses nothing, because BoundaryValues(16) stays within 0xFFFF. The decoded result
    // is compared with the uncast 64-bit value.
    coding::EncodeBigEndian16(buffer, static_cast<uint16_t>(value));
    EXPECT_EQ(coding::DecodeBigEndian16(buffer), value);
  }
  for (uint64_t value : BoundaryValues(32)) {
    SCOPED_TRACE(value);
    unsigned char buffer[4];
    coding::EncodeBigEndian32(buffer, static_cast<uint32_t>(value));
    EXPECT_EQ(coding::DecodeBigEndian32(buffer), value);
    coding::EncodeLittleEndian32(buffer, static_cast<uint32_t>(value));
    EXPECT_EQ(coding::DecodeLittleEndian32(buffer), value);
  }
  for (uint64_t value : BoundaryValues(64)) {
    SCOPED_TRACE(value);
    unsigned char buffer[8];
    coding::EncodeLittleEndian64(buffer, value);
    EXPECT_EQ(coding::DecodeLittleEndian64(buffer), value);
  }
}

// Each width takes a prefix of the same bytes, so width 3 stands for 0x810203. The leading 0x81
// sets the top bit of every nonempty prefix, so sign extension would show: at width 4 it would
// turn 0x81020304 into 0xFFFFFFFF81020304.
TEST(Coding, VariableWidthBigEndianAtEveryWidth) {
  const unsigned char bytes[8] = {0x81, 0x02, 0x03, 0x04,
                                  0x05, 0x06, 0x07, 0xF8};
  const uint64_t prefixes[9] = {0,
                                0x81,
                                0x8102,
                                0x810203,
                                0x81020304,
                                0x8102030405,
                                0x810203040506,
                                0x81020304050607,
                                0x81020304050607F8};
  // Width 0 is part of the contract tested here: decoding yields 0 and encoding writes no byte.
  for (int width = 0; width <= 8; ++width) {
    SCOPED_TRACE(width);
    EXPECT_EQ(coding::DecodeBigEndianN(bytes, width), prefixes[width]);
    EXPECT_EQ(Encoded(width,
                      [&](unsigned char* dst) {
                        coding::EncodeBigEndianN(dst, prefixes[width], width);
                      }),
              Bytes(bytes, bytes + width));
  }
}

TEST(Coding, VariableWidthRoundTripAndTruncation) {
  // Starts at 1 because BoundaryValues() has no meaningful result for 0 bits.
  for (int width = 1; width <= 8; ++width) {
    for (uint64_t value : BoundaryValues(width * 8)) {
      SCOPED_TRACE(testing::Message() << width << " bytes, " << value);
      // Sized for the widest case; narrower widths use only the first `width` bytes.
      unsigned char buffer[8];
      coding::EncodeBigEndianN(buffer, value, width);
      EXPECT_EQ(coding::DecodeBigEndianN(buffer, width), value);
    }
  }
  // Bits above the width are dropped, not carried into the bytes.
  unsigned char buffer[2];
  coding::EncodeBigEndianN(buffer, 0x123456, 2);
  // The value needs three bytes; the low two, 0x3456, remain, most significant first. The
  // parentheses around the braced list keep the macro from splitting its arguments at the comma.
  EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x34, 0x56}));
}

// The expected bytes are the IEEE 754 pattern, lowest byte first: -2.5f is 0xC0200000 and so
// becomes 00 00 20 C0.
TEST(Coding, FloatingPointTravelsAsItsBitPattern) {
  struct FloatCase {
    float value;
    Bytes little;
  };
  const FloatCase floats[] = {
      {0.0f, {0x00, 0x00, 0x00, 0x00}},
      {-0.0f, {0x00, 0x00, 0x00, 0x80}},
      {1.0f, {0x00, 0x00, 0x80, 0x3F}},
      {-2.5f, {0x00, 0x00, 0x20, 0xC0}},
      {std::numeric_limits<float>::infinity(), {0x00, 0x00, 0x80, 0x7F}},
      {std::numeric_limits<float>::denorm_min(), {0x01, 0x00, 0x00, 0x00}},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encoded(4,
                      [&](unsigned char* dst) {
                        coding::EncodeLittleEndianFloat(dst, c.value);
                      }),
              c.little);
    float decoded;
    coding::DecodeLittleEndianFloat(c.little.data(), &decoded);
    // Compares representations, since == holds between 0.0f and -0.0f and would miss a lost sign
    // bit.
    EXPECT_EQ(std::memcmp(&decoded, &c.value, sizeof(float)), 0);
  }

  struct DoubleCase {
    double value;
    Bytes little;
  };
  // For example, -122.5 is -1.9140625 * 2^6, so sign and biased exponent (1029) give 0xC05, the
  // fraction starts with 0xEA, and the pattern is 0xC05EA00000000000.
  const DoubleCase doubles[] = {
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {-122.5, {0, 0, 0, 0, 0, 0xA0, 0x5E, 0xC0}},
      {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
  };
  for (const DoubleCase& c : doubles) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encoded(8,
                      [&](unsigned char* dst) {
                        coding::EncodeLittleEndianDouble(dst, c.value);
                      }),
              c.little);
    double decoded;
    coding::DecodeLittleEndianDouble(c.little.data(), &decoded);
    EXPECT_EQ(std::memcmp(&decoded, &c.value, sizeof(double)), 0);
  }

  // A NaN keeps its payload bits, a signaling one (quiet bit clear) too:
  // on 32-bit x86 a pass through the x87 registers would set that bit.
  const Bytes nan_doubles[] = {
      {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF8, 0x7F},  // quiet
      {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF4, 0x7F},  // signaling
  };
  // The NaNs start out as bytes and are compared as bytes after decoding and encoding again,
  // because a NaN is unequal even to itself.
  for (const Bytes& nan_bytes : nan_doubles) {
    double nan;
    coding::DecodeLittleEndianDouble(nan_bytes.data(), &nan);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(Encoded(8,
                      [&](unsigned char* dst) {
                        coding::EncodeLittleEndianDouble(dst, nan);
                      }),
              nan_bytes);
  }
  const Bytes nan_floats[] = {
      {0x03, 0x02, 0xC0, 0x7F},  // quiet
      {0x01, 0x00, 0xA0, 0xFF},  // signaling, negative
  };
  // In a float the quiet bit is bit 22, the second highest bit of byte 2: set in 0xC0, clear in
  // 0xA0. The 0xFF in the second row also carries the sign, which must survive too.
  for (const Bytes& nan_bytes : nan_floats) {
    float nan;
    coding::DecodeLittleEndianFloat(nan_bytes.data(), &nan);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(Encoded(4,
                      [&](unsigned char* dst) {
                        coding::EncodeLittleEndianFloat(dst, nan);
                      }),
              nan_bytes);
  }
}

}  // namespace
