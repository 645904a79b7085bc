/*
 * Checks what TileFileImp::decodeHeader returns, logs and stores for good, absent and broken
 * input. The input is the shared example header, an altered copy of it, or a header lifted out of
 * a tile that StoredTileWriter produced. For failing input a tile is first filled with sentinel
 * values, and its members are rendered to text before and after the call, so one string comparison
 * shows that nothing was overwritten. Where the log is checked, its capture starts before the call
 * and the whole list is compared, so an extra line fails too.
 */
#include <cstdio>
#include <string>

#include "tests/support/example_header.h"
#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"

namespace telvar_test {
namespace {

using telvar::TileFileImp;

// Tied to the layout of kExampleHeader: it depends on the length of the fields in front, so a
// changed example header may move it.
constexpr size_t kLevelOfDetailOctet = 32;

// Every header copy value, for comparing copies as a whole.
std::string HeaderCopy(const TileFileImp& t) {
  char text[512];
  // %a prints doubles in hexadecimal without rounding, so two copies give the same text only if
  // their coordinates match exactly. The cast makes the argument fit %lld on platforms where a
  // 64-bit integer is plain long, and the three bools reach %d as int.
  std::snprintf(text, sizeof(text),
                "%u %a %a %a %a %lld %u %u %u %u %u %u %u %u %u %d %d %d",
                t.formatVersion, t.latitude_deg, t.longitude_deg,
                t.step_in_latitude_deg, t.step_in_longitude_deg,
                static_cast<long long>(t.time_of_file_creation_msec),
                t.contentVersion, t.max_age_hour, t.level_of_detail,
                t.num_access_points, t.offset_MAC_section, t.offset_AP_section,
                t.size_per_AP_record, t.num_bytes_for_distance,
                t.distance_unit_in_meters, t.offset_MAC_sectionPresent,
                t.offset_AP_sectionPresent, t.size_per_AP_recordPresent);
  return text;
}

// A header copy that no test header decodes to.
void FillSentinel(TileFileImp* t) {
  t->formatVersion = 999;
  t->latitude_deg = -1.25;
  t->num_access_points = 12345;
  // The example header has this flag set, so copying it here would show; the next flag starts as
  // true, so clearing it would show as well.
  t->offset_MAC_sectionPresent = false;
  t->size_per_AP_recordPresent = true;
  t->distance_unit_in_meters = 77;
}

TEST(DecodeHeader, ExampleHeaderFillsTheCopy) {
  TileFileImp tile;
  LogCapture log;
  ASSERT_EQ(tile.decodeHeader(kExampleHeader.data(),
                              static_cast<unsigned>(kExampleHeader.size())),
            0);
  EXPECT_EQ(tile.formatVersion, 2);
  EXPECT_EQ(tile.latitude_deg, 37.5);
  EXPECT_EQ(tile.longitude_deg, -122.5);
  EXPECT_EQ(tile.step_in_latitude_deg, 0.5);
  EXPECT_EQ(tile.step_in_longitude_deg, 0.5);
  EXPECT_EQ(tile.time_of_file_creation_msec, 1400000000000);
  EXPECT_EQ(tile.contentVersion, 7u);
  EXPECT_EQ(tile.max_age_hour, 720);
  EXPECT_EQ(tile.level_of_detail, 1);
  EXPECT_EQ(tile.num_access_points, 3u);
  EXPECT_EQ(tile.offset_MAC_section, 300u);
  // Agrees with the values above: 300 plus 3 MAC addresses of 6 octets is 318.
  EXPECT_EQ(tile.offset_AP_section, 318u);
  EXPECT_EQ(tile.size_per_AP_record, 4);
  EXPECT_EQ(tile.num_bytes_for_distance, 2);
  EXPECT_EQ(tile.distance_unit_in_meters, 5);
  EXPECT_TRUE(tile.offset_MAC_sectionPresent);
  EXPECT_TRUE(tile.offset_AP_sectionPresent);
  EXPECT_TRUE(tile.size_per_AP_recordPresent);
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{Verbose(
                "TileFile",
                "tile decode: format: 2, lat: 37.500000+0.500000, lon: "
                "-122.500000+0.500000, version:7, LOD: 1, creation time: "
                "1400000000 sec, max age: 720 hrs")}));

  // Bytes after the encoding change nothing.
  TileFileImp longer;
  Bytes padded = kExampleHeader;
  padded.insert(padded.end(), {0xFF, 0x00, 0xAB});
  ASSERT_EQ(
      longer.decodeHeader(padded.data(), static_cast<unsigned>(padded.size())),
      0);
  EXPECT_EQ(HeaderCopy(longer), HeaderCopy(tile));
}

TEST(DecodeHeader, CreationSecondsTruncateTowardZero) {
  StoredTileWriter writer;
  // -1500 ms divided by 1000 and truncated gives the -1 sec of the log line; rounding down would
  // give -2.
  writer.header().time_of_file_creation_msec = -1500;
  writer.header().latitude_deg = -33.25;
  writer.header().longitude_deg = 151.0;
  writer.header().max_age_hour = 65535;
  // The largest 32-bit value would be logged as -1 if it were formatted as signed.
  writer.header().contentVersion = 4294967295u;
  writer.header().level_of_detail = 255;
  StoredTileLayout layout;
  Bytes bytes = WriteOrFail(writer, &layout);
  TileFileImp tile;
  LogCapture log;
  ASSERT_EQ(tile.decodeHeader(bytes.data() + layout.headerOffset,
                              static_cast<unsigned>(layout.headerLength)),
            0);
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{Verbose(
                "TileFile",
                "tile decode: format: 1, lat: -33.250000+0.010000, lon: "
                "151.000000+0.010000, version:4294967295, LOD: 255, creation "
                "time: -1 sec, max age: 65535 hrs")}));
  // Absent optional members read as 0.
  EXPECT_FALSE(tile.offset_AP_sectionPresent);
  EXPECT_EQ(tile.offset_AP_section, 0u);
  EXPECT_EQ(tile.size_per_AP_record, 0);
}

TEST(DecodeHeader, NullDataGives2WhateverTheLength) {
  // A valid pointer with length 0 gives 4 in the next test, so the 2 expected here is for the null
  // pointer and not for the length.
  for (unsigned length : {0u, 44u}) {
    TileFileImp tile;
    FillSentinel(&tile);
    const std::string before = HeaderCopy(tile);
    LogCapture log;
    EXPECT_EQ(tile.decodeHeader(nullptr, length), 2);
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{Error("TileFile", "decode: result 2")}));
    EXPECT_EQ(HeaderCopy(tile), before);
  }
}

TEST(DecodeHeader, UndecodableHeaderGives4AndKeepsTheCopy) {
  struct Case {
    std::string name;
    Bytes header;
    size_t length;
  };
  std::vector<Case> cases;
  // Cut short anywhere: the last octet still carries num_bytes_for_distance.
  for (size_t length = 0; length < kExampleHeader.size(); ++length) {
    // The full buffer is passed with a smaller length, so a decoder that read past the length
    // would find good octets and return 0 instead of 4.
    cases.push_back(
        {"cut to " + std::to_string(length), kExampleHeader, length});
  }
  Bytes badVersion = kExampleHeader;
  // The two octets hold the value less 1: formatVersion 2 is sent as 00 01, so FF FF stands for
  // 65536, one more than 16 bits can hold.
  badVersion[1] = 0xFF;  // formatVersion 65536
  badVersion[2] = 0xFF;
  cases.push_back({"formatVersion 65536", badVersion, badVersion.size()});
  Bytes badLevel = kExampleHeader;
  badLevel[kLevelOfDetailOctet] = 0xFF;  // level_of_detail 256
  cases.push_back({"level_of_detail 256", badLevel, badLevel.size()});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileFileImp tile;
    FillSentinel(&tile);
    const std::string before = HeaderCopy(tile);
    LogCapture log;
    EXPECT_EQ(
        tile.decodeHeader(c.header.data(), static_cast<unsigned>(c.length)), 4);
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{Error("TileFile", "decode: result 4")}));
    EXPECT_EQ(HeaderCopy(tile), before);
  }
}

TEST(DecodeHeader, DebugModeDumpsDecodedBitFields) {
  TileFileImp tile;
  tile.debugMsgEnabled = true;
  // Each capture has to be ended by GetCapturedStdout before the next begins, as the framework
  // allows one stdout capture at a time.
  testing::internal::CaptureStdout();
  EXPECT_EQ(tile.decodeHeader(kExampleHeader.data(),
                              static_cast<unsigned>(kExampleHeader.size())),
            0);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Dump of decoded bit fields:\n"), std::string::npos);
  EXPECT_NE(printed.find("formatVersion"), std::string::npos);

  // A failed decoding prints no dump.
  testing::internal::CaptureStdout();
  EXPECT_EQ(tile.decodeHeader(kExampleHeader.data(), 10), 4);
  printed = testing::internal::GetCapturedStdout();
  // Only the dump title is ruled out here, so other debug output may accompany a failed decoding.
  EXPECT_EQ(printed.find("Dump of decoded bit fields:"), std::string::npos);

  // Outside debug mode nothing is printed.
  tile.debugMsgEnabled = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(tile.decodeHeader(kExampleHeader.data(),
                              static_cast<unsigned>(kExampleHeader.size())),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace telvar_test
