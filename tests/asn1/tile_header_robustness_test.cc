// The header decoder on damaged input: every truncation and every single
// flipped bit of valid headers yields 0 or a negative error value, and a
// value that decodes re-encodes canonically. Run under the sanitizer build
// these also prove that no read passes the input.

#include <cstdint>
#include <string>
#include <vector>

#include <telvar/asn1/AsnTileHeader.h>

#include "gtest/gtest.h"
#include "tests/asn1/header_test_util.h"

namespace asn1_test {
namespace {

using asn_header::ASN1T_TileHeader;

std::vector<Bytes> ValidHeaders() {
  BitWriter extended(ExampleEncoding(), kExampleBits);
  extended.SetBit(0, true);
  extended.Put(0, 1).Put(1, 6).Put(0b01, 2).Align().Octets(FromHex("02 AB CD"));
  return {ExampleEncoding(), extended.bytes()};
}

// Decodes `bytes`; when that succeeds, the value must encode and its
// canonical encoding decode to the same value.
void ExpectCleanOutcome(const Bytes& bytes) {
  ASN1T_TileHeader record;
  const int status = Decode(bytes, &record);
  ASSERT_LE(status, 0);
  if (status != 0) return;
  int encoded = -1;
  const Bytes canonical = Encode(record, &encoded);
  ASSERT_EQ(0, encoded);
  ASN1T_TileHeader again;
  ASSERT_EQ(0, Decode(canonical, &again));
  std::string why;
  EXPECT_TRUE(SameRecord(record, again, &why)) << why;
}

TEST(TileHeaderRobustness, EveryTruncationFails) {
  for (const Bytes& header : ValidHeaders()) {
    for (size_t length = 0; length < header.size(); ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      ASN1T_TileHeader record;
      EXPECT_LT(Decode(Bytes(header.begin(), header.begin() + length), &record),
                0);
    }
  }
}

TEST(TileHeaderRobustness, FlippedBitsDecodeOrFailCleanly) {
  for (const Bytes& header : ValidHeaders()) {
    for (size_t bit = 0; bit < header.size() * 8; ++bit) {
      SCOPED_TRACE("bit " + std::to_string(bit));
      Bytes damaged = header;
      damaged[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
      ExpectCleanOutcome(damaged);
    }
  }
}

TEST(TileHeaderRobustness, ArbitraryBytes) {
  uint64_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    Bytes bytes(static_cast<size_t>(state >> 58));  // 0 to 63 octets
    for (uint8_t& octet : bytes) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      octet = static_cast<uint8_t>(state >> 56);
    }
    // Mostly headers that start like real ones, so decoding gets deep.
    if (i % 2 == 0 && bytes.size() > 3) {
      bytes[0] &= 0xFC;
      bytes[3] &= 0x0F;
    }
    SCOPED_TRACE(ToHex(bytes));
    ExpectCleanOutcome(bytes);
  }
}

TEST(TileHeaderRobustness, MalformedFields) {
  struct Case {
    const char* name;
    size_t offset;
    size_t count;
    const char* hex;
    int expected;
  };
  const Case cases[] = {
      {"REAL longer than the input", 3, 41, "20 80 FF", ASN1_E_ENDOFBUF},
      {"fragmented length", 3, 1, "C1", ASN1_E_BADLENGTH},
      {"decimal REAL", 3, 4, "03 03 33 37", ASN1_E_UNSUPPORTED},
      {"REAL of reserved base", 3, 4, "03 B0 FF 4B", ASN1_E_BADREAL},
      {"REAL with missing exponent", 3, 4, "02 81 FF", ASN1_E_BADREAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASN1T_TileHeader record;
    EXPECT_EQ(
        c.expected,
        Decode(Splice(ExampleEncoding(), c.offset, c.count, c.hex), &record));
  }
}

}  // namespace
}  // namespace asn1_test
