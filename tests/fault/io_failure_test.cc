// Every file call an operation makes fails in turn (EIO, and ENOSPC for
// writes): the operation gives the result code of that call's site,
// nothing stored is lost (the old file stays byte-identical and loadable)
// and no new file is left behind.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <telvar/tile_file_imp.h>

#include "tests/fault/fault_fixture.h"
#include "usage/history_file_writer.h"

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
// call of that kind failed, for every n it reaches; `check(kind, n, result)`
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
        check(kind, n, result);
        if (testing::Test::HasFatalFailure()) return injected;
      }
    }
  }
  RecordFigure("io_points", injected);
  return injected;
}

// The failure codes of each call of each kind an operation makes, in call
// order; a kind missing here is not called.
using SiteCodes = std::map<Kind, std::vector<int>>;

// The code expected when the n-th call of `kind` fails; fails the test when
// the operation makes more calls of that kind than `codes` lists.
int CodeAt(const SiteCodes& codes, Kind kind, long n) {
  const auto found = codes.find(kind);
  const size_t calls = found == codes.end() ? 0 : found->second.size();
  EXPECT_LE(static_cast<size_t>(n), calls) << "unexpected call";
  return static_cast<size_t>(n) <= calls ? found->second[n - 1] : -1;
}

// How many failures SweepCalls injects for `codes`: each write twice.
long InjectionsFor(const SiteCodes& codes) {
  long injected = 0;
  for (const auto& [kind, calls] : codes) {
    injected +=
        static_cast<long>(calls.size()) * (kind == Kind::kWrite ? 2 : 1);
  }
  return injected;
}

// The history file helpers are used by the history tests only.
class IoFailure : public FaultTest {
 protected:
  // The old file: the first tile with three records.
  void SaveOld() {
    SetHistories(3, kNow);
    SaveHistory();
    old_ = telvar_test::ReadFileBytes(history_);
  }

  // After a failed save: the new histories unsaved, the old file as it
  // was and loadable, no new file left, and the next save works.
  void ExpectOldFileKept() {
    EXPECT_TRUE(recorder_->dirty);
    EXPECT_EQ(telvar_test::ReadFileBytes(history_), old_);
    EXPECT_TRUE(HistoryLoads(3, kNow));
    EXPECT_EQ(Leftovers({"history"}), Names{});
    EXPECT_EQ(recorder_->saveToFileIfDirty(history_.c_str()), 0);
    EXPECT_TRUE(HistoryLoads(2, kNow - 7));
  }

  Bytes old_;
  std::unique_ptr<telvar::TileUsageRecorderImpl> recorder_;
};

TEST_F(IoFailure, HistorySave) {
  const auto setup = [&] {
    SaveOld();
    SetHistories(2, kNow - 7);
    recorder_ = std::make_unique<telvar::TileUsageRecorderImpl>();
    recorder_->associateWithTileList(tiles_.list());
  };
  // The replacement opens the directory (when it cannot be read, it is
  // reached by path: 0), creates the new file and opens its stream (4). The
  // image goes out in one write, which fails before its first byte: the cut
  // falls in the digest field (5). The commit flushes (20), syncs the file
  // (20), closes it (20), renames it over the old one (20), then syncs the
  // directory: the new file is in place by then, and the save succeeds (0).
  const SiteCodes codes = {
      {Kind::kOpen, {0, 4, 4}}, {Kind::kWrite, {5, 20}}, {Kind::kSync, {20, 0}},
      {Kind::kClose, {20}},     {Kind::kRename, {20}},
  };
  const long injected = SweepCalls(
      setup, [&] { return recorder_->saveToFileIfDirty(history_.c_str()); },
      [&](Kind kind, long n, int result) {
        EXPECT_EQ(result, CodeAt(codes, kind, n));
        if (result == 0) {
          EXPECT_FALSE(recorder_->dirty);
          EXPECT_TRUE(HistoryLoads(2, kNow - 7));
          EXPECT_EQ(Leftovers({"history"}), Names{});
        } else {
          ExpectOldFileKept();
        }
      });
  EXPECT_EQ(injected, InjectionsFor(codes));
}

// A write of the image cut short after some bytes: the save gives the code
// of the field the cut falls into.
TEST_F(IoFailure, HistorySaveCutShort) {
  // The new file: count 2; the first entry with two records at 52 and 76,
  // the second entry at 100 without; 128 bytes.
  const struct {
    size_t written;
    int code;
  } cuts[] = {
      {0, 5},    {19, 5},   {20, 6},    {23, 6},    {24, 101},  {27, 101},
      {28, 102}, {36, 103}, {44, 104},  {48, 105},  {51, 105},  {52, 201},
      {56, 202}, {60, 203}, {64, 204},  {68, 205},  {72, 206},  {75, 206},
      {76, 201}, {99, 206}, {100, 101}, {104, 102}, {127, 105},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.written);
    SaveOld();
    SetHistories(2, kNow - 7);
    recorder_ = std::make_unique<telvar::TileUsageRecorderImpl>();
    recorder_->associateWithTileList(tiles_.list());
    int result;
    {
      ShortWriteScope cutting(1, cut.written);
      result = recorder_->saveToFileIfDirty(history_.c_str());
      EXPECT_TRUE(Fired());
    }
    EXPECT_EQ(result, cut.code);
    EXPECT_TRUE(log_.contains(telvar_test::Error(
        "TileUsage", "saveToFile failed " + std::to_string(cut.code))));
    log_.clear();
    ExpectOldFileKept();
  }
}

// A history file longer than the save's piece goes out in
// several writes, the digest field zero; then a seek back to it and the
// write of the digest. Each failure gives the code of its site and leaves
// the old file as it was.
class IoFailureLong : public IoFailure {
 protected:
  // The first piece ends with the last record that fits in it whole: the
  // second piece starts at a record's timestamp.
  static constexpr int kRecords = static_cast<int>(
      telvar::usage::HistoryFileWriter::kLargestPiece / 24 + 5000);

  void SetUpSave() {
    SaveOld();
    SetHistories(kRecords, kNow - 7);
    recorder_ = std::make_unique<telvar::TileUsageRecorderImpl>();
    recorder_->associateWithTileList(tiles_.list());
  }

  void ExpectSavedOrOldFileKept(int result) {
    if (result == 0) {
      EXPECT_FALSE(recorder_->dirty);
      EXPECT_TRUE(HistoryLoads(kRecords, kNow - 7));
    } else {
      EXPECT_TRUE(recorder_->dirty);
      EXPECT_EQ(telvar_test::ReadFileBytes(history_), old_);
    }
    EXPECT_EQ(Leftovers({"history"}), Names{});
  }
};

TEST_F(IoFailureLong, HistorySave) {
  // The first piece's write fails before its first byte, in the digest
  // field (5); the second's in a timestamp (201). Then the seek (12), the
  // digest's write (13) and the commit, as for a short file.
  const SiteCodes codes = {
      {Kind::kOpen, {0, 4, 4}}, {Kind::kWrite, {5, 201, 13, 20}},
      {Kind::kSeek, {12}},      {Kind::kSync, {20, 0}},
      {Kind::kClose, {20}},     {Kind::kRename, {20}},
  };
  const long injected =
      SweepCalls([&] { SetUpSave(); },
                 [&] { return recorder_->saveToFileIfDirty(history_.c_str()); },
                 [&](Kind kind, long n, int result) {
                   EXPECT_EQ(result, CodeAt(codes, kind, n));
                   ExpectSavedOrOldFileKept(result);
                 });
  EXPECT_EQ(injected, InjectionsFor(codes));
}

TEST_F(IoFailureLong, HistorySaveCutShort) {
  const struct {
    long write;  // which write is cut
    size_t written;
    int code;
  } cuts[] = {
      {1, 19, 5},  {1, 23, 6},  {1, 51, 105}, {1, 52, 201}, {1, 60, 203},
      {2, 0, 201}, {2, 4, 202}, {2, 23, 206}, {3, 0, 13},   {3, 19, 13},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(testing::Message() << cut.write << " " << cut.written);
    SetUpSave();
    int result;
    {
      ShortWriteScope cutting(cut.write, cut.written);
      result = recorder_->saveToFileIfDirty(history_.c_str());
      EXPECT_TRUE(Fired());
    }
    EXPECT_EQ(result, cut.code);
    ExpectSavedOrOldFileKept(result);
  }
}

// A failed read ends the load with the code of its site and the file,
// unreadable, is deleted; a file that cannot be opened is left alone.
TEST_F(IoFailure, HistoryLoad) {
  std::unique_ptr<telvar_test::TileList> fresh;
  const auto setup = [&] {
    SaveOld();
    fresh = std::make_unique<telvar_test::TileList>();
    fresh->Add(45.0, 7.0, 0.5, 0.5);
    fresh->Add(-33.5, 151.25, 0.125, 0.125);
    recorder_ = std::make_unique<telvar::TileUsageRecorderImpl>();
    recorder_->associateWithTileList(fresh->list());
    log_.clear();
  };
  // The file is opened (a failure is a missing file: -1 here) and read in
  // two pieces: the stored digest (4), then the rest, whose failed read
  // ends the file early, so that the digest of what came disagrees with
  // the stored one (6), as for a file cut short. The rest is sized from
  // the stream's position; without it (a failed ftell) the block grows as
  // it is read and the load completes (0). The close fails with 10.
  const SiteCodes codes = {
      {Kind::kOpen, {-1}},
      {Kind::kRead, {4, 6}},
      {Kind::kSeek, {0}},
      {Kind::kClose, {10}},
  };
  const long injected = SweepCalls(
      setup, [&] { return recorder_->loadFromFile(history_.c_str()); },
      [&](Kind kind, long n, int result) {
        EXPECT_EQ(result, 0);
        const int code = CodeAt(codes, kind, n);
        const auto& first = (*fresh)[0]->usageList;
        if (code == -1) {
          EXPECT_TRUE(log_.contains(telvar_test::Verbose(
              "TileUsage",
              "loadFromFile [" + history_ + "] failed, but error ignored")));
          EXPECT_TRUE(recorder_->dirty);
          EXPECT_EQ(first, nullptr);
          EXPECT_EQ(telvar_test::ReadFileBytes(history_), old_);
        } else if (code == 0) {
          EXPECT_FALSE(recorder_->dirty);
          EXPECT_EQ(telvar_test::History(first), HistoryOf(3, kNow));
          EXPECT_EQ(telvar_test::ReadFileBytes(history_), old_);
        } else {
          EXPECT_TRUE(log_.contains(telvar_test::Error(
              "TileUsage", "loadFromFile failed " + std::to_string(code))));
          EXPECT_TRUE(recorder_->dirty);
          // Only a close failure comes after the histories were attached.
          EXPECT_EQ(first == nullptr, code != 10);
          EXPECT_FALSE(telvar_test::FileExists(history_));
        }
        EXPECT_EQ(Leftovers({"history"}), Names{});
      });
  EXPECT_EQ(injected, InjectionsFor(codes));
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
      [&](Kind, long, int) {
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
      [&](Kind, long, int result) {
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
      [&](Kind kind, long, int result) {
        EXPECT_TRUE(allowed[static_cast<int>(kind) - 1].count(result))
            << result;
        seen.insert(result);
        EXPECT_EQ(tile->writeCsv(csv.c_str()), 0);
      });
  EXPECT_GE(injected, 5);
  EXPECT_TRUE(seen.count(102));  // the close among them
}

// The open reads the copyright digits and seeks to the end for the size;
// any failure there fails the open (2). With the digest check the body is
// then read once, from the copyright prefix end on: a failed read ends the
// file there, before the IV block (10). Without it each step reads its own
// part: the fixed fields (a failed read leaves none of them: 10), the
// header (20), the MAC section (27), after a seek to each place (4, 25).
TEST_F(IoFailure, TileLoad) {
  PutTile();
  struct Case {
    bool verifyDigest;
    SiteCodes codes;
  };
  const Case cases[] = {
      {true,
       {{Kind::kOpen, {2}}, {Kind::kRead, {2, 10}}, {Kind::kSeek, {2, 2}}}},
      {false,
       {{Kind::kOpen, {2}},
        {Kind::kRead, {2, 10, 20, 27}},
        {Kind::kSeek, {2, 2, 4, 25}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verifyDigest ? "with digest" : "without digest");
    std::unique_ptr<TileFileImp> tile;
    const long injected = SweepCalls(
        [&] {
          tile = std::make_unique<TileFileImp>();
          tile->setFileNameDup(tile_.c_str());
        },
        [&] { return tile->loadHeaderAndIndex(c.verifyDigest); },
        [&](Kind kind, long n, int result) {
          EXPECT_EQ(result, CodeAt(c.codes, kind, n));
          EXPECT_FALSE(tile->loaded);
          tile->closeFileHandle();
          EXPECT_EQ(tile->loadHeaderAndIndex(c.verifyDigest), 0);
        });
    EXPECT_EQ(injected, InjectionsFor(c.codes));
  }
}

}  // namespace
}  // namespace fault
