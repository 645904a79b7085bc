// Contents octets of REAL: the canonical encoding and the decoding of every
// binary form.

#include "asn1/rt/internal/real_contents.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "gtest/gtest.h"
#include "tests/asn1/header_test_util.h"

namespace asn1_test {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Positive zero has no contents octets, so n may be 0 and the result empty.
Bytes EncodeContents(double value) {
  OSOCTET out[kRealContentsMax];
  const size_t n = rtxEncRealContents(value, out);
  return Bytes(out, out + n);
}

// Decodes from a heap copy of exactly the given size.
int DecodeContents(const Bytes& contents, double* value) {
  Bytes exact(contents);
  return rtxDecRealContents(exact.empty() ? nullptr : exact.data(),
                            exact.size(), value);
}

// Comparing bit patterns tells -0 from +0 and sees a difference in the last mantissa bit, where ==
// would miss the first.
uint64_t BitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

TEST(RealContents, CanonicalEncodings) {
  struct Case {
    double value;
    const char* hex;
  };
  // A finite nonzero value is an odd mantissa times a power of two. 37.5 is 75 * 2^-1, hence
  // exponent FF and mantissa 4B; -122.5 is -245 * 2^-1, with the sign as bit 0x40 of the first
  // octet. An exponent of 127 fits one signed octet, but 128 needs 00 80, and the first octet then
  // changes from 80 to 81.
  const Case cases[] = {
      {37.5, "80 FF 4B"},
      {-122.5, "C0 FF F5"},
      {0.5, "80 FF 01"},
      {0.0, ""},
      {-0.0, "43"},
      {kInf, "40"},
      {-kInf, "41"},
      {std::numeric_limits<double>::quiet_NaN(), "42"},
      {1.0, "80 00 01"},
      {-1.0, "C0 00 01"},
      {255.0, "80 00 FF"},
      {256.0, "80 08 01"},
      {std::ldexp(1.0, 127), "80 7F 01"},
      {std::ldexp(1.0, 128), "81 00 80 01"},
      {std::ldexp(1.0, -128), "80 80 01"},
      {std::ldexp(1.0, -129), "81 FF 7F 01"},
      {std::numeric_limits<double>::denorm_min(), "81 FB CE 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(c.hex, ToHex(EncodeContents(c.value)));
  }
}

// Spread of doubles from a fixed generator: every one survives the round
// trip bit for bit, and its encoding has the canonical shape.
TEST(RealContents, RoundTripIsExactAndCanonical) {
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps modulo 2^64, so each run tests the same sequence of values.
    state = state * 6364136223846793005u + 1442695040888963407u;
    double value;
    std::memcpy(&value, &state, sizeof(value));
    // Raw bit patterns mostly give very large or very small numbers. Every fourth value is instead
    // a whole number scaled by 2^-100 to 2^99, such as 5 * 2^-95 for i = 5, which gives short
    // mantissas.
    if (i % 4 == 1) value = std::ldexp(static_cast<double>(i), i % 200 - 100);
    // NaN has many bit patterns but the single encoding 42, so it cannot be expected to come back
    // bit for bit.
    if (std::isnan(value)) continue;
    SCOPED_TRACE(std::to_string(value));
    const Bytes contents = EncodeContents(value);
    double decoded = 1.0;
    ASSERT_EQ(0, DecodeContents(contents, &decoded));
    EXPECT_EQ(BitsOf(value), BitsOf(decoded));
    // Zeros and infinities have no exponent or mantissa octets, so the checks of shape below do
    // not apply to them.
    if (value == 0.0 || std::isinf(value)) continue;
    ASSERT_GE(contents.size(), 3u);
    const uint8_t first = contents[0];
    // The mask leaves out the sign, 0x40, and the exponent length, 0x03, which may differ from
    // value to value.
    EXPECT_EQ(0x80, first & 0xBC);  // binary, base 2, scaling factor 0
    const size_t exponentOctets = (first & 0x03) + 1u;
    ASSERT_LE(exponentOctets, 2u);
    if (exponentOctets == 2) {
      // Two octets only when one does not hold the exponent.
      const int16_t exponent =
          static_cast<int16_t>((contents[1] << 8) | contents[2]);
      EXPECT_TRUE(exponent < -128 || exponent > 127);
    }
    const size_t mantissaStart = 1 + exponentOctets;
    ASSERT_LT(mantissaStart, contents.size());
    EXPECT_NE(0, contents[mantissaStart]);  // fewest octets
    EXPECT_EQ(1, contents.back() & 1);      // odd mantissa
  }
}

TEST(RealContents, DecodesEveryBinaryForm) {
  struct Case {
    const char* name;
    const char* hex;
    double expected;
  };
  // The value is mantissa * 2^scale * base^exponent. E8 is 1110 1000: negative, base 16, scaling
  // factor 2, so exponent 1 and mantissa 3 give -(3 * 4 * 16) = -192. With 83 the next octet
  // counts the exponent octets: 01 FE 05 is one octet holding -2, and 5 / 4 = 1.25. In the first
  // long mantissa, FF 68 is -152, which cancels the 19 zero octets after the 01.
  const Case cases[] = {
      {"base 8", "90 01 03", 24.0},
      {"base 16", "A0 FF 08", 0.5},
      {"scaling factor 3", "8C 00 05", 40.0},
      {"negative, base 16, scaling factor 2", "E8 01 03", -192.0},
      {"two-octet exponent, not minimal", "81 00 01 03", 6.0},
      {"three-octet exponent", "82 FF FF FF 03", 1.5},
      {"long exponent form", "83 01 FE 05", 1.25},
      {"long exponent form, four octets", "83 04 00 00 00 02 01", 4.0},
      {"even mantissa", "80 00 04", 4.0},
      {"leading zero mantissa octets", "80 00 00 00 07", 7.0},
      {"base 16, negative exponent", "A1 FF FE 01", 1.0 / 256},
      {"long mantissa",
       "81 FF 68 01 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00",
       1.0},
      // 2^53 + 1 + 2^-80 lies above the halfway point between 2^53 and
      // 2^53 + 2: the octets beyond 64 bits decide the rounding.
      {"long mantissa rounds up",
       "80 B0 20 00 00 00 00 00 01 00 00 00 00 00 "
       "00 00 00 00 01",
       9007199254740994.0},
      {"long mantissa rounds to even",
       "80 B0 20 00 00 00 00 00 01 00 00 00 "
       "00 00 00 00 00 00 00",
       9007199254740992.0},
      {"huge exponent", "83 09 7F FF FF FF FF FF FF FF FF 01", kInf},
      {"huge exponent, negative", "C3 09 7F FF FF FF FF FF FF FF FF 01", -kInf},
      {"huge negative exponent", "83 09 80 00 00 00 00 00 00 00 00 01", 0.0},
      {"huge exponent in base 16", "A3 08 7F FF FF FF FF FF FF FF 01", kInf},
      {"2^1024 overflows", "81 04 00 01", kInf},
      {"2^-1074 is the least subnormal", "81 FB CE 01",
       std::numeric_limits<double>::denorm_min()},
      {"2^-1075 rounds to zero", "81 FB CD 01", 0.0},
      // Below the normal range fewer than 53 bits remain, and the mantissa
      // is rounded once, to those: (2^54 + 5) * 2^-1077 is 2^51 + 5/8 units
      // of the least subnormal, and 2^51 + 1/2 + 2^-27 units (the last
      // octet beyond 64 bits) lies above the halfway point too.
      {"subnormal result rounds once", "81 FB CB 40 00 00 00 00 00 05",
       std::ldexp(2251799813685249.0, -1074)},
      {"subnormal result, long mantissa rounds up",
       "81 FB B3 40 00 00 00 00 00 04 00 00 01",
       std::ldexp(2251799813685249.0, -1074)},
      {"subnormal result, tie rounds to even", "81 FB CD 10 00 00 00 00 00 01",
       std::ldexp(2251799813685248.0, -1074)},
      {"zero mantissa", "80 05", 0.0},
      {"no contents", "", 0.0},
      {"minus zero", "43", -0.0},
      {"plus infinity", "40", kInf},
      {"minus infinity", "41", -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double value = 12345.0;
    ASSERT_EQ(0, DecodeContents(FromHex(c.hex), &value));
    // The comparison is by bits so that the minus zero case counts. NaN is tested separately
    // below, since its bit pattern is not fixed.
    EXPECT_EQ(BitsOf(c.expected), BitsOf(value)) << value;
  }
  double nan = 0.0;
  ASSERT_EQ(0, DecodeContents(FromHex("42"), &nan));
  EXPECT_TRUE(std::isnan(nan));
}

TEST(RealContents, RefusesMalformedContents) {
  struct Case {
    const char* name;
    const char* hex;
    int expected;
  };
  // The first octet says how many exponent octets must follow: 82 promises three where two are
  // left, and 83 05 promises five where two are left. B0 has both base bits set, which names no
  // base. The decimal forms are well formed, 31 being the digit 1, so they get the code for
  // unsupported rather than for malformed contents.
  const Case cases[] = {
      {"no exponent", "80", ASN1_E_BADREAL},
      {"exponent cut short", "81 00", ASN1_E_BADREAL},
      {"three-octet exponent cut short", "82 00 00", ASN1_E_BADREAL},
      {"long form without count", "83", ASN1_E_BADREAL},
      {"long form with zero count", "83 00 01", ASN1_E_BADREAL},
      {"long form count beyond contents", "83 05 00 00", ASN1_E_BADREAL},
      {"reserved base", "B0 00 01", ASN1_E_BADREAL},
      {"special form with more octets", "40 00", ASN1_E_BADREAL},
      {"unknown special value", "44", ASN1_E_BADREAL},
      {"decimal NR1", "01 31", ASN1_E_UNSUPPORTED},
      {"decimal NR3", "03 31 2E 45 30", ASN1_E_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double value = 12345.0;
    EXPECT_EQ(c.expected, DecodeContents(FromHex(c.hex), &value));
    // A refused input must leave the caller's number untouched.
    EXPECT_EQ(12345.0, value);
  }
}

}  // namespace
}  // namespace asn1_test
