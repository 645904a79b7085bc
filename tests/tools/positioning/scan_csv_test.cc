// Scan files: what WriteScans writes reads back through ReadScans, and
// ReadScans finds its columns by name.

#include "tools/positioning/scan_csv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using telvar::positioning::HeardAp;
using telvar::positioning::ReadScans;
using telvar::positioning::Scan;
using telvar::positioning::ScanReadResult;
using telvar::positioning::WriteScans;

// Checks the scan reader and writer through in-memory streams, so no file is touched. One test
// writes scans into a growing memory buffer and feeds the text back through the reader, comparing
// ids, MACs and signal values. The other hands the reader literal CSV text with reordered, missing
// or headerless columns.
ScanReadResult ReadText(std::string text) {
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  EXPECT_NE(in, nullptr);
  ScanReadResult result = ReadScans(in);
  std::fclose(in);
  return result;
}

HeardAp Heard(unsigned char last, bool has_rssi, int rssi) {
  HeardAp heard;
  heard.mac = {0x00, 0x10, 0x20, 0x30, 0x40, last};
  heard.has_rssi = has_rssi;
  heard.rssi_dbm = rssi;
  return heard;
}

// Ids that hold a comma, a quote or a line end come back whole.
TEST(ScanCsv, WrittenScansReadBackUnchanged) {
  const std::vector<Scan> scans = {
      {"plain", {Heard(1, true, -60), Heard(2, false, 0)}},
      {"a,b", {Heard(3, true, -71)}},
      {"say \"hi\"", {Heard(4, true, -80)}},
      {"two\nlines", {Heard(5, false, 0), Heard(6, true, -90)}},
  };
  char* text = nullptr;
  size_t size = 0;
  // The stream owns the growing buffer while it is open, and `text` and `size` are valid only
  // after a flush or close. The fclose must therefore come before the string is built from them,
  // and the free after that copy.
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(WriteScans(out, scans));
  std::fclose(out);
  const ScanReadResult back = ReadText(std::string(text, size));
  std::free(text);
  EXPECT_EQ(back.bad_lines, 0u);
  ASSERT_EQ(back.scans.size(), scans.size());
  for (size_t i = 0; i < scans.size(); ++i) {
    EXPECT_EQ(back.scans[i].id, scans[i].id);
    ASSERT_EQ(back.scans[i].heard.size(), scans[i].heard.size());
    for (size_t k = 0; k < scans[i].heard.size(); ++k) {
      EXPECT_EQ(back.scans[i].heard[k].mac, scans[i].heard[k].mac);
      EXPECT_EQ(back.scans[i].heard[k].has_rssi, scans[i].heard[k].has_rssi);
      EXPECT_EQ(back.scans[i].heard[k].rssi_dbm, scans[i].heard[k].rssi_dbm);
    }
  }
}

TEST(ScanCsv, ColumnsAreFoundByName) {
  // The header reverses the usual order and adds an unknown column. The second row has an empty
  // rssi, so its AP counts as heard without a signal.
  const ScanReadResult named = ReadText(
      "rssi,note,mac,scan_id\n"
      "-61,x,00:10:20:30:40:01,s1\n"
      ",\"y,z\",00:10:20:30:40:02,s2\n"
      "-63,x,00:10:20:30:40:03\n");  // a column short: line 4
  ASSERT_EQ(named.scans.size(), 2u);
  EXPECT_EQ(named.scans[0].id, "s1");
  EXPECT_EQ(named.scans[0].heard[0].rssi_dbm, -61);
  EXPECT_EQ(named.scans[1].id, "s2");
  EXPECT_FALSE(named.scans[1].heard[0].has_rssi);
  EXPECT_EQ(named.first_bad_lines, (std::vector<uint64_t>{4}));

  // Without RSSI column, and without a header at all.
  EXPECT_EQ(ReadText("mac,scan_id\n00:10:20:30:40:01,s\n").scans.size(), 1u);
  // Without a header the order is id, MAC, RSSI, and the RSSI may be left off. Both rows carry the
  // id s, so they join into one scan of two APs.
  const ScanReadResult headless =
      ReadText("s,00:10:20:30:40:01,-50\ns,00:10:20:30:40:02\n");
  ASSERT_EQ(headless.scans.size(), 1u);
  EXPECT_EQ(headless.scans[0].heard.size(), 2u);
  EXPECT_EQ(headless.bad_lines, 0u);
}

}  // namespace
