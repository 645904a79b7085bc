/*
 * Exercises updateUsageRec, which folds one usage record into a tile's history: records later than
 * the new one are erased, then the new one is merged into the head when both fall in the same time
 * bucket, or else put in front of it. The tests with the default size compare the history, the
 * result code and the exact log lines. Tests of other bucket sizes run helper functions in child
 * processes, because the size stays fixed for the whole process from the first comparison on.
 * Those helpers return 0 or 1, which becomes the exit status the parent expects.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/emulation.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/usage/usage_test_support.h"
#include "usage/tile_usage_recorder_impl.h"

namespace {

using telvar::TileUsageRecord;
using telvar::TileUsageRecorderImpl;
using telvar::TileWithUsage;
using telvar_test::DumpLine;
using telvar_test::Error;
using telvar_test::History;
using telvar_test::LogCapture;
using telvar_test::LogLine;
using telvar_test::Record;
using telvar_test::Verbose;

constexpr int32_t kDay = 86400;  // the default bucket size
// The first second of bucket 19675, so kDay0 + x stays in that bucket for x from 0 to kDay - 1.
// Its value, 1699920000, leaves room below INT32_MAX for the few days the cases add.
constexpr int32_t kDay0 = 19675 * kDay;
// Logged once for each erased record, so counting this line gives the number of erasures.
const LogLine kTimeWentBackwards =
    Verbose("TileUsage", "time went backwards...deleting usage record");

class UpdateUsageRec : public testing::Test {
 protected:
  UpdateUsageRec() : tile_(telvar_test::NewTile(45.0, 7.0, 0.5, 0.5)) {}

  telvar_test::ScopedUtc utc_;
  telvar_test::ScopedController controller_;
  std::unique_ptr<TileWithUsage> tile_;
  TileUsageRecorderImpl recorder_;
};

TEST_F(UpdateUsageRec, FirstRecordCreatesTheHistory) {
  LogCapture log;
  EXPECT_EQ(recorder_.updateUsageRec(tile_.get(), Record(kDay0, 1)), 0);
  ASSERT_NE(tile_->usageList, nullptr);
  EXPECT_EQ(tile_->usageList->count(), 1);
  EXPECT_EQ(History(tile_->usageList),
            (std::vector<TileUsageRecord>{Record(kDay0, 1)}));
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{Verbose("TileUsage", "added new rec"),
                                  DumpLine(Record(kDay0, 1))}));
  // updateUsageRec leaves the flag clear on this recorder, which was never given a tile list.
  EXPECT_FALSE(recorder_.dirty);
}

TEST_F(UpdateUsageRec, NullTileFails) {
  LogCapture log;
  EXPECT_EQ(recorder_.updateUsageRec(nullptr, Record(kDay0, 1)), 2);
  EXPECT_EQ(
      log.lines(),
      (std::vector<LogLine>{Error("TileUsage", "updateUsageRec failed 2")}));
}

// Records enter one after another; the history and the number of records
// erased for being later than a new one are checked at the end.
TEST_F(UpdateUsageRec, BucketsMergesAndLaterRecordsDropped) {
  struct Case {
    const char* name;
    // Lets a case start from a history that is out of order, which adding records one by one
    // cannot produce, since later ones are erased first.
    std::vector<TileUsageRecord> initial;  // built directly, head first
    std::vector<TileUsageRecord> added;
    std::vector<TileUsageRecord> history;  // head first
    // For example, with records at +10 s, one day + 100 s and two days, a new one at +20 s erases
    // the last two, then finds +10 in its own bucket and merges, keeping the stamp +10. Only
    // strictly later records go: an equal stamp merges, while +99 after +100 erases the head even
    // within one bucket.
    int erased;
  } cases[] = {
      {"same bucket merges into the first record's stamp",
       {},
       {Record(kDay0 + 10, 1), Record(kDay0 + 500, 0, 0, 1),
        Record(kDay0 + kDay - 1, 0, 2, 0, 0, 3)},
       {Record(kDay0 + 10, 1, 2, 1, 0, 3)},
       0},
      {"equal stamp merges",
       {},
       {Record(kDay0 + 7, 1), Record(kDay0 + 7, 0, 1)},
       {Record(kDay0 + 7, 1, 1)},
       0},
      {"next bucket goes to the head",
       {},
       {Record(kDay0 + kDay - 1, 1), Record(kDay0 + kDay, 0, 1),
        Record(kDay0 + 3 * kDay, 0, 0, 1)},
       {Record(kDay0 + 3 * kDay, 0, 0, 1), Record(kDay0 + kDay, 0, 1),
        Record(kDay0 + kDay - 1, 1)},
       0},
      {"one second earlier erases the head of the same bucket",
       {},
       {Record(kDay0 + 100, 5), Record(kDay0 + 99, 0, 0, 1)},
       {Record(kDay0 + 99, 0, 0, 1)},
       1},
      {"earlier record erases every later one, then merges",
       {},
       {Record(kDay0 + 10, 1), Record(kDay0 + kDay + 100, 1),
        Record(kDay0 + 2 * kDay, 1), Record(kDay0 + 20, 0, 1)},
       {Record(kDay0 + 10, 1, 1)},
       2},
      {"earlier record erases every later one, then is added",
       {},
       {Record(kDay0 + 10, 1), Record(kDay0 + kDay + 100, 1),
        Record(kDay0 + 2 * kDay, 1), Record(kDay0 + kDay + 50, 0, 1)},
       {Record(kDay0 + kDay + 50, 0, 1), Record(kDay0 + 10, 1)},
       2},
      {"a record before all others becomes the only one",
       {},
       {Record(kDay0 + kDay, 1), Record(kDay0 + 2 * kDay, 1),
        Record(kDay0 - 1, 0, 0, 0, 1)},
       {Record(kDay0 - 1, 0, 0, 0, 1)},
       2},
      {"later records are erased wherever they stand",
       {Record(kDay0 + 100, 1), Record(kDay0 + 300, 2), Record(kDay0 + 50, 3),
        Record(kDay0 + 400, 4)},
       {Record(kDay0 + 200, 0, 1)},
       {Record(kDay0 + 100, 1, 1), Record(kDay0 + 50, 3)},
       2},
      {"buckets truncate toward zero",
       {},
       {Record(-100, 1), Record(100, 1)},
       {Record(-100, 2)},
       0},
  };
  // In the unordered case a record at +200 erases +300 and +400, merges into the head +100 and
  // leaves +50 alone, because only the head is considered for a merge. In the last case -100 /
  // 86400 and 100 / 86400 both give 0, so the two stamps share a bucket.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The history hangs on the tile, so a new tile separates the cases although they share
    // recorder_.
    TileWithUsage* tile = telvar_test::NewTile(45.0, 7.0, 0.5, 0.5);
    if (!c.initial.empty()) telvar_test::SetHistory(tile, c.initial);
    // Starts after SetHistory, so that only lines caused by the added records are counted.
    LogCapture log;
    for (const TileUsageRecord& rec : c.added) {
      EXPECT_EQ(recorder_.updateUsageRec(tile, rec), 0);
    }
    EXPECT_EQ(History(tile->usageList), c.history);
    EXPECT_EQ(tile->usageList->count(), static_cast<int>(c.history.size()));
    EXPECT_EQ(log.count(kTimeWentBackwards), c.erased);
    EXPECT_TRUE(log.withTag("List").empty());
    delete tile;
  }
}

TEST_F(UpdateUsageRec, MergeLogsStampsBucketsAndTheMergedRecord) {
  // Stored before the capture starts, which keeps its own lines out of the exact comparison.
  recorder_.updateUsageRec(tile_.get(), Record(kDay0 + 1000, 1));
  LogCapture log;
  EXPECT_EQ(recorder_.updateUsageRec(tile_.get(), Record(kDay0 + 1060, 0, 1)),
            0);
  char stamps[160];
  // Signed %d gives the expected text because both stamps are below 2^31, where signed and
  // unsigned print alike.
  std::snprintf(stamps, sizeof(stamps),
                "timestamp of the latest rec [%d], timestamp for this rec "
                "[%d], diff [60]",
                kDay0 + 1000, kDay0 + 1060);
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                Verbose("TileUsage", stamps),
                Verbose("TileUsage",
                        "bucket size [86400], bucket of the latest rec "
                        "[19675], bucket for this rec [19675]"),
                Verbose("TileUsage", "merged into the latest rec"),
                DumpLine(Record(kDay0 + 1000, 1, 1))}));
}

TEST_F(UpdateUsageRec, StampsPrintUnsignedAndTheirDifferenceWraps) {
  recorder_.updateUsageRec(tile_.get(), Record(INT32_MIN, 1));
  LogCapture log;
  // INT32_MAX - INT32_MIN is 2^32 - 1, which wraps to -1 in 32 bits. Order must not be judged by
  // that difference, or the new record would count as earlier and the old one would be erased.
  // 2147483648 / 86400 is 24855 and a rest, hence buckets -24855 and 24855.
  EXPECT_EQ(recorder_.updateUsageRec(tile_.get(), Record(INT32_MAX, 1)), 0);
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                Verbose("TileUsage",
                        "timestamp of the latest rec [2147483648], timestamp "
                        "for this rec [2147483647], diff [-1]"),
                Verbose("TileUsage",
                        "bucket size [86400], bucket of the latest rec "
                        "[-24855], bucket for this rec [24855]"),
                Verbose("TileUsage", "added new rec"),
                DumpLine(Record(INT32_MAX, 1))}));
  EXPECT_EQ(History(tile_->usageList),
            (std::vector<TileUsageRecord>{Record(INT32_MAX, 1),
                                          Record(INT32_MIN, 1)}));
}

// ---- bucket sizes other than the default ----
//
// The bucket size is read once per process, so each of these runs in a
// fresh process (the child re-executes this test alone) and reports
// through its exit status.

bool Check(bool ok, const char* what) {
  // The parent sees only an exit status, so the failed condition is named on stderr. The value is
  // passed through for callers to combine.
  if (!ok) std::fprintf(stderr, "check failed: %s\n", what);
  return ok;
}

int HistoryAfter(int32_t bucket_size, const std::vector<int32_t>& stamps,
                 const std::vector<int32_t>& expected_stamps) {
  // The setting has to be in place before the second stamp, whose comparison fixes the size for
  // this process.
  telvar_test::ScopedController controller;
  controller->usageBucketSizeSec = bucket_size;
  TileUsageRecorderImpl recorder;
  std::unique_ptr<TileWithUsage> tile(telvar_test::NewTile(1, 2, 1, 1));
  bool ok = true;
  for (int32_t stamp : stamps) {
    // Check stands on the right of &=, so it runs for each stamp even after an earlier failure.
    ok &= Check(recorder.updateUsageRec(tile.get(), Record(stamp, 1)) == 0,
                "updateUsageRec result");
  }
  std::vector<int32_t> got;
  for (const TileUsageRecord& r : History(tile->usageList)) {
    got.push_back(r.timestamp);
  }
  ok &= Check(got == expected_stamps, "history stamps");
  return ok ? 0 : 1;
}

class UpdateUsageRecBucketSize : public testing::Test {
 protected:
  // The death test style must be chosen before the test body reaches its EXPECT_EXIT.
  void SetUp() override { telvar_test::UseFreshProcessDeathTests(); }
};

TEST_F(UpdateUsageRecBucketSize, SixtySecondBuckets) {
  // 60 / 60 and 119 / 60 are both 1, so 119 merges and the stamp 60 stays; 120 / 60 is 2 and opens
  // a new record at the head.
  EXPECT_EXIT(std::exit(HistoryAfter(60, {60, 119, 120}, {120, 60})),
              testing::ExitedWithCode(0), "");
}

int BucketSizeFixedAtFirstUse() {
  telvar_test::ScopedController controller;
  controller->usageBucketSizeSec = 3600;
  TileUsageRecorderImpl recorder;
  std::unique_ptr<TileWithUsage> tile(telvar_test::NewTile(1, 2, 1, 1));
  // The first record meets an empty history: nothing is compared, so the
  // setting is not read yet.
  recorder.updateUsageRec(tile.get(), Record(0, 1));
  controller->usageBucketSizeSec = 60;
  // 30 / 60 is 0, the bucket of stamp 0, so this merges and one record remains.
  recorder.updateUsageRec(tile.get(), Record(30, 1));  // first comparison
  controller->usageBucketSizeSec = 3600;
  // Under 3600 s this would merge; the kept 60 s puts it in bucket 3.
  TileUsageRecorderImpl other_recorder;
  // A second recorder shows that the size is shared across the process, not held per recorder: 200
  // / 60 is 3, so a second record appears.
  other_recorder.updateUsageRec(tile.get(), Record(200, 1));
  bool ok = Check(History(tile->usageList).size() == 2, "two records");
  return ok ? 0 : 1;
}

TEST_F(UpdateUsageRecBucketSize, ChangedSettingWaitsForANewProcess) {
  EXPECT_EXIT(std::exit(BucketSizeFixedAtFirstUse()),
              testing::ExitedWithCode(0), "");
}

int NonPositiveBucketCountsAsOneSecond(int32_t bucket_size) {
  telvar_test::ScopedController controller;
  controller->usageBucketSizeSec = bucket_size;
  TileUsageRecorderImpl recorder;
  std::unique_ptr<TileWithUsage> tile(telvar_test::NewTile(1, 2, 1, 1));
  // Must exist before the loop, since the error line is written at the first comparison, on the
  // second stamp.
  LogCapture log;
  for (int32_t stamp : {100, 100, 101, 102}) {
    recorder.updateUsageRec(tile.get(), Record(stamp, 1));
  }
  char warning[96];
  std::snprintf(warning, sizeof(warning),
                "usage bucket size %d is not positive, using 1 second",
                bucket_size);
  bool ok =
      Check(log.count(Error("TileUsage", warning)) == 1, "one error line") &&
      Check(log.atLevel(ostrel::kLogError).size() == 1,
            "no other error line") &&
      Check(log.contains(Verbose("TileUsage",
                                 "bucket size [1], bucket of the latest "
                                 "rec [101], bucket for this rec [102]")),
            "bucket line");
  // The two records at 100 merge into one with count 2. Stamps 101 and 102 each get a bucket of
  // their own, as buckets are one second wide.
  std::vector<TileUsageRecord> expected = {Record(102, 1), Record(101, 1),
                                           Record(100, 2)};
  ok &= Check(History(tile->usageList) == expected, "history");
  return ok ? 0 : 1;
}

TEST_F(UpdateUsageRecBucketSize, NonPositiveSizeCountsAsOneSecond) {
  // Each value needs its own child, because a process would keep the first one it read.
  for (int32_t bucket_size : {0, -60, INT32_MIN}) {
    SCOPED_TRACE(bucket_size);
    EXPECT_EXIT(std::exit(NonPositiveBucketCountsAsOneSecond(bucket_size)),
                testing::ExitedWithCode(0), "");
  }
}

}  // namespace
