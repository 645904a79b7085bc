// Scan runs: what the writer writes, the reader reads back whole, across
// its buffer's ends; a file cut short reads as failed, not as fewer runs.

#include "tools/positioning/scan_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/csv_record_reader.h"

namespace {

using telvar::positioning::HeardAp;
using telvar::positioning::ScanRunFile;
using telvar::positioning::ScanRunReader;
using telvar::positioning::ScanRunWriter;

struct WrittenRun {
  std::string id;
  std::vector<HeardAp> heard;
};

HeardAp Heard(unsigned char first, unsigned char last, bool has_rssi,
              int rssi) {
  HeardAp heard;
  heard.mac = {first, 0x00, 0xFF, 0x7F, 0x80, last};
  heard.has_rssi = has_rssi;
  heard.rssi_dbm = rssi;
  return heard;
}

// Runs of every kind: the RSSI's ends and none, an id of a record's
// length, ids with NUL and line ends, one run of many lines, many short.
std::vector<WrittenRun> Runs() {
  std::vector<WrittenRun> runs = {
      {"a",
       {Heard(1, 2, true, 0), Heard(3, 4, true, -150), Heard(5, 6, false, 0)}},
      {std::string(telvar::common::kMaxRecordBytes - 10, 'L'),
       {Heard(7, 8, true, -61)}},
      {std::string("nul\0and\nline", 12), {Heard(9, 10, true, -1)}},
      {"long", {}},
  };
  for (int i = 0; i < 30000; ++i) {
    runs.back().heard.push_back(Heard(static_cast<unsigned char>(i),
                                      static_cast<unsigned char>(i >> 8),
                                      i % 3 != 0, i % 3 != 0 ? -(i % 151) : 0));
  }
  for (int i = 0; i < 20000; ++i) {
    runs.push_back({"s" + std::to_string(i), {Heard(11, 12, true, -(i % 90))}});
  }
  return runs;
}

void ExpectSame(const HeardAp& got, const HeardAp& want) {
  EXPECT_EQ(got.mac, want.mac);
  EXPECT_EQ(got.has_rssi, want.has_rssi);
  EXPECT_EQ(got.rssi_dbm, want.rssi_dbm);
}

TEST(ScanRuns, ReadBackAsWritten) {
  const std::vector<WrittenRun> runs = Runs();
  ScanRunFile file;
  ASSERT_TRUE(file.Create());
  ScanRunWriter writer(file.file());
  for (const WrittenRun& run : runs) {
    writer.BeginRun(run.id);
    for (const HeardAp& heard : run.heard) writer.Add(heard);
  }
  ASSERT_TRUE(writer.Finish());
  // Twice: a reader starts from the start of the file.
  for (int pass = 0; pass < 2; ++pass) {
    ScanRunReader reader(file.file());
    std::string id;
    std::vector<HeardAp> heard;
    size_t read = 0;
    for (; reader.Next(&id, &heard); ++read) {
      ASSERT_LT(read, runs.size());
      ASSERT_EQ(id, runs[read].id);
      ASSERT_EQ(heard.size(), runs[read].heard.size()) << id;
      for (size_t i = 0; i < heard.size(); ++i) {
        ExpectSame(heard[i], runs[read].heard[i]);
      }
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(read, runs.size());
  }
}

// Cut in a run's line, in its count and in its id: each reads as failed
// once the whole runs before the cut are read.
TEST(ScanRuns, ACutFileFails) {
  ScanRunFile file;
  ASSERT_TRUE(file.Create());
  ScanRunWriter writer(file.file());
  writer.BeginRun("first");
  writer.Add(Heard(1, 1, true, -50));
  writer.BeginRun("second");
  writer.Add(Heard(2, 2, true, -60));
  writer.Add(Heard(3, 3, false, 0));
  ASSERT_TRUE(writer.Finish());
  const long size = std::ftell(file.file());
  const long first_run = 4 + 5 + 8 + 7;
  for (const long cut : {size - 1, first_run + 4 + 6 + 3, first_run + 6}) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(0, ftruncate(fileno(file.file()), cut));
    ScanRunReader reader(file.file());
    std::string id;
    std::vector<HeardAp> heard;
    ASSERT_TRUE(reader.Next(&id, &heard));
    EXPECT_EQ(id, "first");
    EXPECT_FALSE(reader.Next(&id, &heard));
    EXPECT_TRUE(reader.failed());
  }
}

}  // namespace
