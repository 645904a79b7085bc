// Runs of the tool that load, change and save one file whole take turns:
// two locate --usage runs on one history keep every visit, concurrent trace
// deletes keep every delete, a run that cannot get its turn gives up with a
// clear error. A damaged history is refused unless --replace-damaged.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <telvar/partial_tile.h>

#include "gtest/gtest.h"
#include "partial_tile/trace_record.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/cli/tool_runner.h"
#include "tools/cli/usage_history_decoder.h"

namespace {

using telvar::cli::DecodeHistory;
using telvar::cli::ShownHistory;
using telvar::cli::ShownTile;
using telvar::partial_tile::kTraceRecordEncodedLength;
using telvar_test::Bytes;
using telvar_test::ReadFileBytes;
using telvar_test::RunTool;
using telvar_test::StartTool;
using telvar_test::TempDir;
using telvar_test::ToolRun;
using telvar_test::WaitTool;
using telvar_test::WriteFileBytes;

// Each located scan counts as one visit, so a complete run adds 4000 to a history. The size also
// makes a run long enough for two of them to overlap.
constexpr int kScans = 4000;
const char* const kMacs[] = {"02:1a:00:01:5c:10", "02:1a:00:02:5c:20",
                             "02:1a:00:03:5c:30"};

bool WriteText(const std::string& path, const std::string& text) {
  return WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

// The visits a history file holds, or -1 when it does not decode.
int64_t VisitsIn(const std::string& path) {
  // DecodeHistory returns an error text that is empty on success. Answering -1 keeps an
  // undecodable file apart from a valid history without visits, so the comparisons in the tests
  // fail clearly.
  ShownHistory shown;
  if (!DecodeHistory(ReadFileBytes(path), &shown).empty()) return -1;
  int64_t visits = 0;
  for (const ShownTile& tile : shown.tiles) visits += tile.totals.visit;
  return visits;
}

// Prepares one tile holding three APs and a scan file that sees all of them in each scan. Each
// test then starts `locate` on these with a history of its own, and judges the outcome by the
// number of visits or by the exact bytes of the file.
class HistoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteText(Path("aps.csv"),
                          "mac,lat,lon,mar_m,hepe_m,reliability\n"
                          "02:1a:00:01:5c:10,45.001,7.001,50,10,5\n"
                          "02:1a:00:02:5c:20,45.002,7.003,80,12,9\n"
                          "02:1a:00:03:5c:30,45.003,7.002,80,12,9\n"));
    std::string scans = "scan_id,mac,rssi\n";
    for (int i = 0; i < kScans; ++i) {
      // Three rows share a scan id and make up one scan: 12000 rows, but 4000 visits.
      for (const char* mac : kMacs) {
        scans += "s" + std::to_string(i) + "," + mac + ",-60\n";
      }
    }
    ASSERT_TRUE(WriteText(Path("scans.csv"), scans));
    ASSERT_EQ(mkdir(Path("tiles").c_str(), 0755), 0);
    // The tile runs from 45 to 45.01 and from 7 to 7.01, which covers all three APs. It is built
    // into a folder because `locate --tiles` takes a folder.
    const ToolRun built =
        RunTool({"build", "--aps", Path("aps.csv"), "--origin", "45,7",
                 "--step", "0.01,0.01", "-o", Path("tiles/t.tile")});
    ASSERT_EQ(built.exit_status, 0) << built.err;
  }

  std::string Path(const std::string& name) const { return dir_.file(name); }

  // The history option comes last with its value, so a test can append further options to the
  // list.
  std::vector<std::string> Locate(const std::string& history) const {
    return {"locate",          "--tiles", Path("tiles"),
            Path("scans.csv"), "--usage", history};
  }

  TempDir dir_;
};

TEST_F(HistoryLockTest, TwoLocateRunsAtOnceKeepEveryVisit) {
  constexpr int kRounds = 8;
  const std::string history = Path("usage.bin");
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Both processes are started before either is waited for; waiting for the first at once would
    // turn the race into two runs in sequence.
    const int first = StartTool(Locate(history));
    const int second = StartTool(Locate(history));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    failed += WaitTool(first) != 0;
    failed += WaitTool(second) != 0;
  }
  EXPECT_EQ(failed, 0);
  // The history is not reset between rounds, so it must reach 2 * 8 * 4000 = 64000. If one run
  // saved over another's result, 4000 visits would be missing.
  EXPECT_EQ(VisitsIn(history), int64_t{2} * kRounds * kScans);
}

TEST_F(HistoryLockTest, RunThatCannotGetItsTurnGivesUpAndChangesNothing) {
  const std::string history = Path("usage.bin");
  // This run creates the history to protect and leaves the lock file beside it. The open below has
  // no O_CREAT and depends on that file.
  ASSERT_EQ(RunTool(Locate(history)).exit_status, 0);
  const Bytes before = ReadFileBytes(history);
  const int held = open((history + ".lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // The test plays the other run: an exclusive flock on this descriptor keeps the tool's own
  // attempt waiting until `--wait` runs out after 0.2 seconds.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::vector<std::string> args = Locate(history);
  args.insert(args.end(), {"--wait", "0.2"});
  const ToolRun run = RunTool(args);
  // Closing lets the lock go, which may happen only after RunTool has returned; earlier, the tool
  // could get its turn and succeed.
  close(held);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("another run holds"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes(history), before);
}

TEST_F(HistoryLockTest, DamagedHistoryIsRefusedOrKeptAsDamaged) {
  const std::string history = Path("usage.bin");
  ASSERT_EQ(RunTool(Locate(history)).exit_status, 0);
  Bytes damaged = ReadFileBytes(history);
  // One flipped bit in the last byte: the file keeps its length and most of its content, and must
  // still be recognised as damaged.
  damaged.back() ^= 0x10;
  ASSERT_TRUE(WriteFileBytes(history, damaged));

  ToolRun run = RunTool(Locate(history));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--replace-damaged"), std::string::npos) << run.err;
  // A refusal must leave the damaged bytes alone, since they may be all that is left of the
  // history.
  EXPECT_EQ(ReadFileBytes(history), damaged);

  std::vector<std::string> args = Locate(history);
  args.push_back("--replace-damaged");
  run = RunTool(args);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // With the option the old bytes move to a file beside the history, and a new history starts from
  // nothing: it holds 4000 visits of this run, not 8000.
  EXPECT_EQ(ReadFileBytes(history + ".damaged"), damaged);
  EXPECT_EQ(VisitsIn(history), kScans);
}

// Three deletes of different tiles at once, each a rewrite of the whole
// trace: none undoes another.
TEST(TraceLock, ConcurrentDeletesAreAllKept) {
  constexpr int kRecords = 20000;
  constexpr int kRounds = 5;
  // Whole numbers, which float and std::to_string both reproduce exactly, so the coordinates on
  // the command line match the stored ones. They lie far from the remaining tiles, whose latitudes
  // start at 40.
  const float kDeleted[][2] = {{10.0f, 20.0f}, {11.0f, 21.0f}, {12.0f, 22.0f}};
  TempDir dir;
  const std::string trace = dir.file("trace.dat");
  const uint64_t now_ms = static_cast<uint64_t>(time(nullptr)) * 1000;
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The trace is written anew in each round, so a loss in one round cannot carry over into the
    // next.
    Bytes bytes(kRecords * kTraceRecordEncodedLength);
    for (int i = 0; i < kRecords; ++i) {
      // The tiles to delete among many that stay, all unexpired.
      t_partial_tile_info_struct record = {
          40.0f + 0.01f * (i % 1000), 5.0f + 0.01f * (i / 1000), now_ms, 24, 0};
      // Of each thousand records the first three belong to the tiles to delete: i = 2001 gets 11,
      // 21, while i = 2003 stays at 40.03, 5.02. Each delete thus has 20 records to remove, spread
      // over the whole file.
      if (i % 1000 < 3) {
        record.lat_deg = kDeleted[i % 1000][0];
        record.lon_deg = kDeleted[i % 1000][1];
      }
      telvar::partial_tile::EncodeTraceRecord(
          record, bytes.data() + i * kTraceRecordEncodedLength);
    }
    ASSERT_TRUE(WriteFileBytes(trace, bytes));
    // All three deletes are running before the first is waited for, so their load and save steps
    // compete.
    std::vector<int> runs;
    for (const auto& tile : kDeleted) {
      runs.push_back(StartTool({"trace", "delete", std::to_string(tile[0]),
                                std::to_string(tile[1]), "--file", trace}));
    }
    for (int pid : runs) EXPECT_EQ(WaitTool(pid), 0);
    const Bytes left = ReadFileBytes(trace);
    const size_t kept = left.size() / kTraceRecordEncodedLength;
    // Expected are 20000 - 60 = 19940 records. If one delete were undone by another, its 20
    // records would be back and the count 19960. Rounds are counted instead of stopping at the
    // first, so the message shows how often it happens.
    if (kept != static_cast<size_t>(kRecords - 3 * kRecords / 1000)) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
}

}  // namespace
