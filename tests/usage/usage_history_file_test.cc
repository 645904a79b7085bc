/*
 * Checks how a recorder saves per-tile usage histories and loads them back, down to the exact
 * bytes and log lines. HistoryImage builds the expected or deliberately broken images without the
 * recorder's help: a 20-byte SHA-1 digest, a tile count, then one entry per tile followed by its
 * records. The fixture supplies a set clock, an age limit and a directory, and its Save and Load
 * each use a new recorder, so histories pass from one to the other through the file. A load
 * returns 0 here even when it refuses a file, so outcomes are read from the dirty flag, the log,
 * the tiles' histories and whether the file is still there.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/usage/usage_test_support.h"
#include "usage/history_file_writer.h"
#include "usage/tile_usage_recorder_impl.h"

namespace {

using telvar::TileDescriptor;
using telvar::TileUsageRecord;
using telvar::TileUsageRecorderImpl;
using telvar::TileWithUsage;
using telvar_test::Bytes;
using telvar_test::Debug;
using telvar_test::DirectoryEntries;
using telvar_test::DumpLine;
using telvar_test::Error;
using telvar_test::FileExists;
using telvar_test::History;
using telvar_test::Info;
using telvar_test::LogCapture;
using telvar_test::LogLine;
using telvar_test::ReadFileBytes;
using telvar_test::Record;
using telvar_test::SetHistory;
using telvar_test::TileList;
using telvar_test::Verbose;
using telvar_test::WriteFileBytes;

// The fixture's clock starts here, and record ages in the tests are written as offsets from it. It
// must stay below INT32_MAX, because the cut-off test relies on an age limit of INT32_MAX reaching
// back past time zero.
constexpr int32_t kNow = 1700000000;
constexpr int32_t kDay = 86400;
using Records = std::vector<TileUsageRecord>;

// A usage history file image, built field by field, independently of the
// recorder's writer: every value little-endian.
class HistoryImage {
 public:
  // Goes through an unsigned value so that shifting a negative number is well defined. The low
  // byte goes out first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
  HistoryImage& Int32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) body_.push_back((u >> (8 * i)) & 0xFF);
    return *this;
  }
  HistoryImage& Float(float v) {
    // Copies the bit pattern instead of converting the number, so the image holds the exact IEEE
    // single, and Int32 then fixes the byte order.
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    return Int32(bits);
  }
  HistoryImage& Double(double v) {
    // Works as Float does, over eight bytes. 45.0 has the bits 0x4046800000000000, so it is
    // appended as five zero bytes, then 80 46 40... in ascending significance.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) body_.push_back((bits >> (8 * i)) & 0xFF);
    return *this;
  }
  HistoryImage& Entry(int32_t count, double lat, double lon, float lat_step,
                      float lon_step) {
    // Appends 4 + 8 + 8 + 4 + 4 = 28 bytes. The count is written as given and is not checked
    // against the Rec calls that follow, which lets a test promise two records and supply one.
    return Int32(count).Double(lat).Double(lon).Float(lat_step).Float(lon_step);
  }
  HistoryImage& Rec(const TileUsageRecord& r) {
    // Appends six 32-bit fields, 24 bytes in all. The order is the file's order, and the codes 201
    // to 206 expected for cut records follow it.
    return Int32(r.timestamp)
        .Int32(r.visitCount)
        .Int32(r.adjacentCount)
        .Int32(r.hitCount)
        .Int32(r.unconfirmedHitCount)
        .Int32(r.outlierCount);
  }
  // The body cut to its first n bytes.
  HistoryImage& CutTo(size_t n) {
    // Has to come before Sealed, so that the digest is taken over the shortened body. A cut image
    // then passes the digest check and fails later, while its fields are being read.
    body_.resize(n);
    return *this;
  }
  // The digest of the body followed by the body.
  Bytes Sealed() const {
    // The digest covers the body alone and not itself, so the body starts at offset 20. Builds a
    // new buffer and leaves the image as it was.
    Bytes file(SHA_DIGEST_LENGTH);
    SHA1(body_.data(), body_.size(), file.data());
    file.insert(file.end(), body_.begin(), body_.end());
    return file;
  }

 private:
  Bytes body_;
};

// Fixture for the tests below. The clock, the controller settings and the directory are scoped
// members, so each test gets its own set and may change the age limit freely. It holds no
// recorder: a test makes its own, or goes through Save and Load.
class UsageHistoryFile : public testing::Test {
 protected:
  UsageHistoryFile() : path_(dir_.file("usage_history.dat")) {
    // Thirty days keeps the records that most tests date at kNow or one day before. Tests about
    // age, or with records dated near zero, replace the limit before they save or load.
    controller_->usageRecordMaxAgeSec = 30 * kDay;
  }

  // Saves `tiles` with a recorder of its own; expects success.
  void Save(TileList& tiles) {
    TileUsageRecorderImpl recorder;
    // Nothing here sets the dirty flag: the save counts on a recorder being dirty once it is
    // associated with a list. If that changed, the save would be skipped, still return 0, and
    // leave no file for the rest of the test.
    recorder.associateWithTileList(tiles.list());
    ASSERT_EQ(recorder.saveToFileIfDirty(path_.c_str()), 0);
    ASSERT_FALSE(recorder.dirty);
  }

  // Loads into `tiles` with a recorder of its own, which is left dirty
  // unless the load completes.
  void Load(TileList& tiles, bool* dirty_after = nullptr) {
    TileUsageRecorderImpl recorder;
    recorder.associateWithTileList(tiles.list());
    // A return of 0 does not show that the histories were loaded, since damaged files give 0 as
    // well. A test that needs to know passes dirty_after or looks at the log.
    EXPECT_EQ(recorder.loadFromFile(path_.c_str()), 0);
    if (dirty_after != nullptr) *dirty_after = recorder.dirty;
  }

  telvar_test::ScopedUtc utc_;
  telvar_test::ScopedController controller_;
  telvar_test::ScopedClock clock_{kNow};
  // Members are initialised in the order they are declared, and path_ is built from dir_, so dir_
  // has to stay ahead of it.
  telvar_test::TempDir dir_;
  std::string path_;
};

// ---- saving ----

TEST_F(UsageHistoryFile, SavedFileHasTheDocumentedLayout) {
  controller_->usageRecordMaxAgeSec = INT32_MAX;  // nothing is too old
  TileList tiles;
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.25);
  tiles.Add(-33.5, 151.25, 0.125, 0.1);  // no history
  // The timestamp has four different bytes, so a swapped byte order cannot go unnoticed, and the
  // count of -1 checks that negative values survive.
  SetHistory(a, {Record(0x01020304, 1, 2, 3, 4, 5), Record(7, -1)});

  TileUsageRecorderImpl recorder;
  recorder.associateWithTileList(tiles.list());
  LogCapture log;
  EXPECT_EQ(recorder.saveToFileIfDirty(path_.c_str()), 0);
  EXPECT_FALSE(recorder.dirty);

  Bytes expected = HistoryImage()
                       .Int32(2)
                       .Entry(2, 45.0, 7.0, 0.5f, 0.25f)
                       .Rec(Record(0x01020304, 1, 2, 3, 4, 5))
                       .Rec(Record(7, -1))
                       .Entry(0, -33.5, 151.25, 0.125f, 0.1f)
                       .Sealed();
  Bytes file = ReadFileBytes(path_);
  EXPECT_EQ(file, expected);
  // 24 bytes of digest and tile count, 28 + 48 for the first tile with its two records, and 28 for
  // the tile without history: 128 in all. A tile with no history still gets an entry, with a
  // record count of 0.
  ASSERT_EQ(file.size(), 24u + 28 + 2 * 24 + 28);
  // Byte order, spelled out: tile count 2, then 45.0 as a double.
  EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 24),
            (Bytes{0x02, 0x00, 0x00, 0x00}));
  // Offset 28 is 20 for the digest, 4 for the tile count and 4 for the entry's record count. The
  // first record starts at 24 + 28 = 52, where its timestamp is checked next.
  EXPECT_EQ(Bytes(file.begin() + 28, file.begin() + 36),
            (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x46, 0x40}));
  EXPECT_EQ(Bytes(file.begin() + 52, file.begin() + 56),
            (Bytes{0x04, 0x03, 0x02, 0x01}));
  // The directory holds the finished file and nothing else, so whatever the save wrote on the way
  // has been renamed or removed.
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            std::vector<std::string>{"usage_history.dat"});

  std::string saving = "saving file [" + path_ + "]";
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                Debug("TileUsage", saving),
                Verbose("TileUsage", "writing 2 tiles"),
                Verbose("TileUsage",
                        "saving tile around (45.0000, 7.0000) with 2 rec"),
                DumpLine(Record(0x01020304, 1, 2, 3, 4, 5)),
                DumpLine(Record(7, -1)),
                Verbose("TileUsage",
                        "saving tile around (-33.5000, 151.2500) with 0 rec"),
            }));
}

// The three bytes on disk are no valid history, so any write or delete would show. Skipping counts
// as success and returns 0.
TEST_F(UsageHistoryFile, SaveSkipsWhenNotDirty) {
  ASSERT_TRUE(WriteFileBytes(path_, Bytes{1, 2, 3}));
  TileList tiles;
  tiles.Add(45.0, 7.0, 0.5, 0.5);
  TileUsageRecorderImpl recorder;
  recorder.associateWithTileList(tiles.list());
  recorder.dirty = false;
  LogCapture log;
  EXPECT_EQ(recorder.saveToFileIfDirty(path_.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(path_), (Bytes{1, 2, 3}));
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{Verbose(
                             "TileUsage", "skipping file [" + path_ + "]")}));
}

// A load refuses a tile count of 0 with code 9, so an empty list must leave no file at all instead
// of one with no entries. The save counts as done and clears the dirty flag.
TEST_F(UsageHistoryFile, SaveWithEmptyTileListDeletesTheFile) {
  ASSERT_TRUE(WriteFileBytes(path_, Bytes{1, 2, 3}));
  TileList tiles;
  TileUsageRecorderImpl recorder;
  recorder.associateWithTileList(tiles.list());
  EXPECT_EQ(recorder.saveToFileIfDirty(path_.c_str()), 0);
  EXPECT_FALSE(FileExists(path_));
  EXPECT_TRUE(DirectoryEntries(dir_.path()).empty());
  EXPECT_FALSE(recorder.dirty);
}

// Each refusal has its own code: 2 for a null path, 3 for no tile list, 4 for a directory that
// does not exist. The flag must stay set after a refusal, or the next save would be skipped and
// the histories lost.
TEST_F(UsageHistoryFile, SaveRefusesMissingPathOrTileListOrDirectory) {
  TileList tiles;
  tiles.Add(45.0, 7.0, 0.5, 0.5);
  std::string unreachable = dir_.file("no_such_dir/usage.dat");
  struct Case {
    bool associate;
    const char* path;
    int code;
  } cases[] = {
      {true, nullptr, 2},
      {false, path_.c_str(), 3},
      {true, unreachable.c_str(), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TileUsageRecorderImpl recorder;
    if (c.associate) recorder.associateWithTileList(tiles.list());
    // Set by hand because one case never associates a list. A recorder that is not dirty would
    // skip the save and return 0 before reaching the check under test.
    recorder.dirty = true;
    LogCapture log;
    EXPECT_EQ(recorder.saveToFileIfDirty(c.path), c.code);
    EXPECT_TRUE(recorder.dirty);
    EXPECT_EQ(
        log.atLevel(ostrel::kLogError),
        (std::vector<LogLine>{Error(
            "TileUsage", "saveToFile failed " + std::to_string(c.code))}));
  }
  EXPECT_FALSE(FileExists(path_));
}

// ---- the host's round trip ----

TEST_F(UsageHistoryFile, HistoriesSurviveARestart) {
  TileList before;
  TileWithUsage* a = before.Add(45.0, 7.0, 0.5, 0.5);
  TileWithUsage* b = before.Add(45.5, 7.0, 0.5, 0.5);
  before.Add(46.0, 7.0, 0.5, 0.5);  // never used
  // The access point lies at 45.75, 7.25, inside tile b, while the position used below is inside
  // tile a. The hits that look it up are what give b a history, although nobody visits b.
  telvar_test::FakeOf(b)->AddAccessPoint(telvar_test::Mac(9), 45.75, 7.25);
  {
    TileUsageRecorderImpl recorder;
    recorder.associateWithTileList(before.list());
    ostrel::List<telvar::LookupRecord> lookups;
    lookups.insertFront(
        telvar::LookupRecord(telvar::ScanRecord(telvar_test::Mac(9))));
    // The location is given in radians, whereas tiles and access points are given in degrees.
    telvar::LocationEstimation inside_a(
        true, telvar::Point2D(45.25 * telvar_test::kDegreeToRad,
                              7.25 * telvar_test::kDegreeToRad));
    // Each turn moves the clock on by exactly one day, 600 seconds and then the rest. The two
    // visits of a day end up in one record, so three days give the three records asserted below
    // for each tile, all well inside the 30-day limit.
    for (int day = 0; day < 3; ++day) {
      EXPECT_EQ(recorder.visit(inside_a), 0);
      EXPECT_EQ(recorder.hit(inside_a, lookups), 0);
      clock_.advance(600);
      EXPECT_EQ(recorder.visit(inside_a), 0);
      clock_.advance(kDay - 600);
    }
    EXPECT_EQ(recorder.saveToFileIfDirty(path_.c_str()), 0);
  }
  const Records history_a = History(a->usageList);
  const Records history_b = History(b->usageList);
  ASSERT_EQ(history_a.size(), 3u);
  ASSERT_EQ(history_b.size(), 3u);

  // A new process: the same tiles, listed in another order.
  TileList after;
  TileWithUsage* c2 = after.Add(46.0, 7.0, 0.5, 0.5);
  TileWithUsage* b2 = after.Add(45.5, 7.0, 0.5, 0.5);
  TileWithUsage* a2 = after.Add(45.0, 7.0, 0.5, 0.5);
  bool dirty = true;
  LogCapture log;
  Load(after, &dirty);
  EXPECT_FALSE(dirty);
  EXPECT_EQ(History(a2->usageList), history_a);
  EXPECT_EQ(History(b2->usageList), history_b);
  // An entry with a record count of 0 gives its tile an empty list. A null list means something
  // else: no entry was stored in the tile, as the tests of refused files check.
  ASSERT_NE(c2->usageList, nullptr);
  EXPECT_EQ(c2->usageList->count(), 0);
  EXPECT_TRUE(FileExists(path_));
  EXPECT_TRUE(log.contains(
      Verbose("TileUsage", "the usage history file contains 3 tiles")));
  EXPECT_TRUE(log.contains(Verbose(
      "TileUsage", "Loading usage history for (45.0000,7.0000), # of rec 3")));
  EXPECT_TRUE(log.atLevel(ostrel::kLogError).empty());
}

// ---- age ----

TEST_F(UsageHistoryFile, SaveErasesRecordsOlderThanTheCutOff) {
  controller_->usageRecordMaxAgeSec = 1000;
  controller_->usageDebugLog = true;
  TileList tiles;
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
  // With a limit of 1000 the cut-off is kNow - 1000. A record dated exactly there is kept, and one
  // a single second older goes.
  SetHistory(a, {Record(kNow, 1), Record(kNow - 1000, 2),
                 Record(kNow - 1001, 3), Record(kNow - 5000, 4)});
  LogCapture log;
  Save(tiles);
  const Records kept = {Record(kNow, 1), Record(kNow - 1000, 2)};
  // The save trims the list in memory as well as the file, so the tile itself must already show
  // the shorter history.
  EXPECT_EQ(History(a->usageList), kept);
  const LogLine too_old =
      Verbose("TileUsage", "record too old, delete without saving");
  EXPECT_EQ(log.count(too_old), 2);
  EXPECT_EQ(log.count(DumpLine(Record(kNow - 1001, 3))), 1);
  // Each record too old is dumped and named before it goes, ahead of the
  // entry's own lines.
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                Debug("TileUsage", "saving file [" + path_ + "]"),
                Verbose("TileUsage", "writing 1 tiles"),
                DumpLine(Record(kNow - 1001, 3)), too_old,
                DumpLine(Record(kNow - 5000, 4)), too_old,
                Verbose("TileUsage",
                        "saving tile around (45.0000, 7.0000) with 2 rec"),
                DumpLine(Record(kNow, 1)), DumpLine(Record(kNow - 1000, 2))}));

  TileList reloaded;
  TileWithUsage* a2 = reloaded.Add(45.0, 7.0, 0.5, 0.5);
  Load(reloaded);
  EXPECT_EQ(History(a2->usageList), kept);
}

// A file longer than the piece the save encodes into goes out in several
// writes, its digest put in place last; a history longer than a piece is
// encoded record by record. The bytes are those of a short file's layout,
// the records too old are erased on both ways, and the file loads back.
TEST_F(UsageHistoryFile, FileLongerThanOnePieceHasTheSameLayout) {
  controller_->usageRecordMaxAgeSec = 1000;
  TileList tiles;
  // A history longer than a piece alone.
  constexpr int32_t kLong = static_cast<int32_t>(
      telvar::usage::HistoryFileWriter::kLargestPiece / 24 + 1000);
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.25);
  Records long_history;
  for (int32_t i = 0; i < kLong; ++i) {
    // Ages run from 0 to 999 seconds, so the limit of 1000 keeps them all. The counts i and -i
    // make every record different, which exposes one that is lost, doubled or out of place at the
    // boundary of a piece.
    long_history.push_back(Record(kNow - i % 1000, i, -i, 3, 4, 5));
  }
  Records long_kept = long_history;
  // Added after long_kept was copied, so these two are in the tile but not in the expected file.
  // Here the old records are at the end; in the short histories the old one sits in the middle, at
  // index 50.
  long_history.push_back(Record(kNow - 1001, 9));
  long_history.push_back(Record(kNow - 5000, 9));
  SetHistory(a, long_history);
  // Then enough short histories to fill a second piece and start a third.
  Records short_history;
  for (int32_t i = 0; i < 100; ++i) short_history.push_back(Record(kNow, i));
  Records short_kept = short_history;
  short_history.insert(short_history.begin() + 50, Record(kNow - 1001, 9));
  // A short entry takes 28 + 100 * 24 = 2428 bytes once its old record is erased. Dividing a piece
  // by that and adding 100 gives more than a piece of short entries, so together with the long
  // history the file passes two pieces.
  constexpr int kShortTiles = static_cast<int>(
      telvar::usage::HistoryFileWriter::kLargestPiece / (28 + 100 * 24) + 100);
  for (int t = 0; t < kShortTiles; ++t) {
    SetHistory(tiles.Add(-10.0 - t, 20.0, 0.125, 0.125), short_history);
  }
  tiles.Add(-33.5, 151.25, 0.125, 0.1);  // no history

  Save(tiles);
  EXPECT_EQ(History(a->usageList), long_kept);
  HistoryImage image;
  image.Int32(kShortTiles + 2).Entry(kLong, 45.0, 7.0, 0.5f, 0.25f);
  for (const TileUsageRecord& r : long_kept) image.Rec(r);
  for (int t = 0; t < kShortTiles; ++t) {
    image.Entry(100, -10.0 - t, 20.0, 0.125f, 0.125f);
    for (const TileUsageRecord& r : short_kept) image.Rec(r);
  }
  image.Entry(0, -33.5, 151.25, 0.125f, 0.1f);
  const Bytes file = ReadFileBytes(path_);
  // Guards the set-up: if the sizes changed so that the file no longer spanned more than two
  // pieces, the comparison below would pass without testing the piecewise writes.
  ASSERT_GT(file.size(), 2 * telvar::usage::HistoryFileWriter::kLargestPiece);
  EXPECT_TRUE(file == image.Sealed());

  // Only the first tile and the last short one are listed. The load has to read past the records
  // of all the entries between them, and one miscounted byte would keep the last history from
  // being found.
  TileList reloaded;
  TileWithUsage* a2 = reloaded.Add(45.0, 7.0, 0.5, 0.25);
  TileWithUsage* last =
      reloaded.Add(-10.0 - (kShortTiles - 1), 20.0, 0.125, 0.125);
  Load(reloaded);
  EXPECT_EQ(History(a2->usageList), long_kept);
  EXPECT_EQ(History(last->usageList), short_kept);
}

TEST_F(UsageHistoryFile, LoadDropsRecordsOlderThanTheCutOff) {
  // The limit is lifted for the save so that all three records reach the file, then lowered so
  // that the load is the one to drop the oldest.
  controller_->usageRecordMaxAgeSec = INT32_MAX;
  TileList tiles;
  SetHistory(tiles.Add(45.0, 7.0, 0.5, 0.5),
             {Record(kNow, 1), Record(kNow - 1000, 2), Record(kNow - 1001, 3)});
  Save(tiles);

  controller_->usageRecordMaxAgeSec = 1000;
  controller_->usageDebugLog = true;
  TileList reloaded;
  TileWithUsage* a = reloaded.Add(45.0, 7.0, 0.5, 0.5);
  LogCapture log;
  Load(reloaded);
  EXPECT_EQ(History(a->usageList),
            (Records{Record(kNow, 1), Record(kNow - 1000, 2)}));
  EXPECT_EQ(log.count(Verbose("TileUsage", "record too old, ignore")), 1);
  // Old records are not damage: the load leaves them out of the list and keeps the file.
  EXPECT_TRUE(FileExists(path_));
}

// The lines of a complete load, in order; the records of a matched tile
// are dumped, and those too old named, only with usageDebugLog.
TEST_F(UsageHistoryFile, LoadLogsEachEntryInFileOrder) {
  controller_->usageRecordMaxAgeSec = 1000;
  // The entry without a matching tile comes first, so the second one loads only if the first one's
  // record was read past. That skipped record is not dumped, even with usageDebugLog on.
  const Bytes file = HistoryImage()
                         .Int32(2)
                         .Entry(1, 10.0, 20.0, 0.5f, 0.5f)
                         .Rec(Record(kNow, 9))
                         .Entry(2, 45.0, 7.0, 0.5f, 0.5f)
                         .Rec(Record(kNow, 1))
                         .Rec(Record(kNow - 1001, 2))
                         .Sealed();
  for (bool debug_log : {false, true}) {
    SCOPED_TRACE(debug_log);
    controller_->usageDebugLog = debug_log;
    ASSERT_TRUE(WriteFileBytes(path_, file));
    TileList tiles;
    TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
    LogCapture log;
    Load(tiles);
    EXPECT_EQ(History(a->usageList), (Records{Record(kNow, 1)}));
    std::vector<LogLine> expected = {
        Debug("TileUsage", "loading file [" + path_ + "]"),
        Verbose("TileUsage", "the usage history file contains 2 tiles"),
        Verbose("TileUsage",
                "Loading usage history for (10.0000,20.0000), # of rec 1"),
        Verbose("TileUsage",
                "Cannot find a tile file to match with usage history around "
                "(10.0000, 20.0000)"),
        Verbose("TileUsage",
                "Loading usage history for (45.0000,7.0000), # of rec 2")};
    if (debug_log) {
      expected.push_back(DumpLine(Record(kNow, 1)));
      expected.push_back(DumpLine(Record(kNow - 1001, 2)));
      expected.push_back(Verbose("TileUsage", "record too old, ignore"));
    }
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(ReadFileBytes(path_), file);
  }
}

TEST_F(UsageHistoryFile, CutOffIsZeroWhenTheAgeLimitReachesNow) {
  struct Case {
    int32_t max_age;
    Records kept;
  } cases[] = {
      {kNow, {Record(5), Record(0)}},
      {INT32_MAX, {Record(5), Record(0)}},
      {kNow - 1, {Record(5)}},
      // A negative limit puts the cut-off after now; no overflow either.
      {INT32_MIN, {}},
  };
  // The cut-off is now minus the limit, but not below zero for a positive limit. A limit of kNow
  // gives 0, and INT32_MAX would give a negative time and is raised to 0, so Record(0) stays and
  // Record(-1) goes. A limit of kNow - 1 gives 1, which drops Record(0) too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_age);
    controller_->usageRecordMaxAgeSec = c.max_age;
    TileList tiles;
    TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
    SetHistory(a, {Record(5), Record(0), Record(-1), Record(INT32_MIN)});
    Save(tiles);
    EXPECT_EQ(History(a->usageList), c.kept);
  }
}

// ---- damaged files ----

// A sound file of two tiles as the recorder saved it.
Bytes SoundFile(UsageHistoryFile* test, const std::string& path) {
  // Depends on the calling fixture's clock and age limit: the oldest record is one day old and the
  // limit is 30 days, so all three records are written.
  TileList tiles;
  SetHistory(tiles.Add(45.0, 7.0, 0.5, 0.5),
             {Record(kNow, 1), Record(kNow - kDay, 2)});
  SetHistory(tiles.Add(45.5, 7.0, 0.5, 0.5), {Record(kNow, 0, 3)});
  TileUsageRecorderImpl recorder;
  recorder.associateWithTileList(tiles.list());
  EXPECT_EQ(recorder.saveToFileIfDirty(path.c_str()), 0);
  (void)test;
  return ReadFileBytes(path);
}

// Loads `file` into the two tiles of SoundFile and checks that it was
// refused with `code` and deleted.
void ExpectRefusedAndDeleted(const std::string& path, const Bytes& file,
                             int code) {
  ASSERT_TRUE(WriteFileBytes(path, file));
  TileList tiles;
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
  TileWithUsage* b = tiles.Add(45.5, 7.0, 0.5, 0.5);
  TileUsageRecorderImpl recorder;
  recorder.associateWithTileList(tiles.list());
  // Association leaves the recorder dirty, so the flag is cleared first. The check after the load
  // then shows that refusing a file does not set it.
  recorder.dirty = false;
  LogCapture log;
  EXPECT_EQ(recorder.loadFromFile(path.c_str()), 0);
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(recorder.dirty);
  // Both lists must still be null, so a file refused here has stored nothing, not even an empty
  // history.
  EXPECT_EQ(a->usageList, nullptr);
  EXPECT_EQ(b->usageList, nullptr);
  std::vector<LogLine> failure = {
      Error("TileUsage", "loadFromFile failed " + std::to_string(code)),
      Info("TileUsage", "Try unlinking file " + path)};
  // Stops here if there are fewer than two lines, because the range below starts two before the
  // end and would otherwise be invalid.
  ASSERT_GE(log.lines().size(), 2u);
  EXPECT_EQ(std::vector<LogLine>(log.lines().end() - 2, log.lines().end()),
            failure);
  // A digest mismatch logs a line of its own ahead of the general failure line; the other codes
  // have no such check here.
  if (code == 6) {
    EXPECT_TRUE(
        log.contains(Error("TileUsage", "cache log file corrupted. abort.")));
  }
}

TEST_F(UsageHistoryFile, DamagedFileFailsTheDigestAndIsDeleted) {
  const Bytes sound = SoundFile(this, path_);
  // 20 bytes of digest, 4 of tile count, two entries of 28 and three records of 24 make 152. The
  // offsets in the table below rest on this size.
  ASSERT_EQ(sound.size(), 24u + 2 * 28 + 3 * 24);
  struct Case {
    const char* name;
    long flip;    // byte to change, or -1
    size_t keep;  // bytes kept
    int code;
  } cases[] = {
      {"byte at offset 20 changed", 20, sound.size(), 6},
      {"last byte changed", static_cast<long>(sound.size()) - 1, sound.size(),
       6},
      {"byte inside the digest changed", 5, sound.size(), 6},
      {"last byte cut", -1, sound.size() - 1, 6},
      {"cut after the digest", -1, 20, 6},
      {"cut inside the digest", -1, 10, 4},
      {"empty", -1, 0, 4},
      {"digest field all zeros", -2, sound.size(), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is cut first and changed afterwards, so a flip offset has to be below keep. With 20
    // bytes left the digest is whole but covers an empty body, giving code 6; with 10 or none the
    // digest itself cannot be read, giving code 4.
    Bytes file(sound.begin(), sound.begin() + c.keep);
    if (c.flip >= 0) file[c.flip] ^= 0x01;
    // A flip of -2 is a second special value: it blanks the 20 digest bytes and leaves the body
    // alone.
    if (c.flip == -2) std::fill(file.begin(), file.begin() + 20, 0);
    ExpectRefusedAndDeleted(path_, file, c.code);
  }
}

TEST_F(UsageHistoryFile, FileWithSoundDigestButBadContentIsDeleted) {
  // Tile count 1, one entry of one record: 4 + 28 + 24 bytes of body.
  auto one_record = [] {
    return HistoryImage()
        .Int32(1)
        .Entry(1, 45.0, 7.0, 0.5f, 0.5f)
        .Rec(Record(kNow, 1, 2, 3, 4, 5));
  };
  // The images are sealed after the damage, so each passes the digest and fails on content. Codes
  // 8 and 9 concern the tile count, 101 to 105 the fields of an entry in order, 201 to 206 those
  // of a record. For example, a body cut to 23 bytes ends inside the longitude at offsets 16 to
  // 23, giving 103; cut to 32, it ends just before the timestamp, giving 201.
  struct Case {
    const char* name;
    Bytes file;
    int code;
  } cases[] = {
      {"no tile count", HistoryImage().Sealed(), 8},
      {"tile count cut", one_record().CutTo(3).Sealed(), 8},
      {"tile count 0", HistoryImage().Int32(0).Sealed(), 9},
      {"tile count negative", HistoryImage().Int32(-2).Sealed(), 9},
      {"record count cut", one_record().CutTo(6).Sealed(), 101},
      {"latitude cut", one_record().CutTo(8).Sealed(), 102},
      {"longitude cut", one_record().CutTo(23).Sealed(), 103},
      {"latitude step cut", one_record().CutTo(24).Sealed(), 104},
      {"longitude step cut", one_record().CutTo(31).Sealed(), 105},
      {"timestamp cut", one_record().CutTo(32).Sealed(), 201},
      {"visit count cut", one_record().CutTo(36).Sealed(), 202},
      {"adjacent count cut", one_record().CutTo(40).Sealed(), 203},
      {"hit count cut", one_record().CutTo(46).Sealed(), 204},
      {"unconfirmed count cut", one_record().CutTo(48).Sealed(), 205},
      {"outlier count cut", one_record().CutTo(55).Sealed(), 206},
      {"second entry missing",
       HistoryImage().Int32(2).Entry(0, 10.0, 20.0, 0.5f, 0.5f).Sealed(), 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedAndDeleted(path_, c.file, c.code);
  }
}

// The second entry promises two records and holds one, so the load fails on the missing timestamp
// with code 201. The first tile keeps its history, but the second gets nothing, not even the
// record that was read. The recorder stays dirty and the file is deleted, so a later save writes
// out what was kept.
TEST_F(UsageHistoryFile, HistoriesOfEarlierEntriesStayWhenALaterOneFails) {
  ASSERT_TRUE(WriteFileBytes(path_, HistoryImage()
                                        .Int32(2)
                                        .Entry(1, 45.0, 7.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 1))
                                        .Entry(2, 45.5, 7.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 2))
                                        .Sealed()));
  TileList tiles;
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
  TileWithUsage* b = tiles.Add(45.5, 7.0, 0.5, 0.5);
  bool dirty = false;
  LogCapture log;
  Load(tiles, &dirty);
  EXPECT_EQ(History(a->usageList), (Records{Record(kNow, 1)}));
  EXPECT_EQ(b->usageList, nullptr);
  EXPECT_TRUE(dirty);
  EXPECT_TRUE(log.contains(Error("TileUsage", "loadFromFile failed 201")));
  EXPECT_FALSE(FileExists(path_));
}

// ---- what a load leaves alone ----

TEST_F(UsageHistoryFile, MissingFileIsNoFailure) {
  TileList tiles;
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
  // Runs with the flag both set and cleared, because a missing file must leave it as it was. No
  // error is logged, only a verbose line.
  for (bool dirty_before : {true, false}) {
    TileUsageRecorderImpl recorder;
    recorder.associateWithTileList(tiles.list());
    recorder.dirty = dirty_before;
    LogCapture log;
    EXPECT_EQ(recorder.loadFromFile(path_.c_str()), 0);
    EXPECT_EQ(recorder.dirty, dirty_before);
    EXPECT_EQ(a->usageList, nullptr);
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{
                  Debug("TileUsage", "loading file [" + path_ + "]"),
                  Verbose("TileUsage", "loadFromFile [" + path_ +
                                           "] failed, but error ignored")}));
  }
}

TEST_F(UsageHistoryFile, LoadWithoutPathOrTileListKeepsTheFile) {
  const Bytes sound = SoundFile(this, path_);
  TileUsageRecorderImpl recorder;
  LogCapture log;
  // With no path there is nothing to unlink, so code 2 is logged alone. The second call has a path
  // but no list and gets code 3; its unlinking line is logged although the file stays.
  EXPECT_EQ(recorder.loadFromFile(nullptr), 0);
  EXPECT_EQ(recorder.loadFromFile(path_.c_str()), 0);
  EXPECT_EQ(
      log.lines(),
      (std::vector<LogLine>{Error("TileUsage", "loadFromFile failed 2"),
                            Error("TileUsage", "loadFromFile failed 3"),
                            Info("TileUsage", "Try unlinking file " + path_)}));
  // Nothing is wrong with the file itself.
  EXPECT_EQ(ReadFileBytes(path_), sound);
  EXPECT_FALSE(recorder.dirty);
}

TEST_F(UsageHistoryFile, EntriesForOtherTilesAreSkipped) {
  ASSERT_TRUE(WriteFileBytes(path_, HistoryImage()
                                        .Int32(4)
                                        // A tile the host no longer holds.
                                        .Entry(3, 10.0, 20.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 9))
                                        .Rec(Record(kNow - 1, 9))
                                        .Rec(Record(kNow - 2, 9))
                                        .Entry(2, 45.0, 7.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 1))
                                        .Rec(Record(kNow - kDay, 2))
                                        // The same tile again.
                                        .Entry(1, 45.0, 7.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 7))
                                        .Entry(1, 45.5, 7.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 3))
                                        .Sealed()));
  TileList tiles;
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
  TileWithUsage* b = tiles.Add(45.5, 7.0, 0.5, 0.5);
  bool dirty = true;
  LogCapture log;
  Load(tiles, &dirty);
  // Entries that are passed over do not make the load incomplete, so the flag is cleared and the
  // file stays.
  EXPECT_FALSE(dirty);
  EXPECT_EQ(History(a->usageList),
            (Records{Record(kNow, 1), Record(kNow - kDay, 2)}));
  EXPECT_EQ(History(b->usageList), (Records{Record(kNow, 3)}));
  // One error for four entries: the repeated entry for 45.0, 7.0 finds a tile that already has a
  // history and is reported with code 101. The entry at 10.0, 20.0 names no tile and is noted at
  // verbose level alone.
  EXPECT_EQ(log.atLevel(ostrel::kLogError),
            (std::vector<LogLine>{
                Error("TileUsage", "findTileWithDesc failed 101")}));
  EXPECT_TRUE(log.contains(Verbose("TileUsage",
                                   "Cannot find a tile file to match with "
                                   "usage history around (10.0000, 20.0000)")));
  EXPECT_TRUE(log.contains(Verbose("TileUsage",
                                   "Cannot find a tile file to match with "
                                   "usage history around (45.0000, 7.0000)")));
  EXPECT_TRUE(FileExists(path_));
}

// Entries go to the first tile of the list that they name, even when that
// tile has a history by then and a later tile would also match.
TEST_F(UsageHistoryFile, DuplicateTilesAndEntriesGoToTheFirstTileNamed) {
  ASSERT_TRUE(WriteFileBytes(path_, HistoryImage()
                                        .Int32(3)
                                        .Entry(1, 45.0, 7.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 1))
                                        .Entry(1, 45.00005, 7.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 2))
                                        .Entry(2, 45.5, 7.0, 0.5f, 0.5f)
                                        .Rec(Record(kNow, 3))
                                        .Rec(Record(kNow - 1, 4))
                                        .Sealed()));
  TileList tiles;
  TileWithUsage* c = tiles.Add(45.5, 7.0, 0.5, 0.5);
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
  TileWithUsage* b = tiles.Add(45.0, 7.0, 0.5, 0.5);  // the same as a
  LogCapture log;
  Load(tiles);
  EXPECT_EQ(History(a->usageList), (Records{Record(kNow, 1)}));
  // The entry at 45.00005 is 0.00005 from both a and b, within the tolerance. It names a, which is
  // listed first and already has its history, so the entry is dropped and not handed on to b.
  EXPECT_EQ(b->usageList, nullptr);
  EXPECT_EQ(History(c->usageList),
            (Records{Record(kNow, 3), Record(kNow - 1, 4)}));
  EXPECT_EQ(log.atLevel(ostrel::kLogError),
            (std::vector<LogLine>{
                Error("TileUsage", "findTileWithDesc failed 101")}));
  EXPECT_TRUE(log.contains(Verbose("TileUsage",
                                   "Cannot find a tile file to match with "
                                   "usage history around (45.0001, 7.0000)")));
}

TEST_F(UsageHistoryFile, StoredTileMatchesWithinTheTolerance) {
  struct Case {
    double lat, lon;
    // Steps are stored in single precision, which decides the near cases. Singles just below 0.5
    // are 2^-25 apart, so 0.4999f lies 3355 such steps below 0.5, a difference of about
    // 0.00009998679, just under the tolerance of about 0.00009999999747.
    float lat_step, lon_step;
    bool matches;
  } cases[] = {
      // The tile's 0.1 step against its single-precision image.
      {45.0, 7.0, 0.5f, 0.1f, true},
      {45.00009, 7.0, 0.5f, 0.1f, true},
      {45.0001, 7.0, 0.5f, 0.1f, false},
      {45.0, 6.99991, 0.5f, 0.1f, true},
      {45.0, 6.9999, 0.5f, 0.1f, false},
      {44.99, 7.0, 0.5f, 0.1f, false},
      {45.0, 7.0, 0.50009f, 0.1f, true},
      {45.0, 7.0, 0.5f, 0.1001f, false},
      // 0.0001 away nominally, less than the tolerance as a float.
      {45.0, 7.0, 0.4999f, 0.1f, true},
      {45.0, 7.0, 0.4998f, 0.1f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon << " "
                                    << c.lat_step << " " << c.lon_step);
    ASSERT_TRUE(WriteFileBytes(
        path_, HistoryImage()
                   .Int32(1)
                   .Entry(1, c.lat, c.lon, c.lat_step, c.lon_step)
                   .Rec(Record(kNow, 1))
                   .Sealed()));
    TileList tiles;
    TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.1);
    Load(tiles);
    if (c.matches) {
      EXPECT_EQ(History(a->usageList), (Records{Record(kNow, 1)}));
    } else {
      EXPECT_EQ(a->usageList, nullptr);
    }
  }
}

// The tolerance is 0.0001 in single precision, widened: a difference of
// exactly that much, or one between it and 0.0001 itself, is no match.
TEST_F(UsageHistoryFile, FindTileWithDescToleranceIsStrict) {
  const double kT = 9.999999747378752e-05;
  const double kBetween = 9.9999999e-05;  // above kT, below 0.0001
  // The largest double below the tolerance. Paired with kT itself it tells a strict comparison
  // from one that also accepts equality.
  const double kJustBelow = std::nextafter(kT, 0.0);
  const float kStepT = 0.0001f;  // widens to kT
  // Doubling a float is exact, so the difference between this step and kStepT is exactly the
  // tolerance, with no rounding to blur the result.
  const float kStep = 2 * kStepT;
  struct Case {
    const char* name;
    double lat, lon;
    float lat_step, lon_step;
    bool matches;
  } cases[] = {
      {"same", 0.0, 0.0, kStep, kStep, true},
      {"latitude off by T", kT, 0.0, kStep, kStep, false},
      {"latitude off by -T", -kT, 0.0, kStep, kStep, false},
      {"latitude just within T", kJustBelow, 0.0, kStep, kStep, true},
      {"latitude between T and 0.0001", kBetween, 0.0, kStep, kStep, false},
      {"longitude off by T", 0.0, kT, kStep, kStep, false},
      {"longitude just within T", 0.0, -kJustBelow, kStep, kStep, true},
      {"longitude between T and 0.0001", 0.0, -kBetween, kStep, kStep, false},
      // The tile's steps are 2T: a stored step of T is T away.
      {"latitude step off by T", 0.0, 0.0, kStepT, kStep, false},
      {"latitude step just within T", 0.0, 0.0, std::nextafter(kStepT, 1.0f),
       kStep, true},
      {"longitude step off by T", 0.0, 0.0, kStep, kStepT, false},
      {"longitude step just within T", 0.0, 0.0, kStep,
       std::nextafter(kStepT, 1.0f), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileList tiles;
    // The tile lies at 0, 0 so that the differences are the case values themselves. Near 45
    // neighbouring doubles are about 7e-15 apart, far too coarse to tell kT from kJustBelow.
    TileWithUsage* tile = tiles.Add(0.0, 0.0, 2 * kT, 2 * kT);
    TileUsageRecorderImpl recorder;
    recorder.associateWithTileList(tiles.list());
    TileDescriptor desc;
    desc.latitude = c.lat;
    desc.longitude = c.lon;
    desc.latitudeStep = c.lat_step;
    desc.longitudeStep = c.lon_step;
    LogCapture log;
    EXPECT_EQ(recorder.findTileWithDesc(desc), c.matches ? tile : nullptr);
    // A lookup that finds nothing is an ordinary result and logs nothing.
    EXPECT_TRUE(log.lines().empty());
  }
}

// Null is returned here as for a plain miss, so the logged code 2 is what tells a recorder without
// a list from one whose list has no match.
TEST_F(UsageHistoryFile, FindTileWithDescNeedsATileList) {
  TileUsageRecorderImpl recorder;
  TileDescriptor desc;
  LogCapture log;
  EXPECT_EQ(recorder.findTileWithDesc(desc), nullptr);
  EXPECT_EQ(
      log.lines(),
      (std::vector<LogLine>{Error("TileUsage", "findTileWithDesc failed 2")}));
}

// ---- the digest ----

TEST_F(UsageHistoryFile, DigestCoversTheStreamFromItsPosition) {
  // The digest runs from the stream's current position to its end, so the caller chooses what to
  // leave out by seeking first: "XXabc" read from offset 2 gives the digest of "abc". The stream
  // is left at its end, so the caller must seek again before reading on.
  TileUsageRecorderImpl recorder;
  struct Case {
    std::string content;
    long start;
  } cases[] = {
      {"XXabc", 2},
      {"", 0},
      {std::string(32, 'q'), 0},   // one whole piece
      {std::string(100, 'z'), 4},  // pieces and a rest
  };
  for (const Case& c : cases) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fwrite(c.content.data(), 1, c.content.size(), stream);
    // The seek also does a second job: C requires a repositioning or a flush between writing to a
    // stream and reading from it. The rewind further down serves the same end.
    std::fseek(stream, c.start, SEEK_SET);
    unsigned char got[SHA_DIGEST_LENGTH] = {};
    EXPECT_EQ(recorder.calculateDigestEvp(got, stream), 0);
    unsigned char want[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(c.content.data()) + c.start,
         c.content.size() - c.start, want);
    EXPECT_EQ(Bytes(got, got + 20), Bytes(want, want + 20));
    EXPECT_EQ(std::ftell(stream), static_cast<long>(c.content.size()));
    std::fclose(stream);
  }
  // The known digest of "abc".
  const Bytes abc = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81,
                     0x6a, 0xba, 0x3e, 0x25, 0x71, 0x78, 0x50,
                     0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  // The loop above compares against the library's own SHA1. This fixed value checks the algorithm
  // without relying on it.
  std::FILE* stream = std::tmpfile();
  std::fputs("abc", stream);
  std::rewind(stream);
  unsigned char got[SHA_DIGEST_LENGTH] = {};
  EXPECT_EQ(recorder.calculateDigestEvp(got, stream), 0);
  EXPECT_EQ(Bytes(got, got + 20), abc);

  LogCapture log;
  // Unlike loadFromFile, this returns its codes to the caller: 2 for a null stream, 3 for a null
  // output buffer.
  EXPECT_EQ(recorder.calculateDigestEvp(got, nullptr), 2);
  EXPECT_EQ(recorder.calculateDigestEvp(nullptr, stream), 3);
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                Error("TileUsage", "calculateDigestEvp result 2"),
                Error("TileUsage", "calculateDigestEvp result 3")}));
  std::fclose(stream);
}

// ---- a save that fails part-way ----

// In a child process: saves `tiles` with the file size limited to `limit`
// bytes, and reports through its exit status whether the save failed as it
// should.
int SaveUnderSizeLimit(TileList* tiles, const std::string& path, rlim_t limit) {
  // Going over the size limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write fails with an error instead, and the recorder's own failure handling runs.
  std::signal(SIGXFSZ, SIG_IGN);
  // Lowers the hard limit along with the soft one, which an unprivileged process cannot undo. This
  // is why the function belongs in a child process.
  struct rlimit size_limit = {limit, limit};
  if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0) return 2;
  TileUsageRecorderImpl recorder;
  recorder.associateWithTileList(tiles->list());
  LogCapture log;
  int result = recorder.saveToFileIfDirty(path.c_str());
  bool ok = true;
  if (result == 0) {
    std::fprintf(stderr, "save succeeded\n");
    ok = false;
  }
  if (!log.contains(
          Error("TileUsage", "saveToFile failed " + std::to_string(result)))) {
    std::fprintf(stderr, "no failure line for %d\n", result);
    ok = false;
  }
  if (!recorder.dirty) {
    std::fprintf(stderr, "dirty cleared\n");
    ok = false;
  }
  // Takes everything before the last slash as the directory. The earlier usage_history.dat must be
  // the one entry, so a partly written new file has to be removed when the save fails.
  if (DirectoryEntries(path.substr(0, path.rfind('/'))) !=
      std::vector<std::string>{"usage_history.dat"}) {
    std::fprintf(stderr, "new file left behind\n");
    ok = false;
  }
  return ok ? 0 : 1;
}

TEST_F(UsageHistoryFile, FailedSaveKeepsThePreviousFile) {
  // Needed for the failure to happen at all. Under the fixture's 30-day limit only 31 of the daily
  // records below would be kept, and 24 + 28 + 31 * 24 = 796 bytes would fit under the 2048
  // allowed.
  controller_->usageRecordMaxAgeSec = INT32_MAX;
  TileList tiles;
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
  SetHistory(a, {Record(kNow, 1)});
  Save(tiles);
  const Bytes previous = ReadFileBytes(path_);
  ASSERT_EQ(previous.size(), 24u + 28 + 24);

  // A history far larger than the limit.
  Records many;
  // The thousand records alone take 24000 bytes. The oldest is 999 days back, which is still a
  // positive timestamp.
  for (int i = 0; i < 1000; ++i) many.push_back(Record(kNow - i * kDay, i));
  SetHistory(a, many);
  // The save runs in a child process, so the limit and the ignored signal do not reach the other
  // tests. Leaving through std::exit does not destroy the fixture there, so the child does not
  // remove the directory that the parent goes on to inspect.
  EXPECT_EXIT(std::exit(SaveUnderSizeLimit(&tiles, path_, 2048)),
              testing::ExitedWithCode(0), "");

  EXPECT_EQ(ReadFileBytes(path_), previous);
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            std::vector<std::string>{"usage_history.dat"});
  // Loading once more shows that the surviving file is still usable, with the single record from
  // before the failed save.
  TileList reloaded;
  TileWithUsage* a2 = reloaded.Add(45.0, 7.0, 0.5, 0.5);
  Load(reloaded);
  EXPECT_EQ(History(a2->usageList), (Records{Record(kNow, 1)}));
}

}  // namespace
