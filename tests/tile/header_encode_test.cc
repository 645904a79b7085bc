// Header encoding of the tile file object and its debug mode.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/tile_file_imp.h>

#include "gtest/gtest.h"
#include "tests/support/example_header.h"
#include "tests/support/log_capture.h"
#include "tile/header_copy.h"

namespace {

using telvar::TileFileImp;
using telvar_test::Error;
using telvar_test::kExampleHeader;
using telvar_test::LogCapture;
using telvar_test::LogLine;
using telvar_test::Verbose;
using Bytes = std::vector<unsigned char>;

// Gives the tile the values that kExampleHeader encodes, so a tile set up here has to encode to
// exactly those octets. Tests that change one member rely on the rest matching, so a new example
// header needs new values here too.
void SetExampleHeaderCopy(TileFileImp& tile) {
  tile.formatVersion = 2;
  tile.latitude_deg = 37.5;
  tile.longitude_deg = -122.5;
  tile.step_in_latitude_deg = 0.5;
  tile.step_in_longitude_deg = 0.5;
  tile.time_of_file_creation_msec = 1400000000000;
  tile.contentVersion = 7;
  tile.max_age_hour = 720;
  tile.level_of_detail = 1;
  tile.num_access_points = 3;
  tile.offset_MAC_section = 300;
  tile.offset_AP_section = 318;
  tile.size_per_AP_record = 4;
  tile.num_bytes_for_distance = 2;
  tile.distance_unit_in_meters = 5;
  tile.offset_MAC_sectionPresent = true;
  tile.offset_AP_sectionPresent = true;
  tile.size_per_AP_recordPresent = true;
}

// The held encoding, read through both accessors.
Bytes HeldEncoding(TileFileImp& tile) {
  // The result is a copy, so it stays valid after later encode or reset calls on the tile. A null
  // data pointer gives an empty vector.
  unsigned length = 0;
  const unsigned char* data = nullptr;
  EXPECT_EQ(0, tile.getEncodedLength(&length));
  EXPECT_EQ(0, tile.getEncodedBuffer(&data));
  if (data == nullptr) return Bytes();
  return Bytes(data, data + length);
}

// Keeps only the lines tagged TileFile, so that messages logged under other tags do not upset the
// exact list comparisons.
std::vector<LogLine> TileFileLines(const LogCapture& log) {
  return log.withTag("TileFile");
}

TEST(HeaderEncode, NewObjectFailsAndHoldsNothing) {
  TileFileImp tile;  // formatVersion 0 violates its constraint
  LogCapture log;
  EXPECT_EQ(4, tile.encode());
  EXPECT_EQ(nullptr, tile.encodeBuffer);
  // An arbitrary start value that must still be 77 afterwards: a failing getEncodedLength may not
  // write to its argument.
  unsigned length = 77;
  const unsigned char* data = nullptr;
  EXPECT_EQ(2, tile.getEncodedLength(&length));
  EXPECT_EQ(2, tile.getEncodedBuffer(&data));
  EXPECT_EQ(77u, length);
  // The order follows the calls: encode logs the cause and then its result, and each accessor logs
  // its own result 2 because no encoding is held.
  EXPECT_EQ(
      (std::vector<LogLine>{Error("TileFile", "Encoding failed"),
                            Error("TileFile", "encode: result 4"),
                            Error("TileFile", "getEncodedLength: result 2"),
                            Error("TileFile", "getEncodedBuffer: result 2")}),
      TileFileLines(log));
}

TEST(HeaderEncode, HeaderCopyEncodesToTheExampleOctets) {
  TileFileImp tile;
  SetExampleHeaderCopy(tile);
  LogCapture log;
  ASSERT_EQ(0, tile.encode());
  EXPECT_EQ(kExampleHeader, HeldEncoding(tile));
  EXPECT_EQ(
      (std::vector<LogLine>{Verbose("TileFile", "Encoding was successful")}),
      TileFileLines(log));
}

// Each member of the header copy reaches the record: changing one changes
// the encoding, and the presence bools decide which optional fields appear.
TEST(HeaderEncode, EveryHeaderCopyMemberIsEncoded) {
  // One table entry: a name for the failure trace and a change to a single member. The lambdas
  // capture nothing, so they convert to this plain function pointer. A member added to the header
  // copy needs an entry to be covered.
  struct Change {
    const char* name;
    void (*apply)(TileFileImp&);
  };
  const Change changes[] = {
      {"formatVersion", [](TileFileImp& t) { t.formatVersion = 3; }},
      {"latitude_deg", [](TileFileImp& t) { t.latitude_deg = 1.0; }},
      {"longitude_deg", [](TileFileImp& t) { t.longitude_deg = 1.0; }},
      {"step_in_latitude_deg",
       [](TileFileImp& t) { t.step_in_latitude_deg = 0.25; }},
      {"step_in_longitude_deg",
       [](TileFileImp& t) { t.step_in_longitude_deg = 0.25; }},
      {"time_of_file_creation_msec",
       [](TileFileImp& t) { t.time_of_file_creation_msec = -5; }},
      {"contentVersion", [](TileFileImp& t) { t.contentVersion = 8; }},
      {"max_age_hour", [](TileFileImp& t) { t.max_age_hour = 24; }},
      {"level_of_detail", [](TileFileImp& t) { t.level_of_detail = 2; }},
      {"num_access_points", [](TileFileImp& t) { t.num_access_points = 4; }},
      {"offset_MAC_section", [](TileFileImp& t) { t.offset_MAC_section = 1; }},
      {"offset_AP_section", [](TileFileImp& t) { t.offset_AP_section = 1; }},
      {"size_per_AP_record", [](TileFileImp& t) { t.size_per_AP_record = 5; }},
      {"num_bytes_for_distance",
       [](TileFileImp& t) { t.num_bytes_for_distance = 3; }},
      {"distance_unit_in_meters",
       [](TileFileImp& t) { t.distance_unit_in_meters = 6; }},
      {"offset_MAC_sectionPresent",
       [](TileFileImp& t) { t.offset_MAC_sectionPresent = false; }},
      {"offset_AP_sectionPresent",
       [](TileFileImp& t) { t.offset_AP_sectionPresent = false; }},
      {"size_per_AP_recordPresent",
       [](TileFileImp& t) { t.size_per_AP_recordPresent = false; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TileFileImp tile;
    SetExampleHeaderCopy(tile);
    // Clearing a presence bool leaves the value itself in the tile, such as the 300 of
    // offset_MAC_section, so the flag alone must keep the field out of the encoding.
    change.apply(tile);
    ASSERT_EQ(0, tile.encode());
    const Bytes encoding = HeldEncoding(tile);
    EXPECT_NE(kExampleHeader, encoding);
    // The record the codec decodes from it carries the changed header copy.
    TileFileImp decoded;
    ASSERT_EQ(0, decoded.decodeHeader(encoding.data(),
                                      static_cast<unsigned>(encoding.size())));
    EXPECT_EQ(tile.offset_MAC_sectionPresent,
              decoded.offset_MAC_sectionPresent);
    EXPECT_EQ(tile.offset_AP_sectionPresent, decoded.offset_AP_sectionPresent);
    EXPECT_EQ(tile.size_per_AP_recordPresent,
              decoded.size_per_AP_recordPresent);
    // Only the presence bools are compared directly. The other members are covered by encoding the
    // decoded tile again: a value lost in decoding would give different octets here.
    ASSERT_EQ(0, decoded.encode());
    EXPECT_EQ(encoding, HeldEncoding(decoded));
  }
}

TEST(HeaderEncode, DecodedExampleReencodesToTheSameOctets) {
  TileFileImp tile;
  ASSERT_EQ(0, tile.decodeHeader(kExampleHeader.data(),
                                 static_cast<unsigned>(kExampleHeader.size())));
  ASSERT_EQ(0, tile.encode());
  unsigned length = 0;
  ASSERT_EQ(0, tile.getEncodedLength(&length));
  EXPECT_EQ(44u, length);
  EXPECT_EQ(kExampleHeader, HeldEncoding(tile));
}

// Decoded headers whose re-encoding differs from what was sent.
TEST(HeaderEncode, ReencodingDropsExtensionsAndExplicitDefaults) {
  // The example with extension bit 1 and two extension additions, the
  // first absent, the second of two octets: behind the 2-bit field of
  // num_bytes_for_distance come the count (0, then 1 in six bits) and the
  // bit-map 01; then, aligned, the length 02 and the octets.
  Bytes with_extensions = kExampleHeader;
  with_extensions[0] |= 0x80;
  // Read as 01 0 00000: the 2-bit field for num_bytes_for_distance 2, the 0 before the count and
  // five of the count's six bits. The next octet, A0, is 1 01 00000: the last count bit, giving 1
  // for two additions, then the bit-map and padding.
  with_extensions.back() = 0x40;
  with_extensions.insert(with_extensions.end(), {0xA0, 0x02, 0xAB, 0xCD});

  // The example with bit-map bit 4 set and num_bytes_for_distance 1 sent
  // as the bits 00; the encoder writes a default value by leaving it out:
  // bit 4 clear and no last octet.
  Bytes explicit_default(kExampleHeader.begin(), kExampleHeader.end() - 1);
  // The 2-bit field holds the value less 1, so 00 means 1 where the example's 01 means 2.
  explicit_default.push_back(0x00);
  Bytes without_default = kExampleHeader;
  // 78 with bit 08 cleared is 70, and without the last octet 43 of the 44 octets remain.
  without_default[0] = 0x70;
  without_default.pop_back();

  const struct {
    const char* name;
    const Bytes& sent;
    const Bytes& reencoded;
  } cases[] = {
      {"extension additions", with_extensions, kExampleHeader},
      {"explicit default", explicit_default, without_default},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TileFileImp tile;
    ASSERT_EQ(0, tile.decodeHeader(c.sent.data(),
                                   static_cast<unsigned>(c.sent.size())));
    ASSERT_EQ(0, tile.encode());
    EXPECT_EQ(c.reencoded, HeldEncoding(tile));
  }
}

TEST(HeaderEncode, AccessorArgumentChecks) {
  TileFileImp tile;
  SetExampleHeaderCopy(tile);
  unsigned length = 0;
  const unsigned char* data = nullptr;
  LogCapture log;
  // Result 2 means that no encoding is held, even though the argument is valid; the 3 further down
  // is for a null argument while one is held. The two successful accessor calls add nothing to the
  // log.
  EXPECT_EQ(2, tile.getEncodedBuffer(&data));  // before any encode
  ASSERT_EQ(0, tile.encode());
  EXPECT_EQ(3, tile.getEncodedLength(nullptr));
  EXPECT_EQ(3, tile.getEncodedBuffer(nullptr));
  EXPECT_EQ(0, tile.getEncodedLength(&length));
  EXPECT_EQ(0, tile.getEncodedBuffer(&data));
  EXPECT_EQ(44u, length);
  EXPECT_NE(nullptr, data);
  EXPECT_EQ(
      (std::vector<LogLine>{Error("TileFile", "getEncodedBuffer: result 2"),
                            Verbose("TileFile", "Encoding was successful"),
                            Error("TileFile", "getEncodedLength: result 3"),
                            Error("TileFile", "getEncodedBuffer: result 3")}),
      TileFileLines(log));
}

TEST(HeaderEncode, ResetDropsTheEncodingAndIsHarmlessTwice) {
  TileFileImp tile;
  EXPECT_EQ(0, tile.resetEncodeBuffer());  // nothing held
  SetExampleHeaderCopy(tile);
  ASSERT_EQ(0, tile.encode());
  ASSERT_NE(nullptr, tile.encodeBuffer);
  EXPECT_EQ(0, tile.resetEncodeBuffer());
  EXPECT_EQ(nullptr, tile.encodeBuffer);
  EXPECT_EQ(0, tile.resetEncodeBuffer());
  unsigned length = 0;
  LogCapture log;
  EXPECT_EQ(2, tile.getEncodedLength(&length));
}

TEST(HeaderEncode, SecondEncodeReplacesTheFirstAlsoWhenItFails) {
  TileFileImp tile;
  SetExampleHeaderCopy(tile);
  ASSERT_EQ(0, tile.encode());
  // 1 is the default value, which the encoder leaves out together with the octet that carried it,
  // hence 43 octets instead of 44.
  tile.num_bytes_for_distance = 1;
  ASSERT_EQ(0, tile.encode());
  EXPECT_EQ(43u, HeldEncoding(tile).size());
  // An age of 0 is refused by the encoder. The held 43 octets must go as well, so that a caller
  // who missed the failure cannot take the earlier header for the current one.
  tile.max_age_hour = 0;
  LogCapture log;
  EXPECT_EQ(4, tile.encode());
  EXPECT_EQ(nullptr, tile.encodeBuffer);
}

// ---- debug mode ----

TEST(HeaderEncode, DebugModePrintsDumpsOnlyWhenEnabled) {
  TileFileImp quiet;
  SetExampleHeaderCopy(quiet);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(0, quiet.encode());
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());

  TileFileImp tile;
  EXPECT_EQ(0, tile.enableDebugMsg());
  EXPECT_TRUE(tile.debugMsgEnabled);
  SetExampleHeaderCopy(tile);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(0, tile.encode());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The codec's diagnostic messages come first; then the two dumps, each
  // under its title and not empty.
  const std::string hex_title = "Hex dump of encoded record:\n";
  const std::string binary_title = "Binary dump:\n";
  const size_t hex = out.find(hex_title);
  ASSERT_NE(std::string::npos, hex) << out;
  const size_t binary = out.find(binary_title, hex);
  ASSERT_NE(std::string::npos, binary) << out;
  // Only the text between the titles is searched, so the same digits in the codec's messages or in
  // the binary dump do not count.
  EXPECT_NE(std::string::npos,
            out.substr(hex, binary - hex).find("78 00 01 03 80 ff 4b"))
      << out;
  EXPECT_EQ(0u, out.compare(binary + binary_title.size(), 5, "Data\n")) << out;
  // The last octet carries this member, so finding its name after the second title shows that the
  // dump reached the end of the record.
  EXPECT_NE(std::string::npos,
            out.find("TileHeader.num_bytes_for_distance", binary))
      << out;
  // Debug mode does not change the encoding.
  EXPECT_EQ(kExampleHeader, HeldEncoding(tile));
}

TEST(HeaderEncode, DebugModePrintsTheErrorOfAFailedEncoding) {
  LogCapture log;
  TileFileImp quiet;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(4, quiet.encode());
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  // Drops the lines of the quiet tile, so that the final comparison sees those of the second tile
  // alone.
  log.clear();

  TileFileImp tile;
  tile.enableDebugMsg();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(4, tile.encode());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The printed error information: the error value and the member at
  // fault (the codec's diagnostic messages alone carry neither heading).
  const size_t info = out.find("ASN.1 error -16");
  ASSERT_NE(std::string::npos, info) << out;
  // The member is searched from the error value onwards, so a mention in the codec's earlier
  // messages does not count.
  EXPECT_NE(std::string::npos, out.find("in: TileHeader.formatVersion", info))
      << out;
  EXPECT_EQ(std::string::npos, out.find("Hex dump of encoded record:"));
  EXPECT_EQ((std::vector<LogLine>{Error("TileFile", "Encoding failed"),
                                  Error("TileFile", "encode: result 4")}),
            TileFileLines(log));
}

// ---- text of a header, seen from the tile side ----

TEST(HeaderEncode, PrintedHeaderStopsAtTheFirstPieceThatDoesNotFit) {
  TileFileImp tile;
  ASSERT_EQ(0, tile.decodeHeader(kExampleHeader.data(),
                                 static_cast<unsigned>(kExampleHeader.size())));
  asn_header::ASN1T_TileHeader record;
  telvar::CopyTileToHeader(tile, &record);
  // Cleared after the copy, which would otherwise bring both flags over as set in the decoded
  // example. With the field absent, offset_AP_section must not show up in the text.
  record.m.offset_AP_sectionPresent = 0;
  record.m.size_per_AP_recordPresent = 0;
  asn_header::ASN1C_TileHeader control(record);

  std::vector<char> full(4096, '\0');
  ASSERT_EQ(0, control.toString(full.data(), 4096));
  const std::string text(full.data());
  for (const char* member : {"TileHeader", "formatVersion", "latitude_deg",
                             "offset_MAC_section", "num_bytes_for_distance"}) {
    EXPECT_NE(std::string::npos, text.find(member)) << member << "\n" << text;
  }
  EXPECT_EQ(std::string::npos, text.find("offset_AP_section")) << text;

  // Every size too small for the whole text: -1, and what was written is
  // the start of the text.
  for (unsigned size = 1; size <= text.size(); ++size) {
    // The buffer is exactly as long as announced, so a write beyond it is an out-of-bounds access
    // that the sanitizers can report. After the x fill the only zero is the one set at the start,
    // so text written over it without a terminator is caught.
    std::vector<char> small(size, 'x');
    // Lets the buffer read as an empty string if not even the first piece fits.
    small[0] = '\0';
    ASSERT_EQ(-1, control.toString(small.data(), size)) << size;
    // Has to come before the string is built, which would otherwise read past the end of an
    // unterminated buffer.
    ASSERT_NE(small.end(), std::find(small.begin(), small.end(), '\0'));
    const std::string written(small.data());
    ASSERT_EQ(0u, text.rfind(written, 0)) << size << ": " << written;
    // The largest size that still fails: the characters would fit, but not the terminating zero,
    // as a text of 100 characters needs 101 bytes. Some piece must have been written by then, so a
    // printer that gives up with an empty string cannot pass.
    if (size == text.size()) {
      EXPECT_FALSE(written.empty());
    }
  }
}

}  // namespace
