// A process killed at a random moment while it replaces a file over and
// over leaves the old or the new version, complete, and at most one new
// file that the next replacement removes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "tests/fault/fault_fixture.h"

namespace fault {
namespace {

constexpr int kKills = 100;

// Forks a child that runs `work` until killed, kills it after a random
// wait of up to 3 ms, and calls `check` on what it left; kKills times.
template <typename Work, typename Check>
void KillRepeatedly(Work work, Check check) {
  std::mt19937 random(20240613);
  std::uniform_int_distribution<int> wait_us(0, 3000);
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    SCOPED_TRACE(kill_number);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) work(i);
    }
    usleep(static_cast<useconds_t>(wait_us(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    check();
    if (testing::Test::HasFatalFailure()) return;
  }
  RecordFigure("kills", kKills);
}

using CrashSafety = FaultTest;

TEST_F(CrashSafety, HistorySave) {
  // Two versions, saved alternately by the child.
  SetHistories(2, kNow);
  SaveHistory();
  const Bytes two = telvar_test::ReadFileBytes(history_);
  SetHistories(3, kNow - 1);
  SaveHistory();
  const Bytes three = telvar_test::ReadFileBytes(history_);
  ASSERT_NE(two, three);

  KillRepeatedly(
      [&](int i) {
        if (i % 2 == 0) {
          SetHistories(2, kNow);
        } else {
          SetHistories(3, kNow - 1);
        }
        telvar::TileUsageRecorderImpl recorder;
        recorder.associateWithTileList(tiles_.list());
        recorder.saveToFileIfDirty(history_.c_str());
        log_.clear();
      },
      [&] {
        const Bytes now = telvar_test::ReadFileBytes(history_);
        ASSERT_TRUE(now == two || now == three);
        ASSERT_TRUE(now == two ? HistoryLoads(2, kNow)
                               : HistoryLoads(3, kNow - 1));
        ASSERT_LE(Leftovers({"history"}).size(), 1u);
      });
  SaveHistory();
  EXPECT_EQ(Leftovers({"history"}), Names{});
}

TEST_F(CrashSafety, TraceRewrite) {
  const Bytes base = TraceImage({10, 20, 30});
  const Bytes appended = TraceImage({10, 20, 30, 40});
  ASSERT_TRUE(telvar_test::WriteFileBytes(trace_, base));
  t_partial_tile_info_struct record = TraceRecord(40);

  KillRepeatedly(
      [&](int i) {
        // A child killed between the two steps left the record in.
        if (i == 0) PartialTileEntryDelete(40, 7);
        PartialTileFileAppend(&record);
        PartialTileEntryDelete(40, 7);
        log_.clear();
      },
      [&] {
        Bytes now = telvar_test::ReadFileBytes(trace_);
        // An append cut short leaves a fragment that readers skip.
        now.resize(now.size() / 24 * 24);
        ASSERT_TRUE(now == base || now == appended);
        ASSERT_LE(Leftovers({"trace"}).size(), 1u);
      });
  PartialTileEntryDelete(40, 7);
  EXPECT_EQ(telvar_test::ReadFileBytes(trace_), base);
  EXPECT_EQ(Leftovers({"trace"}), Names{});
}

}  // namespace
}  // namespace fault
