/*
 * Tests the trace file of partial tiles: appending a record, finding a point, deleting by
 * position, removing what has expired and printing the rest. The fixture gives each test a scratch
 * file, a clock fixed at kNow and a captured log. A typical test builds the file's bytes with
 * Image, writes them with WriteTrace, calls one function, then compares the bytes left, the log
 * lines in order and what else lies in the directory. Helpers such as ExpiryCheck and PrintAll
 * produce the lines of nested calls and Concat joins them, so a changed message or call order
 * fails the comparison.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <telvar/partial_tile.h>

#include "partial_tile/trace_record.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/support/temp_dir.h"

namespace {

using telvar::partial_tile::EncodeTraceRecord;
using telvar::partial_tile::kTraceRecordEncodedLength;
using telvar_test::Bytes;
using telvar_test::LogLine;

constexpr int64_t kNow = 1700000000;
// Records store their creation time in milliseconds while the clock counts seconds. The cast comes
// before the product, which at 1700000000000 would not fit in 32 bits.
constexpr uint64_t kNowMsec = static_cast<uint64_t>(kNow) * 1000;
constexpr char kTag[] = "PartialTile";

LogLine Info(const std::string& text) { return telvar_test::Info(kTag, text); }
LogLine Entering(const std::string& function) {
  return telvar_test::Verbose(kTag, "Entering " + function);
}
LogLine Exiting(const std::string& function) {
  return telvar_test::Verbose(kTag, "Exiting " + function);
}
using Lines = std::vector<LogLine>;

// Joins the parts in the order given. An empty part adds nothing, which is how PrintAll({})
// describes the print-out of a trace without records.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

t_partial_tile_info_struct Record(float lat, float lon, uint64_t file_msec,
                                  int32_t age_hour) {
  // The last field is the reserved one. It is 0 here because an append stores 0 there, so that
  // built images match written files.
  return {lat, lon, file_msec, age_hour, 0};
}

// Created now, valid for an hour: expires at kNow + 3600.
t_partial_tile_info_struct Unexpired(float lat, float lon) {
  return Record(lat, lon, kNowMsec, 1);
}
// Created two hours ago, valid for an hour: expired at kNow - 3600.
t_partial_tile_info_struct Expired(float lat, float lon) {
  return Record(lat, lon, kNowMsec - 7200 * 1000, 1);
}

// Builds the bytes of a trace file: the encoded records one after another, with no header and no
// gaps, record i starting at i times the encoded length. No records give an empty file.
Bytes Image(const std::vector<t_partial_tile_info_struct>& records) {
  Bytes bytes(records.size() * kTraceRecordEncodedLength);
  for (size_t i = 0; i < records.size(); ++i) {
    EncodeTraceRecord(records[i], bytes.data() + i * kTraceRecordEncodedLength);
  }
  return bytes;
}

// Stands for the torn end of a file. Callers keep n below the length of a record, so that it does
// not count as one.
Bytes Fragment(size_t n) { return Bytes(n, 0x77); }

// The left side is taken by value and extended, so the caller's bytes stay as they were.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The lines PartialTileEntryExpired logs for a record with a non-zero age
// at kNow.
Lines ExpiryCheck(uint64_t file_msec, int32_t age_hour) {
  char text[128];
  // The casts fit the arguments to "%ld" and "%llu", whatever types the fixed-width names stand
  // for.
  std::snprintf(text, sizeof(text), "Now %ld FileMsec %llu AgeHour %d\n",
                static_cast<long>(kNow),
                static_cast<unsigned long long>(file_msec), age_hour);
  return {Entering("PartialTileEntryExpired"), Info(text),
          Exiting("PartialTileEntryExpired")};
}
Lines ExpiryCheck(const t_partial_tile_info_struct& r) {
  return ExpiryCheck(r.file_msec, r.age_hour);
}
// An age-0 record is expired without a clock reading or an exit line.
Lines ZeroAgeCheck() { return {Entering("PartialTileEntryExpired")}; }

// The entering and exiting lines appear even when there are no records to print.
Lines PrintAll(const Lines& records) {
  return Concat({{Entering("PartialTilePrintAll")},
                 records,
                 {Exiting("PartialTilePrintAll")}});
}

// Every test points the trace at a scratch file and restores the default
// path at the end; the clock is pinned at kNow.
class PartialTileTest : public ::testing::Test {
 protected:
  // The path is derived from dir_, and the module is pointed at it before the test body runs, so
  // no test touches the default trace file.
  PartialTileTest() : trace_(dir_.file("partial_tile.dat")), clock_(kNow) {
    PartialTileSetFilePath(trace_.c_str());
  }
  ~PartialTileTest() override { PartialTileSetFilePath(nullptr); }

  void WriteTrace(const Bytes& bytes) {
    // A failed ASSERT here leaves only this helper. The test itself goes on, marked as failed.
    ASSERT_TRUE(telvar_test::WriteFileBytes(trace_, bytes));
  }
  Bytes TraceBytes() const { return telvar_test::ReadFileBytes(trace_); }
  // Keeps only lines with this module's tag, so that messages from other code do not disturb the
  // exact comparisons.
  Lines TraceLog() const { return log_.withTag(kTag); }
  // The name earlier versions gave the new file of a rewrite.
  std::string OldNewFilePath() const { return trace_ + ".tmp"; }
  // What the directory holds besides the trace file: a rewrite leaves
  // nothing.
  std::vector<std::string> OtherEntries() const {
    std::vector<std::string> names = telvar_test::DirectoryEntries(dir_.path());
    names.erase(std::remove(names.begin(), names.end(), "partial_tile.dat"),
                names.end());
    return names;
  }

  // The order of these members matters: they are built from top to bottom, and trace_ takes its
  // path from dir_. On the way out the directory goes last.
  telvar_test::TempDir dir_;
  std::string trace_;
  telvar_test::ScopedClock clock_;
  telvar_test::LogCapture log_;
};

// ---- PartialTileEntryExpired ----

struct ExpiredCase {
  const char* name;
  uint64_t file_msec;
  int32_t age_hour;
  int64_t now;
  int expired;
  // Written out in full rather than taken from ExpiryCheck, because that helper prints kNow and
  // these cases move the clock.
  const char* now_line;
};

TEST_F(PartialTileTest, EntryExpiredComparesTheCurrentSecondWithTheExpiry) {
  // A record expires at file_msec / 1000 + age_hour * 3600 and counts as expired only after that
  // second. For 1700000000999 and one hour the division drops the 999, the expiry is 1700003600,
  // and 1700003601 is the first expired second. The sum may be negative: time 0 with age -1
  // expires at -3600, so clock 0 is past it and clock -5000 is not. The log prints the clock as an
  // unsigned number, which turns -5000 into 18446744073709546616.
  const ExpiredCase kCases[] = {
      {"at the expiry second", kNowMsec, 1, kNow + 3600, 0,
       "Now 1700003600 FileMsec 1700000000000 AgeHour 1\n"},
      {"one second later", kNowMsec, 1, kNow + 3601, 1,
       "Now 1700003601 FileMsec 1700000000000 AgeHour 1\n"},
      {"milliseconds truncate", kNowMsec + 999, 1, kNow + 3600, 0,
       "Now 1700003600 FileMsec 1700000000999 AgeHour 1\n"},
      {"milliseconds truncate, one later", kNowMsec + 999, 1, kNow + 3601, 1,
       "Now 1700003601 FileMsec 1700000000999 AgeHour 1\n"},
      {"age product beyond 32 bits", 0, INT32_MAX, kNow, 0,
       "Now 1700000000 FileMsec 0 AgeHour 2147483647\n"},
      {"creation time beyond the signed range", UINT64_MAX, 1, kNow, 0,
       "Now 1700000000 FileMsec 18446744073709551615 AgeHour 1\n"},
      {"negative age, at its expiry", kNowMsec, -1, kNow - 3600, 0,
       "Now 1699996400 FileMsec 1700000000000 AgeHour -1\n"},
      {"negative age, one later", kNowMsec, -1, kNow - 3599, 1,
       "Now 1699996401 FileMsec 1700000000000 AgeHour -1\n"},
      {"negative age before the epoch", 0, -1, 0, 1,
       "Now 0 FileMsec 0 AgeHour -1\n"},
      {"clock before the epoch", 0, -1, -5000, 0,
       "Now 18446744073709546616 FileMsec 0 AgeHour -1\n"},
      // After January 2038, whatever time_t the target has.
      {"past 2038, at the expiry second", 4102444800000, 1, 4102448400, 0,
       "Now 4102448400 FileMsec 4102444800000 AgeHour 1\n"},
      {"past 2038, one second later", 4102444800000, 1, 4102448401, 1,
       "Now 4102448401 FileMsec 4102444800000 AgeHour 1\n"},
  };
  for (const ExpiredCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this the lines of the previous case would still be there and the comparison below
    // would fail.
    log_.clear();
    clock_.set(c.now);
    t_partial_tile_info_struct record = Record(1, 2, c.file_msec, c.age_hour);
    EXPECT_EQ(PartialTileEntryExpired(&record), c.expired);
    EXPECT_EQ(TraceLog(),
              (Lines{Entering("PartialTileEntryExpired"), Info(c.now_line),
                     Exiting("PartialTileEntryExpired")}));
  }
}

TEST_F(PartialTileTest, ZeroAgeIsExpiredWithoutReadingTheClock) {
  // The creation time plays no part when the age is 0: even the largest value, far in the future,
  // counts as expired.
  for (uint64_t file_msec : {uint64_t{0}, kNowMsec, UINT64_MAX}) {
    log_.clear();
    t_partial_tile_info_struct record = Record(1, 2, file_msec, 0);
    EXPECT_EQ(PartialTileEntryExpired(&record), 1);
    EXPECT_EQ(TraceLog(), ZeroAgeCheck());
  }
}

TEST_F(PartialTileTest, ZeroAgeRecordIsNeverFoundAndAlwaysRemoved) {
  const t_partial_tile_info_struct zero_age = Record(10, 20, kNowMsec, 0);
  const t_partial_tile_info_struct kept = Unexpired(30, 40);
  const Bytes trace = Image({zero_age, kept});

  WriteTrace(trace);
  EXPECT_EQ(PartialTileContainsPoint(10, 20), 0);
  // A lookup only reads. The expired record stays in the file until a rewrite removes it.
  EXPECT_EQ(TraceBytes(), trace);

  EXPECT_EQ(removeExpiredTileTrace(), 0);
  EXPECT_EQ(TraceBytes(), Image({kept}));

  // Deleted although the requested position is elsewhere.
  WriteTrace(trace);
  EXPECT_EQ(PartialTileEntryDelete(50, 60), 0);
  EXPECT_EQ(TraceBytes(), Image({kept}));
}

// ---- POINT_IS_IN_TILE ----

struct SquareCase {
  const char* name;
  float lat, lon, tile_lat, tile_lon;
  int inside;
};

TEST_F(PartialTileTest, PointIsInTileBoundsAndPrecision) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The neighbouring floats are the smallest possible steps over the bounds, so a test that is off
  // by one rounding shows up.
  const float above_0_01 = std::nextafter(0.01f, 1.0f);
  const float below_0 = std::nextafter(0.0f, -1.0f);
  // The upper bound is the origin plus 0.01 in double, and a float can fall on either side of it.
  // 0.01f is about 0.0099999998 and lies inside, while 10.01f is about 10.0100002 and lies
  // outside. The origin itself belongs to the square. With NaN in any of the four arguments the
  // answer is 0.
  const SquareCase kCases[] = {
      {"the origin itself", 45, 7, 45, 7, 1},
      {"inside", 45.005f, 7.005f, 45, 7, 1},
      {"0.01f lies below the double bound", 0.01f, 0.01f, 0, 0, 1},
      {"next float above 0.01, latitude", above_0_01, 0, 0, 0, 0},
      {"next float above 0.01, longitude", 0, above_0_01, 0, 0, 0},
      {"10.01f lies above 10 + 0.01", 10.01f, 20, 10, 20, 0},
      {"10.01f lies above 10 + 0.01, longitude", 20, 10.01f, 20, 10, 0},
      {"below the origin latitude", below_0, 0, 0, 0, 0},
      {"below the origin longitude", 0, below_0, 0, 0, 0},
      {"negative origin", -33.995f, -70.005f, -34, -70.01f, 1},
      {"NaN latitude", nan, 0, 0, 0, 0},
      {"NaN longitude", 0, nan, 0, 0, 0},
      {"NaN tile latitude", 0, 0, nan, 0, 0},
      {"NaN tile longitude", 0, 0, 0, nan, 0},
  };
  for (const SquareCase& c : kCases) {
    EXPECT_EQ(POINT_IS_IN_TILE(c.lat, c.lon, c.tile_lat, c.tile_lon), c.inside)
        << c.name;
  }
  // The check must not log, since the expected logs of the lookup tests have no lines for it.
  EXPECT_TRUE(log_.lines().empty());
}

// ---- PartialTileContainsPoint ----

TEST_F(PartialTileTest, ContainsPointStopsAtTheFirstUnexpiredHit) {
  const t_partial_tile_info_struct expired = Expired(10, 20);
  const t_partial_tile_info_struct elsewhere = Unexpired(30, 40);
  const t_partial_tile_info_struct first = Unexpired(10, 20);
  // The second hit would match as well. It is there to show that the search ends before reaching
  // it.
  const t_partial_tile_info_struct second = Unexpired(10.001f, 20.001f);
  WriteTrace(Image({expired, elsewhere, first, second}));

  // Both coordinates lie 1/256 above a whole number, which a float holds exactly, so the logged
  // text 10.003906 does not depend on rounding on input.
  EXPECT_EQ(PartialTileContainsPoint(10.00390625f, 20.00390625f), 1);
  // The record elsewhere also gets an expiry check, although its square does not hold the point.
  // No check follows for the second hit.
  EXPECT_EQ(TraceLog(),
            Concat({{Entering("PartialTileContainsPoint"),
                     Info("Finding 10.003906 20.003906 \n")},
                    ExpiryCheck(expired),
                    ExpiryCheck(elsewhere),
                    ExpiryCheck(first),
                    {Info("Found 10.003906 20.003906 in Tile 10.000000 "
                          "20.000000\n"),
                     Exiting("PartialTileContainsPoint")}}));
}

TEST_F(PartialTileTest, ContainsPointIgnoresExpiredMatches) {
  const t_partial_tile_info_struct expired = Expired(10, 20);
  const t_partial_tile_info_struct zero_age = Record(10, 20, kNowMsec, 0);
  const t_partial_tile_info_struct elsewhere = Unexpired(30, 40);
  WriteTrace(Image({expired, zero_age, elsewhere}));

  // Neither expired record ends the search, although both hold the point, so the log shows all
  // three being looked at.
  EXPECT_EQ(PartialTileContainsPoint(10, 20), 0);
  EXPECT_EQ(TraceLog(), Concat({{Entering("PartialTileContainsPoint"),
                                 Info("Finding 10.000000 20.000000 \n")},
                                ExpiryCheck(expired),
                                ZeroAgeCheck(),
                                ExpiryCheck(elsewhere),
                                {Exiting("PartialTileContainsPoint")}}));
}

// ---- rewrites ----

TEST_F(PartialTileTest, EntryDeleteRemovesMatchesAndExpiredRecords) {
  const t_partial_tile_info_struct match = Unexpired(10, 20);
  const t_partial_tile_info_struct other = Unexpired(30, 40);
  // Off by about 0.00005 in both directions, within the tolerance of 0.0001. The next two are off
  // by about 0.0002 in one coordinate each and must stay.
  const t_partial_tile_info_struct near_match = Unexpired(10.00005f, 19.99995f);
  const t_partial_tile_info_struct lat_too_far = Unexpired(10.0002f, 20);
  const t_partial_tile_info_struct lon_too_far = Unexpired(10, 19.9998f);
  const t_partial_tile_info_struct expired = Expired(50, 60);
  // Both a match and expired. It must be dropped as a match, thus without the lines of an expiry
  // check.
  const t_partial_tile_info_struct expired_match = Record(10, 20, 0, 0);
  WriteTrace(Image({match, other, near_match, lat_too_far, lon_too_far, expired,
                    expired_match}));

  EXPECT_EQ(PartialTileEntryDelete(10, 20), 0);

  // Four of the seven go: the two unexpired matches, the expired record elsewhere and the expired
  // match. The other three keep their order.
  EXPECT_EQ(TraceBytes(), Image({other, lat_too_far, lon_too_far}));
  // One line serves for all the matches because it names the requested position. The near match is
  // logged as 10.000000 too, not as 10.000050.
  const LogLine deleting = Info("Deleting 10.000000 20.000000\n");
  // Matches are deleted without an expiry check; the expired line names
  // the requested position, not the record's.
  EXPECT_EQ(TraceLog(),
            Concat({{Entering("PartialTileEntryDelete"), deleting},
                    ExpiryCheck(other),
                    {deleting},
                    ExpiryCheck(lat_too_far),
                    ExpiryCheck(lon_too_far),
                    ExpiryCheck(expired),
                    {Info("Deleting expired tile trace: position 10.000000 "
                          "20.000000\n"),
                     deleting, Info("Orig 7 Deleted 4 Remaining 3\n"),
                     Exiting("PartialTileEntryDelete")}}));
  EXPECT_TRUE(OtherEntries().empty());
}

// The tolerance is 0.0001 as a float and the comparison strict: a record
// 0.0001f away is kept, although that is less than 0.0001 in double.
TEST_F(PartialTileTest, EntryDeleteToleranceIsStrictInSinglePrecision) {
  const float kTolerance = 0.0001f;
  // The largest float below the tolerance, so the pair tests both sides of the limit with nothing
  // in between.
  const float kJustWithin = std::nextafter(kTolerance, 0.0f);
  struct Case {
    const char* name;
    float lat, lon;
    bool deleted;
  } cases[] = {
      {"same position", 0, 0, true},
      {"latitude off by the tolerance", kTolerance, 0, false},
      {"latitude just within", kJustWithin, 0, true},
      {"longitude off by the tolerance", 0, -kTolerance, false},
      {"longitude just within", 0, -kJustWithin, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request is at 0, 0, so the difference is the record's own coordinate and no subtraction
    // rounds it.
    const Bytes trace = Image({Unexpired(c.lat, c.lon)});
    WriteTrace(trace);
    EXPECT_EQ(PartialTileEntryDelete(0, 0), 0);
    EXPECT_EQ(TraceBytes(), c.deleted ? Bytes() : trace);
  }
}

TEST_F(PartialTileTest, RemoveExpiredKeepsSurvivorsInOrderAndPrintsThem) {
  const t_partial_tile_info_struct a = Unexpired(10, 20);
  const t_partial_tile_info_struct aged = Expired(30, 40);
  const t_partial_tile_info_struct zero_age = Record(50, 60, kNowMsec, 0);
  // Valid for two hours, so that its print-out ends in 2 and can be told from the first record's.
  const t_partial_tile_info_struct b = Record(70, 80, kNowMsec, 2);
  WriteTrace(Image({a, aged, zero_age, b}));

  EXPECT_EQ(removeExpiredTileTrace(), 0);

  EXPECT_EQ(TraceBytes(), Image({a, b}));
  // Each removal is logged right after that record's expiry check and names the record's own
  // position, unlike the line of a delete. The counts come next, then the print-out of the
  // rewritten file, which is nested before the exiting line.
  EXPECT_EQ(TraceLog(),
            Concat({{Entering("removeExpiredTileTrace")},
                    ExpiryCheck(a),
                    ExpiryCheck(aged),
                    {Info("Removed Aged Entry 30.000000 40.000000\n")},
                    ZeroAgeCheck(),
                    {Info("Removed Aged Entry 50.000000 60.000000\n")},
                    ExpiryCheck(b),
                    {Info("Orig 4 Deleted 2 Remaining 2\n")},
                    PrintAll({Info("LL 10.000000 , 20.000000 "
                                   "1700000000000 1\n"),
                              Info("LL 70.000000 , 80.000000 "
                                   "1700000000000 2\n")}),
                    {Exiting("removeExpiredTileTrace")}}));
  EXPECT_TRUE(OtherEntries().empty());
}

struct FragmentCase {
  const char* name;
  Bytes before;
  Bytes after;
  // The counts cover whole records. A fragment is neither an original record nor a deleted one.
  const char* counts;
};

TEST_F(PartialTileTest, RewritesDropATrailingFragment) {
  const t_partial_tile_info_struct a = Unexpired(10, 20);
  const t_partial_tile_info_struct b = Unexpired(30, 40);
  const FragmentCase kCases[] = {
      {"50 bytes", Image({a, b}) + Fragment(2), Image({a, b}),
       "Orig 2 Deleted 0 Remaining 2\n"},
      {"one record and 23 bytes", Image({a}) + Fragment(23), Image({a}),
       "Orig 1 Deleted 0 Remaining 1\n"},
      {"shorter than a record", Fragment(10), Bytes(),
       "Orig 0 Deleted 0 Remaining 0\n"},
      {"empty", Bytes(), Bytes(), "Orig 0 Deleted 0 Remaining 0\n"},
  };
  // The delete asks for a position that none of the records has, so both calls leave the unexpired
  // records alone and only the fragment can go.
  const std::function<int()> kRewrites[] = {
      [] { return removeExpiredTileTrace(); },
      [] { return PartialTileEntryDelete(-50, -60); },
  };
  for (const FragmentCase& c : kCases) {
    for (const auto& rewrite : kRewrites) {
      SCOPED_TRACE(c.name);
      // Written again for each rewrite, since the one before has already cut the fragment off.
      WriteTrace(c.before);
      log_.clear();
      EXPECT_EQ(rewrite(), 0);
      EXPECT_EQ(TraceBytes(), c.after);
      EXPECT_EQ(telvar_test::FileSize(trace_),
                static_cast<long>(c.after.size()));
      // Only the line with the counts is compared, because the two functions log different lines
      // around it.
      EXPECT_EQ(log_.count(Info(c.counts)), 1);
    }
  }
}

TEST_F(PartialTileTest, ReadersIgnoreATrailingFragment) {
  const t_partial_tile_info_struct a = Unexpired(10, 20);
  const t_partial_tile_info_struct b = Unexpired(30, 40);
  WriteTrace(Image({a, b}) + Fragment(2));

  PartialTilePrintAll();
  EXPECT_EQ(TraceLog(),
            PrintAll({Info("LL 10.000000 , 20.000000 1700000000000 1\n"),
                      Info("LL 30.000000 , 40.000000 1700000000000 1\n")}));

  log_.clear();
  EXPECT_EQ(PartialTileContainsPoint(30, 40), 1);
  // One check for the first record, which does not hold the point, and one for the second, which
  // does.
  EXPECT_EQ(log_.count(Entering("PartialTileEntryExpired")), 2);
}

// A directory left where earlier versions put the new file does not block
// the rewrite.
TEST_F(PartialTileTest, DirectoryAtTheOldNewFileNameDoesNotBlockARewrite) {
  const t_partial_tile_info_struct a = Unexpired(10, 20);
  const t_partial_tile_info_struct aged = Expired(30, 40);
  WriteTrace(Image({a, aged}) + Fragment(5));
  ASSERT_EQ(mkdir(OldNewFilePath().c_str(), 0700), 0);

  EXPECT_EQ(removeExpiredTileTrace(), 0);

  EXPECT_EQ(TraceBytes(), Image({a}));
  EXPECT_EQ(log_.count(Info("Orig 2 Deleted 1 Remaining 1\n")), 1);
  // The directory is still there under its name, and the rewrite has added nothing beside it.
  EXPECT_EQ(OtherEntries(), std::vector<std::string>{"partial_tile.dat.tmp"});
}

// Lowers the file size limit to `limit` bytes with SIGXFSZ ignored, so
// that writes beyond it fail with EFBIG instead of killing the process;
// restores both on destruction. Works for root too, unlike permissions.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limit) {
    // The old limit and the old signal action are saved before either is changed, for the
    // destructor to put back.
    getrlimit(RLIMIT_FSIZE, &saved_limit_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_action_);
    struct rlimit lowered = saved_limit_;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, but could not raise a lowered hard limit.
    lowered.rlim_cur = limit;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~ScopedFileSizeLimit() {
    // The limit goes back first. If the signal action were restored first, a write beyond the low
    // limit could still end the process.
    setrlimit(RLIMIT_FSIZE, &saved_limit_);
    sigaction(SIGXFSZ, &saved_action_, nullptr);
  }
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_limit_;
  struct sigaction saved_action_;
  bool ok_ = false;
};

TEST_F(PartialTileTest, RewriteThatCannotWriteTheNewFileKeepsTheOldOne) {
  const t_partial_tile_info_struct match = Unexpired(10, 20);
  const t_partial_tile_info_struct a = Unexpired(30, 40);
  const t_partial_tile_info_struct b = Unexpired(50, 60);
  const Bytes trace = Image({match, a, b});
  WriteTrace(trace);

  {
    // Room for one surviving record but not two.
    ScopedFileSizeLimit limit(kTraceRecordEncodedLength);
    // With the normal limit the rewrite would simply succeed and the checks below would make no
    // sense, so the test stops here.
    ASSERT_TRUE(limit.ok());
    // The result is 0 although nothing could be replaced.
    EXPECT_EQ(PartialTileEntryDelete(10, 20), 0);
  }

  EXPECT_EQ(TraceBytes(), trace);
  EXPECT_TRUE(OtherEntries().empty());
  // The counts are all 0 after the failed write, although three records were in the file. This
  // line is what tells the failure from a normal run.
  EXPECT_EQ(log_.count(Info("Orig 0 Deleted 0 Remaining 0\n")), 1);
  EXPECT_EQ(TraceLog().back(), Exiting("PartialTileEntryDelete"));
}

TEST_F(PartialTileTest, RewritesOfAMissingFileCreateNothing) {
  EXPECT_EQ(removeExpiredTileTrace(), 0);
  EXPECT_EQ(PartialTileEntryDelete(10, 20), 0);
  // Both calls report zero counts and return 0. Only the removal of expired records prints the
  // trace afterwards, the delete does not.
  EXPECT_EQ(TraceLog(), Concat({{Entering("removeExpiredTileTrace"),
                                 Info("Orig 0 Deleted 0 Remaining 0\n")},
                                PrintAll({}),
                                {Exiting("removeExpiredTileTrace"),
                                 Entering("PartialTileEntryDelete"),
                                 Info("Orig 0 Deleted 0 Remaining 0\n"),
                                 Exiting("PartialTileEntryDelete")}}));
  EXPECT_FALSE(telvar_test::FileExists(trace_));
  EXPECT_TRUE(OtherEntries().empty());
}

TEST_F(PartialTileTest, ReadersOfAMissingFileFindNothing) {
  PartialTilePrintAll();
  EXPECT_EQ(PartialTileContainsPoint(10, 20), 0);
  EXPECT_EQ(TraceLog(), Concat({PrintAll({}),
                                {Entering("PartialTileContainsPoint"),
                                 Info("Finding 10.000000 20.000000 \n"),
                                 Exiting("PartialTileContainsPoint")}}));
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(telvar_test::FileExists(trace_));
}

// ---- PartialTileFileAppend ----

TEST_F(PartialTileTest, AppendCreatesTheFileWithOneRecord) {
  // Both coordinates have exact binary values, so the logged text and the stored bytes involve no
  // rounding.
  t_partial_tile_info_struct record = Record(10.5f, -20.25f, kNowMsec, 24);
  // Whatever the caller leaves in the reserved field must not reach the file. The expected image
  // below is therefore built with 0.
  record.reserved = 0x12345678;
  PartialTileFileAppend(&record);

  record.reserved = 0;
  EXPECT_EQ(TraceBytes(), Image({record}));
  EXPECT_EQ(TraceLog(), Concat({{Entering("PartialTileFileAppend")},
                                PrintAll({Info("LL 10.500000 , -20.250000 "
                                               "1700000000000 24\n")}),
                                {Exiting("PartialTileFileAppend")}}));
}

TEST_F(PartialTileTest, AppendWithoutDirectoryWritesNothingAndStillPrints) {
  // The directory in this path does not exist, so the file cannot be created and the append has
  // nowhere to write.
  const std::string missing = dir_.file("absent/partial_tile.dat");
  PartialTileSetFilePath(missing.c_str());
  t_partial_tile_info_struct record = Unexpired(10, 20);
  PartialTileFileAppend(&record);

  EXPECT_FALSE(telvar_test::FileExists(missing));
  EXPECT_EQ(TraceLog(), Concat({{Entering("PartialTileFileAppend")},
                                PrintAll({}),
                                {Exiting("PartialTileFileAppend")}}));
}

TEST_F(PartialTileTest, AppendOfNullIsRefused) {
  const Bytes trace = Image({Unexpired(10, 20)});
  WriteTrace(trace);
  PartialTileFileAppend(nullptr);
  EXPECT_EQ(TraceBytes(), trace);
  // A null record ends the call at once: neither the print-out nor an exiting line follows, and
  // the file above is unchanged.
  EXPECT_EQ(TraceLog(), (Lines{Entering("PartialTileFileAppend"),
                               Info("Attempt to add NULL")}));
}

struct AppendCase {
  const char* name;
  Bytes before;
  // The whole records that must still precede the new one.
  Bytes kept;
};

TEST_F(PartialTileTest, AppendLandsOnARecordBoundary) {
  const t_partial_tile_info_struct a = Unexpired(10, 20);
  // Expired already, and still kept: an append cuts a torn tail but removes no records.
  const t_partial_tile_info_struct b = Expired(30, 40);
  // Records are found by their offset, so a new one written behind a torn tail would be read out
  // of step. With one record and 23 stray bytes, the stray bytes go and the new record follows the
  // first directly.
  const AppendCase kCases[] = {
      {"empty file", Bytes(), Bytes()},
      {"two records", Image({a, b}), Image({a, b})},
      {"torn first record", Fragment(1), Bytes()},
      {"record and torn tail of 23", Image({a}) + Fragment(23), Image({a})},
      {"two records and torn tail of 5", Image({a, b}) + Fragment(5),
       Image({a, b})},
  };
  // The position differs from those in the files, so the new record's line in the print-out can be
  // counted without doubt. It expired long ago, which keeps it neither out of the file nor out of
  // the print-out.
  t_partial_tile_info_struct added = Record(-1.5f, 2.5f, 42, 7);
  for (const AppendCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteTrace(c.before);
    log_.clear();
    PartialTileFileAppend(&added);
    EXPECT_EQ(TraceBytes(), c.kept + Image({added}));
    EXPECT_EQ(log_.count(Info("LL -1.500000 , 2.500000 42 7\n")), 1);
  }
}

// Something other than the trace file planted at the trace path: the
// append neither follows a symlink (cutting and extending its target) nor
// writes to anything that is not a regular file, and the print-out still
// runs.
struct PlantedCase {
  const char* name;
  // Whether the victim file exists beforehand; else it must not come to be.
  bool victim_exists;
  // Puts the object at the trace path and returns whether that worked.
  std::function<bool(const std::string& trace, const std::string& victim)>
      plant;
};

TEST_F(PartialTileTest, AppendWritesOnlyTheTraceFileItself) {
  // The victim lies in a directory of its own, away from the trace file's.
  telvar_test::TempDir elsewhere;
  const std::string victim = elsewhere.file("victim");
  // A record and a torn tail: an append through a symlink would cut the
  // tail off and add a record.
  const Bytes precious = Image({Unexpired(1, 2)}) + Fragment(6);
  const PlantedCase kCases[] = {
      {"symlink to a file", true,
       [&](const std::string& trace, const std::string& target) {
         return telvar_test::WriteFileBytes(target, precious) &&
                symlink(target.c_str(), trace.c_str()) == 0;
       }},
      {"dangling symlink", false,
       [](const std::string& trace, const std::string& target) {
         return symlink(target.c_str(), trace.c_str()) == 0;
       }},
      {"FIFO", false,
       [](const std::string& trace, const std::string&) {
         return mkfifo(trace.c_str(), 0600) == 0;
       }},
  };
  t_partial_tile_info_struct added = Record(-1.5f, 2.5f, 42, 7);
  for (const PlantedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both names must be free before planting, since symlink and mkfifo fail on a name that
    // exists. In the first round there is nothing to remove, so the results are ignored.
    unlink(trace_.c_str());
    unlink(victim.c_str());
    ASSERT_TRUE(c.plant(trace_, victim));
    struct stat planted;
    // Unlike stat, lstat describes the link itself and not its target, and so also works for the
    // dangling one.
    ASSERT_EQ(lstat(trace_.c_str(), &planted), 0);
    log_.clear();

    alarm(60);  // ends the test, failed, if the append blocks
    PartialTileFileAppend(&added);
    alarm(0);

    struct stat after;
    ASSERT_EQ(lstat(trace_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    // The same mode and inode as before mean that the planted object was neither replaced by a new
    // file nor changed in kind.
    EXPECT_EQ(after.st_ino, planted.st_ino);
    if (c.victim_exists) {
      EXPECT_EQ(telvar_test::ReadFileBytes(victim), precious);
    } else {
      EXPECT_FALSE(telvar_test::FileExists(victim));
    }
    // The print-out ran once but shows no trace of the new record, so nothing was added where a
    // reader would find it.
    EXPECT_EQ(log_.count(Info("LL -1.500000 , 2.500000 42 7\n")), 0);
    EXPECT_EQ(log_.count(Entering("PartialTilePrintAll")), 1);
    EXPECT_EQ(log_.count(Exiting("PartialTileFileAppend")), 1);
  }
}

// A FIFO planted at the trace path would hold a reader's open until a
// writer came; it is passed by as a file that cannot be opened. The alarm
// ends the test, failed, if a call blocks.
TEST_F(PartialTileTest, ReadersAndRewritesDoNotWaitOnAFifo) {
  ASSERT_EQ(mkfifo(trace_.c_str(), 0600), 0);
  alarm(60);
  EXPECT_EQ(PartialTileContainsPoint(10, 20), 0);
  EXPECT_EQ(removeExpiredTileTrace(), 0);
  EXPECT_EQ(PartialTileEntryDelete(10, 20), 0);
  PartialTilePrintAll();
  alarm(0);
  // One line from each of the two rewrites, which treat the FIFO as a trace without records.
  EXPECT_EQ(log_.count(Info("Orig 0 Deleted 0 Remaining 0\n")), 2);
  struct stat status;
  ASSERT_EQ(lstat(trace_.c_str(), &status), 0);
  // A rewrite that put a new file in place would have turned the FIFO into a regular file.
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_TRUE(OtherEntries().empty());
}

// ---- the trace path ----

TEST_F(PartialTileTest, SetFilePathKeepsItsOwnCopy) {
  std::string path = dir_.file("other.dat");
  const std::string expected = path;
  PartialTileSetFilePath(path.c_str());
  // Overwrites the text in place at the same length. Had the module kept only the pointer, the
  // append below would go to a path made of x characters.
  path.assign(path.size(), 'x');

  t_partial_tile_info_struct record = Unexpired(10, 20);
  PartialTileFileAppend(&record);
  EXPECT_EQ(telvar_test::ReadFileBytes(expected), Image({record}));
  // The path set by the fixture is no longer in use once another has been set.
  EXPECT_FALSE(telvar_test::FileExists(trace_));
}

}  // namespace
