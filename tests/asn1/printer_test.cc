// Text printers of the header record and the debug dumps.

#include <cstring>
#include <string>
#include <vector>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/asn1/rt/pu_debug.h>

#include "gtest/gtest.h"
#include "tests/asn1/header_test_util.h"

namespace asn1_test {
namespace {

using asn_header::ASN1C_TileHeader;
using asn_header::ASN1T_TileHeader;

// The printer appends to the text already in the buffer, so the buffer must begin as an empty
// string. The rest is filled with 'x' so that a missing terminator would show up as stray
// characters in the result.
std::string Print(ASN1T_TileHeader& record, const char* name) {
  std::vector<char> text(4096, 'x');
  text[0] = '\0';
  ASN1C_TileHeader control(record);
  EXPECT_EQ(0, control.toString(name, text.data(),
                                static_cast<unsigned>(text.size())));
  return text.data();
}

TEST(TileHeaderPrinter, PrintsEveryMemberByName) {
  ASN1T_TileHeader record = ExampleRecord();
  const std::string text = Print(record, "hdr");
  EXPECT_EQ(0u, text.find("hdr {\n"));
  // Each line is looked for by itself, so this loop checks indentation and number format but not
  // the order of the members.
  for (const char* line :
       {"   formatVersion = 2\n", "   latitude_deg = 37.5\n",
        "   longitude_deg = -122.5\n", "   step_in_latitude_deg = 0.5\n",
        "   step_in_longitude_deg = 0.5\n",
        "   time_of_file_creation_msec = 1400000000000\n",
        "   contentVersion = 7\n", "   max_age_hour = 720\n",
        "   level_of_detail = 1\n", "   num_access_points = 3\n",
        "   offset_MAC_section = 300\n", "   offset_AP_section = 318\n",
        "   size_per_AP_record = 4\n", "   num_bytes_for_distance = 2\n",
        "   distance_unit_in_meters = 5\n", "   extElem1 {\n   }\n"}) {
    EXPECT_NE(std::string::npos, text.find(line)) << line;
  }
  // The text ends in a line feed, so the closing brace is the last character but one.
  EXPECT_EQ('}', text[text.size() - 2]);
}

// The values stay in the record and only two presence bits are cleared; the offset_AP_section line
// must remain, which shows that each bit governs its own member.
TEST(TileHeaderPrinter, OptionalMembersOnlyWhenPresent) {
  ASN1T_TileHeader record = ExampleRecord();
  record.m.offset_MAC_sectionPresent = 0;
  record.m.size_per_AP_recordPresent = 0;
  const std::string text = Print(record, "TileHeader");
  EXPECT_EQ(std::string::npos, text.find("offset_MAC_section"));
  EXPECT_EQ(std::string::npos, text.find("size_per_AP_record"));
  EXPECT_NE(std::string::npos, text.find("offset_AP_section = 318"));
}

TEST(TileHeaderPrinter, PrintsExtensionAdditions) {
  BitWriter writer(ExampleEncoding(), kExampleBits);
  // Bit 0 announces extension additions. After the 346 root bits come a 0 bit and 2 - 1 = 1 in six
  // bits for two additions, then the presence bits 0 and 1. That makes 355 bits, which Align fills
  // to 360, and the present addition follows as its length 02 and the octets AB CD.
  writer.SetBit(0, true);
  writer.Put(0, 1).Put(1, 6).Put(0b01, 2).Align().Octets(FromHex("02 AB CD"));
  ASN1T_TileHeader record;
  ASSERT_EQ(0, Decode(writer.bytes(), &record));
  EXPECT_NE(std::string::npos,
            Print(record, "TileHeader")
                .find("   extElem1 {\n      absent\n      2 octets: AB CD\n"
                      "   }\n}\n"));
}

TEST(TileHeaderPrinter, TooSmallBufferKeepsWhatFitted) {
  ASN1T_TileHeader record = ExampleRecord();
  const std::string full = Print(record, "TileHeader");
  ASN1C_TileHeader control(record);
  // The loop includes full.size() itself, which still fails because the terminator needs one more
  // character. The exact buffer after the loop has that one more and must succeed.
  for (unsigned size = 1; size <= full.size(); ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    // The eight extra characters give an overrun somewhere to land, and the first of them is
    // checked below.
    std::vector<char> text(size + 8, '#');
    text[0] = '\0';
    ASSERT_EQ(-1, control.toString(text.data(), size));
    const std::string kept(text.data());
    EXPECT_LT(kept.size(), size);
    // What is kept must be a terminated beginning of the full text, not merely some part of it.
    EXPECT_EQ(0u, full.compare(0, kept.size(), kept));
    EXPECT_EQ('#', text[size]);  // nothing written past the given size
  }
  std::vector<char> exact(full.size() + 1);
  EXPECT_EQ(
      0, control.toString(exact.data(), static_cast<unsigned>(exact.size())));
  EXPECT_EQ(full, exact.data());
}

TEST(TileHeaderPrinter, ToStringAppendsToTheCallersText) {
  ASN1T_TileHeader record = ExampleRecord();
  const std::string header = Print(record, "TileHeader");
  std::vector<char> text(4096, '\0');
  // The printer finds where to append by the terminator, so this text must survive in front of the
  // record.
  std::strcpy(text.data(), "tile 7:\n");
  ASN1C_TileHeader control(record);
  ASSERT_EQ(0, control.toString(text.data(), 4096));
  EXPECT_EQ("tile 7:\n" + header, std::string(text.data()));
}

TEST(TileHeaderPrinter, MemberPrintersAppend) {
  char text[64] = "before\n";
  // 4000000000 is above 2147483647 and would come out negative if printed as a signed 32-bit
  // number; the time of -5 checks the opposite case.
  const OSUINT32 offset = 4000000000u;
  const OSINT64 time = -5;
  EXPECT_EQ(0, asn_header::asn1PrtToStr_FileOffset("off", &offset, text,
                                                   sizeof(text)));
  EXPECT_EQ(0, asn_header::asn1PrtToStr_AsnTileHeader_TimeStampL64(
                   "t", &time, text, sizeof(text)));
  EXPECT_STREQ("before\noff = 4000000000\nt = -5\n", text);
  // The line "off = 4000000000" with its line feed takes 17 characters and a terminator, so it
  // cannot fit in 8. The buffer stays empty, so a single member is not printed in part.
  char small[8] = "";
  EXPECT_EQ(-1, asn_header::asn1PrtToStr_FileOffset("off", &offset, small,
                                                    sizeof(small)));
  EXPECT_STREQ("", small);
  // Text without a terminator inside the given size is refused untouched.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(-1,
            asn_header::asn1PrtToStr_FileOffset("o", &offset, unterminated, 4));
  EXPECT_EQ('d', unterminated[3]);
}

TEST(DebugDumps, TraceHexDumpAndErrorInfo) {
  const Bytes bytes = ExampleEncoding();
  ASN1PERDecodeBuffer buffer(bytes.data(), bytes.size(), true);
  ASN1T_TileHeader record;
  ASN1C_TileHeader control(buffer, record);
  // Tracing and diagnostics are switched on before Decode, as the output checked below comes from
  // the decoding as well as from the two dumps.
  pu_setTrace(buffer.getCtxtPtr(), true);
  buffer.setDiag(true);
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, control.Decode());
  pu_bindump(buffer.getCtxtPtr(), "Data");
  pu_hexdump(buffer.getCtxtPtr(), bytes.data(), bytes.size());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("enter TileHeader"));
  EXPECT_NE(std::string::npos, out.find("Data\n"));
  // formatVersion: 18 bits from bit 6, the fill then 00 01.
  EXPECT_NE(std::string::npos, out.find("6        18"));
  EXPECT_NE(std::string::npos, out.find("TileHeader.formatVersion"));
  // The record's formatVersion is 2 but the field holds 1, since the number is encoded as its
  // distance from the lower bound. The two leading zeros are the fill from bit 6 to the octet
  // boundary at bit 8.
  EXPECT_NE(std::string::npos, out.find("00 00000000 00000001"));
  EXPECT_NE(std::string::npos, out.find("TileHeader.num_bytes_for_distance"));
  // The dump prints lower-case digits, unlike ToHex, so the expected text is written out here.
  EXPECT_NE(std::string::npos, out.find("78 00 01 03 80 ff 4b"));

  ASN1T_TileHeader bad = ExampleRecord();
  // The encoder refuses a level of 0, which provides an error whose code, member name and source
  // file can be looked for in the printed report.
  bad.level_of_detail = 0;
  ASN1PEREncodeBuffer out_buffer(true);
  ASN1C_TileHeader encoder(out_buffer, bad);
  ASSERT_EQ(-16, encoder.Encode());
  testing::internal::CaptureStdout();
  out_buffer.printErrorInfo();
  const std::string info = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, info.find("-16"));
  EXPECT_NE(std::string::npos, info.find("TileHeader.level_of_detail"));
  EXPECT_NE(std::string::npos, info.find("AsnTileHeaderEnc.cc"));
}

}  // namespace
}  // namespace asn1_test
