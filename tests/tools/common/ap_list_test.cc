/*
 * Checks how an AP list in CSV is read, refused and written back. The row tests pass one line to
 * ParseApRow, where null means accepted and anything else is the reason in words; the file tests
 * hand ReadApList a path, and an empty string back means the list was read. A bad or repeated row
 * does not fail such a read: it is tallied in the list's unparsable or duplicates with its line
 * number. Formatted output goes back through the same readers, so writing and reading are checked
 * against each other.
 */
#include "tools/common/ap_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using telvar::common::ApList;
using telvar::common::FormatApRow;
using telvar::common::ListedAp;
using telvar::common::ParseApRow;
using telvar::common::ReadApList;

const char* Parse(const std::string& row, ListedAp* ap) {
  return ParseApRow(row.data(), row.size(), ap);
}

struct GoodRow {
  const char* row;
  std::array<unsigned char, 6> mac;
  // hepe is 0 in the rows that leave the field empty, and it is compared there too, so the parser
  // has to give zero along with a false has_hepe.
  double lat, lon, mar, hepe;
  bool has_hepe;
  int reliability;  // -1: empty
};

TEST(ApList, GoodRows) {
  // Blanks around a field, a plus sign and an exponent are accepted: " 1e3 " reads as 1000. The
  // limits belong to the ranges, so latitudes 90 and -90, longitudes 180 and -180 and
  // reliabilities 0 and 15 pass.
  const GoodRow rows[] = {
      {"00:1A:2B:3C:4D:5E,45.0703,7.6869,12.5,30,9",
       {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
       45.0703,
       7.6869,
       12.5,
       30,
       true,
       9},
      {"f4:f2:6d:88:02:5b,-33.9,-18.4,0,,",
       {0xF4, 0xF2, 0x6D, 0x88, 0x02, 0x5B},
       -33.9,
       -18.4,
       0,
       0,
       false,
       -1},
      {" 00:24:01:C3:5D:7A , +90 , 180 , 1e3 , 0.5 , 15 ",
       {0x00, 0x24, 0x01, 0xC3, 0x5D, 0x7A},
       90,
       180,
       1000,
       0.5,
       true,
       15},
      {"00:24:01:C3:5D:7B,-90,-180,7,,0",
       {0x00, 0x24, 0x01, 0xC3, 0x5D, 0x7B},
       -90,
       -180,
       7,
       0,
       false,
       0},
      // A locally administered MAC is still an AP.
      {"02:00:00:00:00:01,1,2,3,4,",
       {0x02, 0, 0, 0, 0, 0x01},
       1,
       2,
       3,
       4,
       true,
       -1},
  };
  for (const GoodRow& row : rows) {
    SCOPED_TRACE(row.row);
    ListedAp ap;
    ASSERT_EQ(Parse(row.row, &ap), nullptr);
    EXPECT_EQ(ap.mac, row.mac);
    // Compared exactly, without tolerance: the text has to parse to the same double the compiler
    // makes of the literal.
    EXPECT_EQ(ap.lat_deg, row.lat);
    EXPECT_EQ(ap.lon_deg, row.lon);
    EXPECT_EQ(ap.mar_m, row.mar);
    EXPECT_EQ(ap.has_hepe, row.has_hepe);
    EXPECT_EQ(ap.hepe_m, row.hepe);
    EXPECT_EQ(ap.has_reliability, row.reliability >= 0);
    if (row.reliability >= 0) {
      EXPECT_EQ(ap.reliability, row.reliability);
    }
  }
}

struct BadRow {
  const char* row;
  const char* mentions;  // a word of the reason
};

TEST(ApList, BadRows) {
  // After the rows with a wrong number of fields, each row spoils one field and expects the reason
  // to name it. Several lie just past a limit: 90.0001 for latitude, 16 for reliability. The
  // all-zero and all-FF MACs are well written but still refused.
  const BadRow rows[] = {
      {"", "6"},
      {"00:1A:2B:3C:4D:5E,45,7,12,30", "as many comma-separated fields"},
      {"00:1A:2B:3C:4D:5E,45,7,12,30,9,1", "as many comma-separated fields"},
      {"00:1A:2B:3C:4D,45,7,12,30,9", "MAC"},
      {"00-1A-2B-3C-4D-5E,45,7,12,30,9", "MAC"},
      {"00:1A:2B:3C:4D:5G,45,7,12,30,9", "MAC"},
      {"001A2B3C4D5E,45,7,12,30,9", "MAC"},
      {"00:00:00:00:00:00,45,7,12,30,9", "MAC"},
      {"FF:FF:FF:FF:FF:FF,45,7,12,30,9", "MAC"},
      {"00:1A:2B:3C:4D:5E,,7,12,30,9", "latitude"},
      {"00:1A:2B:3C:4D:5E,90.0001,7,12,30,9", "latitude"},
      {"00:1A:2B:3C:4D:5E,45N,7,12,30,9", "latitude"},
      {"00:1A:2B:3C:4D:5E,nan,7,12,30,9", "latitude"},
      {"00:1A:2B:3C:4D:5E,45,-180.5,12,30,9", "longitude"},
      {"00:1A:2B:3C:4D:5E,45,inf,12,30,9", "longitude"},
      {"00:1A:2B:3C:4D:5E,45,7,,30,9", "mar_m"},
      {"00:1A:2B:3C:4D:5E,45,7,-1,30,9", "mar_m"},
      {"00:1A:2B:3C:4D:5E,45,7,12,-0.1,9", "hepe_m"},
      {"00:1A:2B:3C:4D:5E,45,7,12,x,9", "hepe_m"},
      {"00:1A:2B:3C:4D:5E,45,7,12,30,16", "reliability"},
      {"00:1A:2B:3C:4D:5E,45,7,12,30,-1", "reliability"},
      {"00:1A:2B:3C:4D:5E,45,7,12,30,2.5", "reliability"},
  };
  for (const BadRow& row : rows) {
    SCOPED_TRACE(row.row);
    ListedAp ap;
    const char* reason = Parse(row.row, &ap);
    // Has to stop the test here, since strstr must not be given a null reason.
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::strstr(reason, row.mentions), nullptr) << reason;
  }
}

TEST(ApList, FormattedRowReadsBackTheSame) {
  ListedAp ap;
  ap.mac = {0x3C, 0x84, 0x6A, 0x12, 0x7F, 0xE3};
  ap.lat_deg = 45.123456789012345;
  // The double next to -7: printed with 15 significant digits it would read back as -7, so the
  // default format has to write enough digits to tell neighbours apart.
  ap.lon_deg = -7.000000000000001;
  ap.mar_m = 4.641000270843506;
  // One pass with both optional fields empty, one with both filled. The empty pass sets the
  // numbers to 0 because that is what the parser leaves for them.
  for (bool withHepe : {false, true}) {
    ap.has_hepe = withHepe;
    ap.hepe_m = withHepe ? 0.1 : 0.0;
    ap.has_reliability = withHepe;
    ap.reliability = withHepe ? 11 : 0;
    const std::string row = FormatApRow(ap);
    ListedAp back;
    ASSERT_EQ(Parse(row, &back), nullptr) << row;
    EXPECT_EQ(back.mac, ap.mac);
    EXPECT_EQ(back.lat_deg, ap.lat_deg);
    EXPECT_EQ(back.lon_deg, ap.lon_deg);
    EXPECT_EQ(back.mar_m, ap.mar_m);
    EXPECT_EQ(back.has_hepe, ap.has_hepe);
    EXPECT_EQ(back.hepe_m, ap.hepe_m);
    EXPECT_EQ(back.has_reliability, ap.has_reliability);
    EXPECT_EQ(back.reliability, ap.reliability);
  }
}

// A distance of more digits than a short text holds is written whole in
// fixed digits, not cut to its first digits.
TEST(ApList, FixedDigitsWriteLargeDistancesWhole) {
  ListedAp ap;
  ap.mac = {0x3C, 0x84, 0x6A, 0x12, 0x7F, 0xE3};
  // Fixed notation needs 35 digits for 1e34 and 301 for 1e300, so a row cut to a short buffer
  // would read back as a far smaller number.
  ap.mar_m = 1e34;
  ap.has_hepe = true;
  ap.hepe_m = 1e300;
  const std::string row = FormatApRow(ap, telvar::common::ApRowDigits::kFixed);
  ListedAp back;
  ASSERT_EQ(Parse(row, &back), nullptr) << row;
  EXPECT_DOUBLE_EQ(back.mar_m, ap.mar_m);
  EXPECT_DOUBLE_EQ(back.hepe_m, ap.hepe_m);
}

class ApListFile : public ::testing::Test {
 protected:
  // The file name is the same at each call, so a test has to read one list before it puts the
  // next.
  std::string Put(const std::string& text) {
    const std::string path = dir_.file("aps.csv");
    telvar_test::WriteFileBytes(path,
                                telvar_test::Bytes(text.begin(), text.end()));
    return path;
  }
  telvar_test::TempDir dir_;
};

TEST_F(ApListFile, SkipsBadRowsAndLaterDuplicatesWithTheirLines) {
  const std::string path =
      Put("mac,lat,lon,mar_m,hepe_m,reliability\r\n"  // line 1
          "00:00:00:00:00:01,1,1,1,,\r\n"             // 2
          "garbage\r\n"                               // 3
          "\r\n"                                      // 4: blank, ignored
          "00:00:00:00:00:02,2,2,2,,\n"               // 5
          "00:00:00:00:00:01,3,3,3,,\n"               // 6: duplicate of 2
          "00:00:00:00:00:03,95,3,3,,\n"              // 7: bad latitude
          "00:00:00:00:00:02,4,4,4,,\n"               // 8: duplicate of 5
          "00:00:00:00:00:01,5,5,5,,");  // 9: duplicate, no newline
  ApList list;
  ASSERT_EQ(ReadApList(path, false, &list), "");
  ASSERT_EQ(list.aps.size(), 2u);
  EXPECT_EQ(list.aps[0].line, 2u);
  EXPECT_EQ(list.aps[0].lat_deg, 1.0);
  EXPECT_EQ(list.aps[1].line, 5u);
  EXPECT_EQ(list.unparsable.count, 2u);
  EXPECT_EQ(list.unparsable.first_lines, (std::vector<uint32_t>{3, 7}));
  EXPECT_EQ(list.unparsable.first_reason,
            "not as many comma-separated fields as the header names");
  EXPECT_EQ(list.duplicates.count, 3u);
  EXPECT_EQ(list.duplicates.first_lines, (std::vector<uint32_t>{6, 8, 9}));
  EXPECT_EQ(list.duplicates.Describe(), "3 rows (lines 6, 8, 9)");
}

TEST_F(ApListFile, RefusesAListWithoutItsHeader) {
  ApList list;
  EXPECT_NE(ReadApList(Put(""), false, &list), "");
  EXPECT_NE(
      ReadApList(Put("mac,lat,lon\n00:00:00:00:00:01,1,1\n"), false, &list),
      "");
  EXPECT_NE(ReadApList(Put("00:00:00:00:00:01,1,1,1,,\n"), false, &list), "");
  EXPECT_NE(ReadApList(dir_.file("missing.csv"), false, &list), "");
  // A header alone, even without a line end, is a valid list of no APs.
  EXPECT_EQ(
      ReadApList(Put("mac,lat,lon,mar_m,hepe_m,reliability"), false, &list),
      "");
  EXPECT_TRUE(list.aps.empty());
}

// The header names the columns: any order, other columns ignored, hepe_m
// and reliability optional; fields may be quoted, a quoted one may hold a
// line end; a header that lacks a needed column names it.
TEST_F(ApListFile, ColumnsAreFoundByName) {
  ApList list;
  ASSERT_EQ(ReadApList(Put("note,mar_m,\"lon\",lat,mac\n"
                           "\"two\nlines, and a comma\",12,7.5,45.25,"
                           "00:00:00:00:00:01\n"
                           "x,13,7.75,45.5,\"00:00:00:00:00:02\"\n"
                           "x,13,7.75,45.5\n"),
                       false, &list),
            "");
  ASSERT_EQ(list.aps.size(), 2u);
  EXPECT_EQ(list.aps[0].line, 2u);
  EXPECT_EQ(list.aps[0].lat_deg, 45.25);
  EXPECT_EQ(list.aps[0].lon_deg, 7.5);
  EXPECT_EQ(list.aps[0].mar_m, 12.0);
  EXPECT_FALSE(list.aps[0].has_hepe);
  EXPECT_FALSE(list.aps[0].has_reliability);
  EXPECT_EQ(list.aps[1].line, 4u);  // the quoted line end spans lines 2-3
  EXPECT_EQ(list.aps[1].mac[5], 0x02);
  EXPECT_EQ(list.unparsable.first_lines, (std::vector<uint32_t>{5}));

  EXPECT_EQ(ReadApList(Put("mac,lat,mar_m,hepe_m\n"), false, &list),
            "the header line names no lon column (expected "
            "\"mac,lat,lon,mar_m,hepe_m,reliability\", in any order)");
}

// Learning writes its lists with fixed digits; they read back as the list.
TEST_F(ApListFile, WrittenListWithFixedDigitsReadsBack) {
  ListedAp ap;
  ap.mac = {0x3C, 0x84, 0x6A, 0x12, 0x7F, 0xE3};
  ap.lat_deg = 45.123456789;
  ap.lon_deg = -7.5;
  ap.mar_m = 61.25;
  ap.hepe_m = 12.04;
  ap.reliability = 9;
  ap.has_hepe = true;
  ap.has_reliability = true;
  const std::string path = dir_.file("learned.csv");
  std::FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(telvar::common::WriteApList(out, {ap},
                                          telvar::common::ApRowDigits::kFixed));
  // Closed before the file is read, as the rows may still sit in the stream's buffer.
  std::fclose(out);
  const telvar_test::Bytes bytes = telvar_test::ReadFileBytes(path);
  // Coordinates get seven decimals and distances one, rounded: 45.123456789 becomes 45.1234568 and
  // 12.04 becomes 12.0. 61.25 is exact in binary, so it is a tie and goes to the even digit, 61.2.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "mac,lat,lon,mar_m,hepe_m,reliability\n"
            "3C:84:6A:12:7F:E3,45.1234568,-7.5000000,61.2,12.0,9\n");
  ApList list;
  ASSERT_EQ(ReadApList(path, false, &list), "");
  ASSERT_EQ(list.aps.size(), 1u);
  // The MAC and the reliability are compared because rounding leaves them as they were.
  EXPECT_EQ(list.aps[0].mac, ap.mac);
  EXPECT_EQ(list.aps[0].reliability, 9);
}

TEST(SkippedRows, KeepsTheFirstLinesAndCountsTheRest) {
  telvar::common::SkippedRows rows;
  EXPECT_EQ(rows.Describe(), "0 rows");
  rows.Add(4, "first reason");
  EXPECT_EQ(rows.Describe(), "1 row (line 4)");
  for (uint32_t line = 10; line < 20; ++line) rows.Add(line, "other");
  EXPECT_EQ(rows.count, 11u);
  EXPECT_EQ(rows.first_reason, "first reason");
  EXPECT_EQ(rows.Describe(), "11 rows (lines 4, 10, 11, 12, 13, ...)");
}

}  // namespace
