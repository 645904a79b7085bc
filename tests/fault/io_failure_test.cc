// Every file call an operation makes fails in turn (EIO, and ENOSPC for
// writes): the operation gives the result code of that call's site,
// nothing stored is lost (the old file stays byte-identical and loadable)
// and no new file is left behind.

#include <set>
#include <string>
#include <vector>

#include <telvar/tile_file_imp.h>

#include "tests/fault/fault_fixture.h"

namespace fault {
namespace {

using telvar::TileFileImp;

const Kind kKinds[] = {Kind::kOpen, Kind::kRead,   Kind::kWrite, Kind::kSeek,
                       Kind::kSync, Kind::kRename, Kind::kClose};

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kOpen:
      return "open";
    case Kind::kRead:
      return "read";
    case Kind::kWrite:
      return "write";
    case Kind::kSeek:
      return "seek";
    case Kind::kSync:
      return "fsync";
    case Kind::kRename:
      return "rename";
    case Kind::kClose:
      return "close";
    default:
      return "?";
  }
}

// For each kind of call and each error, runs `operation` with its n-th
// call of that kind failed, for every n it reaches; `check(kind, result)`
// judges each outcome. Returns the number of failures injected.
template <typename Setup, typename Operation, typename Check>
long SweepCalls(Setup setup, Operation operation, Check check) {
  long injected = 0;
  for (Kind kind : kKinds) {
    for (int error : {EIO, ENOSPC}) {
      if (error == ENOSPC && kind != Kind::kWrite) continue;
      setup();
      const long count = CountCalls(kind, operation);
      for (long n = 1; n <= count; ++n) {
        SCOPED_TRACE(testing::Message() << Name(kind) << " " << n << " of "
                                        << count << " errno " << error);
        setup();
        int result;
        {
          Scope failing(kind, n, error);
          result = operation();
        }
        ++injected;
        check(kind, result);
        if (testing::Test::HasFatalFailure()) return injected;
      }
    }
  }
  return injected;
}

using IoFailure = FaultTest;

TEST_F(IoFailure, HistorySave) {
  std::unique_ptr<telvar::TileUsageRecorderImpl> recorder;
  Bytes before;
  const auto setup = [&] {
    SetHistories(3, kNow);
    SaveHistory();
    before = telvar_test::ReadFileBytes(history_);
    SetHistories(2, kNow - 7);
    recorder = std::make_unique<telvar::TileUsageRecorderImpl>();
    recorder->associateWithTileList(tiles_.list());
  };
  // The codes of the writes in their order: zero digest, tile count, the
  // two entries (first with two records), the digest. Each descriptor and
  // each record is written as one image and fails with its first field's
  // code.
  std::vector<int> write_codes = {5, 6, 101, 201, 201, 101, 13};
  int writes_seen = 0;
  // A failed read while the digest is computed leaves the stream's error
  // set, which fails the commit (20): no file with a wrong digest.
  const std::set<int> allowed[] = {
      /*open*/ {0, 4},   /*read*/ {20},   /*write*/ {},
      /*seek*/ {10, 12},
      /*fsync*/ {0, 20}, /*rename*/ {20}, /*close*/ {20}};
  const long injected = SweepCalls(
      setup, [&] { return recorder->saveToFileIfDirty(history_.c_str()); },
      [&](Kind kind, int result) {
        if (kind == Kind::kWrite) {
          // Each write of a field has its code; the flush of the commit 20.
          const size_t n =
              static_cast<size_t>(writes_seen++ % (write_codes.size() + 1));
          EXPECT_EQ(result, n < write_codes.size() ? write_codes[n] : 20);
        } else {
          EXPECT_TRUE(allowed[static_cast<int>(kind) - 1].count(result))
              << result;
        }
        if (result == 0) {
          EXPECT_TRUE(HistoryLoads(2, kNow - 7));
        } else {
          EXPECT_TRUE(recorder->dirty);
          EXPECT_EQ(telvar_test::ReadFileBytes(history_), before);
          EXPECT_TRUE(HistoryLoads(3, kNow));
        }
        EXPECT_EQ(Leftovers({"history"}), Names{});
      });
  // Every write above, its commit's flush, and the opens, reads, seeks,
  // fsyncs, renames and closes around them.
  EXPECT_GE(injected, static_cast<long>(write_codes.size()) + 20);
}

// A failed read or seek ends the load with its code, and the file, read
// incompletely, is deleted; a file that cannot be opened is left alone.
TEST_F(IoFailure, HistoryLoad) {
  std::unique_ptr<telvar_test::TileList> fresh;
  std::unique_ptr<telvar::TileUsageRecorderImpl> recorder;
  Bytes saved;
  const auto setup = [&] {
    SetHistories(3, kNow);
    SaveHistory();
    saved = telvar_test::ReadFileBytes(history_);
    fresh = std::make_unique<telvar_test::TileList>();
    fresh->Add(45.0, 7.0, 0.5, 0.5);
    fresh->Add(-33.5, 151.25, 0.125, 0.125);
    recorder = std::make_unique<telvar::TileUsageRecorderImpl>();
    recorder->associateWithTileList(fresh->list());
    log_.clear();
  };
  SweepCalls(
      setup, [&] { return recorder->loadFromFile(history_.c_str()); },
      [&](Kind kind, int result) {
        EXPECT_EQ(result, 0);
        if (kind == Kind::kOpen) {
          EXPECT_EQ(telvar_test::ReadFileBytes(history_), saved);
          EXPECT_TRUE(recorder->dirty);
        } else if (kind == Kind::kClose) {
          EXPECT_TRUE(log_.contains(
              telvar_test::Error("TileUsage", "loadFromFile failed 10")));
        } else {
          EXPECT_TRUE(recorder->dirty);
          EXPECT_FALSE(telvar_test::FileExists(history_));
        }
        EXPECT_EQ(Leftovers({"history"}), Names{});
      });
}

TEST_F(IoFailure, TraceAppend) {
  const Bytes before = TraceImage({10, 20});
  const Bytes after = TraceImage({10, 20, 30});
  t_partial_tile_info_struct record = TraceRecord(30);
  const long injected = SweepCalls(
      [&] { ASSERT_TRUE(telvar_test::WriteFileBytes(trace_, before)); },
      [&] {
        PartialTileFileAppend(&record);
        return 0;
      },
      [&](Kind, int) {
        const Bytes now = telvar_test::ReadFileBytes(trace_);
        EXPECT_TRUE(now == before || now == after);
      });
  EXPECT_GE(injected, 4);
}

TEST_F(IoFailure, TraceRewrite) {
  const Bytes before = TraceImage({10, 20, 30});
  const Bytes after = TraceImage({10, 30});
  const long injected = SweepCalls(
      [&] { ASSERT_TRUE(telvar_test::WriteFileBytes(trace_, before)); },
      [&] { return PartialTileEntryDelete(20, 7); },
      [&](Kind, int result) {
        EXPECT_EQ(result, 0);
        const Bytes now = telvar_test::ReadFileBytes(trace_);
        EXPECT_TRUE(now == before || now == after);
        EXPECT_EQ(Leftovers({"trace"}), Names{});
        PartialTileEntryDelete(20, 7);
        EXPECT_EQ(telvar_test::ReadFileBytes(trace_), after);
      });
  EXPECT_GE(injected, 8);
}

TEST_F(IoFailure, CsvDump) {
  PutTile();
  const std::string csv = dir_.file("dump.csv");
  std::unique_ptr<TileFileImp> tile;
  const auto setup = [&] {
    tile = std::make_unique<TileFileImp>();
    tile->setFileNameDup(tile_.c_str());
    ASSERT_EQ(tile->loadHeaderAndIndex(true), 0);
  };
  const std::set<int> allowed[] = {
      /*open*/ {5}, /*read*/ {101}, /*write*/ {6, 102}, /*seek*/ {101},
      /*fsync*/ {}, /*rename*/ {},  /*close*/ {102}};
  std::set<int> seen;
  const long injected = SweepCalls(
      setup, [&] { return tile->writeCsv(csv.c_str()); },
      [&](Kind kind, int result) {
        EXPECT_TRUE(allowed[static_cast<int>(kind) - 1].count(result))
            << result;
        seen.insert(result);
        EXPECT_EQ(tile->writeCsv(csv.c_str()), 0);
      });
  EXPECT_GE(injected, 5);
  EXPECT_TRUE(seen.count(102));  // the close among them
}

TEST_F(IoFailure, TileLoad) {
  PutTile();
  std::unique_ptr<TileFileImp> tile;
  const std::set<int> allowed[] = {/*open*/ {2},
                                   /*read*/ {2, 10, 11, 12, 13, 15, 17, 20, 27},
                                   /*write*/ {},
                                   /*seek*/ {2, 3, 4, 25},
                                   /*fsync*/ {},
                                   /*rename*/ {},
                                   /*close*/ {}};
  const long injected = SweepCalls(
      [&] {
        tile = std::make_unique<TileFileImp>();
        tile->setFileNameDup(tile_.c_str());
      },
      [&] { return tile->loadHeaderAndIndex(true); },
      [&](Kind kind, int result) {
        EXPECT_TRUE(allowed[static_cast<int>(kind) - 1].count(result))
            << result;
        EXPECT_FALSE(tile->loaded);
        tile->closeFileHandle();
        EXPECT_EQ(tile->loadHeaderAndIndex(true), 0);
      });
  EXPECT_GE(injected, 8);
}

}  // namespace
}  // namespace fault
