/*
 * Checks the conversions of a MAC between text, six bytes and an integer key, and the test for a
 * locally administered one. The parsers report success as a bool and write their output on success
 * alone; the other functions are checked against the same six bytes, so text, bytes and key have
 * to agree on the byte order.
 */
#include "tools/common/mac_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using telvar::common::MacBytes;

// Six different bytes, the first of them zero, so a reversed order or a dropped leading zero would
// show.
const MacBytes kMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

TEST(MacText, ParsesEveryWrittenFormOnlyTheColonFormStrictly) {
  struct Case {
    const char* text;
    bool any_form;  // ParseMac
    bool colon;     // ParseColonMac
  };
  const Case cases[] = {
      {"00:1A:2B:3C:4D:5E", true, true},
      {"00:1a:2b:3c:4d:5e", true, true},
      {"00-1A-2B-3C-4D-5E", true, false},
      {"001a2b3c4d5e", true, false},
      {"00:1A-2B:3C:4D:5E", false, false},  // separators mixed
      {"00:1A:2B:3C:4D:5G", false, false},
      // The bytes just outside each range of digits, and one above 0x7F.
      {"00:1A:2B:3C:4D:5/", false, false},
      {"00:1A:2B:3C:4D:5:", false, false},
      {"00:1A:2B:3C:4D:5@", false, false},
      {"00:1A:2B:3C:4D:5`", false, false},
      {"00:1A:2B:3C:4D:5g", false, false},
      {"00:1A:2B:3C:4D:5\xC5", false, false},
      {"00:1A:2B:3C:4D", false, false},
      {"00:1A:2B:3C:4D:5E:", false, false},
      {"001a2b3c4d5", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Differs from kMac in each byte, so a refused text that still wrote part of the result is
    // noticed.
    MacBytes mac = {1, 2, 3, 4, 5, 6};
    const MacBytes before = mac;
    EXPECT_EQ(telvar::common::ParseMac(c.text, &mac), c.any_form);
    EXPECT_EQ(mac, c.any_form ? kMac : before);
    mac = before;
    EXPECT_EQ(telvar::common::ParseColonMac(c.text, &mac), c.colon);
    EXPECT_EQ(mac, c.colon ? kMac : before);
  }
}

// The digits 0, 9, a, f, A and F each stand once as the high and once as the low half of a byte.
TEST(MacText, ReadsTheDigitsAtTheEndsOfTheirRanges) {
  MacBytes mac{};
  ASSERT_TRUE(telvar::common::ParseMac("09:af:AF:90:fa:FA", &mac));
  EXPECT_EQ(mac, (MacBytes{0x09, 0xAF, 0xAF, 0x90, 0xFA, 0xFA}));
}

TEST(MacText, PrintsUpperCaseColonPairsByteZeroFirst) {
  EXPECT_EQ(telvar::common::MacText(kMac), "00:1A:2B:3C:4D:5E");
}

TEST(MacText, KeyOrdersByByteZeroFirstAndGivesTheMacBack) {
  EXPECT_EQ(telvar::common::MacKey(kMac), 0x001A2B3C4D5Eu);
  EXPECT_EQ(telvar::common::MacFromKey(0x001A2B3C4D5Eu), kMac);
  // With the last byte as the highest, the first key would be the larger one.
  EXPECT_LT(telvar::common::MacKey({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
            telvar::common::MacKey({0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(MacText, LocallyAdministeredIsBitOneOfTheFirstByte) {
  EXPECT_TRUE(telvar::common::IsLocallyAdministered(
      {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_TRUE(telvar::common::IsLocallyAdministered(
      {0xDA, 0x00, 0x00, 0x00, 0x00, 0x01}));
  // 0xFD has all bits set but bit one, so no other bit may count.
  EXPECT_FALSE(telvar::common::IsLocallyAdministered(
      {0xFD, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

}  // namespace
