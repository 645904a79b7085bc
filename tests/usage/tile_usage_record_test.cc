/*
 * Tests the usage record, its log dump, and the ownership and association rules of the types
 * around it. Records take their stamp from a clock that the tests replace, and are compared as
 * whole values built by Record, whose arguments are the stamp, then visit, adjacent, hit,
 * unconfirmed hit and outlier. The dump is checked through captured log lines, with the time
 * renderer swapped to force results ctime would not give. Time zone matters to that text, so the
 * dump tests share a fixture.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include <telvar/tile_usage_record.h>
#include <telvar/tile_usage_recorder.h>

#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/usage/usage_test_support.h"
#include "usage/tile_usage_recorder_impl.h"
#include "usage/usage_record_dump.h"

namespace {

using telvar::TileUsageRecord;
using telvar_test::LogCapture;
using telvar_test::Record;
using telvar_test::ScopedClock;
using telvar_test::Verbose;

TEST(TileUsageRecord, NewRecordIsStampedWithTheClockIn32Bits) {
  struct Case {
    int64_t now;
    int32_t stamp;
  } cases[] = {
      {0, 0},
      {1700000000, 1700000000},
      {INT32_MAX, INT32_MAX},
      // Beyond 2038 the stamp keeps the low 32 bits, as the file does.
      {0x100000005LL, 5},
      {0xFFFFFFFFLL, -1},
  };
  for (const Case& c : cases) {
    ScopedClock clock(c.now);
    // The constructor reads the clock, so the clock has to be set before this line.
    TileUsageRecord record;
    EXPECT_EQ(record.timestamp, c.stamp) << "now " << c.now;
    EXPECT_EQ(record, Record(c.stamp));
  }
}

TEST(TileUsageRecord, CopyTakesTheStampAndEveryCounter) {
  ScopedClock clock(5);
  TileUsageRecord original = Record(123, 1, 2, 3, 4, 5);
  // Moves the clock between the two constructions, so a copy that took a new stamp would show 999
  // instead of 123.
  clock.set(999);
  TileUsageRecord copy(original);
  EXPECT_EQ(copy, Record(123, 1, 2, 3, 4, 5));
}

TEST(TileUsageRecord, MergeAddsCountersWrappingAndKeepsTheStamp) {
  struct Case {
    TileUsageRecord into;
    TileUsageRecord other;
    TileUsageRecord merged;
  } cases[] = {
      {Record(10, 1, 2, 3, 4, 5), Record(20, 10, 20, 30, 40, 50),
       Record(10, 11, 22, 33, 44, 55)},
      {Record(10, 0, 7, 0, 0, 1), Record(5, 1, 0, 0, 0, 0),
       Record(10, 1, 7, 0, 0, 1)},
      // Signed 32-bit addition that wraps, in every counter.
      {Record(1, INT32_MAX, -1, INT32_MIN, 5, INT32_MAX),
       Record(2, 1, 1, -1, -6, INT32_MAX),
       Record(1, INT32_MIN, 0, INT32_MAX, -1, -2)},
  };
  for (Case& c : cases) {
    // Sums are taken modulo 2^32: INT32_MAX + INT32_MAX is 4294967294, which reads as -2, and
    // INT32_MIN - 1 becomes INT32_MAX. The stamp of `into` stays, whether the other record is
    // newer or older.
    EXPECT_EQ(c.into.merge(c.other), 0);
    EXPECT_EQ(c.into, c.merged);
  }
}

// ctime text is in local time, so the fixed strings expected below hold only while the zone is
// UTC. As a member, the guard is set up anew for each test.
class DumpUsageRec : public testing::Test {
 protected:
  telvar_test::ScopedUtc utc_;
};

TEST_F(DumpUsageRec, ShowsCtimeTextWithoutItsNewline) {
  struct Case {
    int32_t stamp;
    const char* text;
  } cases[] = {
      {1700000000, "Tue Nov 14 22:13:20 2023"},
      {0, "Thu Jan  1 00:00:00 1970"},
      {-1, "Wed Dec 31 23:59:59 1969"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    telvar::dumpUsageRec(Record(c.stamp, 1, 2, -3, 4, 5));
    EXPECT_EQ(log.lines(),
              (std::vector<telvar_test::LogLine>{
                  Verbose("TileUsage", std::string("timestamp [") + c.text +
                                           "], visit[1], adjacent[2], hit[-3], "
                                           "unconfirmed hit[4], outlier[5]")}));
  }
}

char* RenderWithCtime(const time_t* seconds) { return std::ctime(seconds); }

// The dump renders times itself, reentrantly; its text must stay what
// ctime gives, also right after the zone changes.
TEST_F(DumpUsageRec, TimeTextIsCtimesInEveryZone) {
  // UTC comes back at the end, after zones with other offsets, so a zone remembered from an
  // earlier round would show. The offsets with half hours catch code that counts in whole hours.
  const char* zones[] = {"UTC",
                         "EST5EDT,M3.2.0,M11.1.0",
                         "<+0530>-5:30",
                         "CET-1CEST,M3.5.0,M10.5.0/3",
                         "NZST-12NZDT,M9.5.0,M4.1.0/3",
                         "<-0330>3:30",
                         "UTC"};
  // Changes of daylight saving time come as pairs one second apart. In the New York zone
  // 1710053999 is 01:59:59 and 1710054000 is already 03:00:00. The 32-bit limits reach back to
  // 1901 and on to 2038.
  const int32_t stamps[] = {
      0,          -1,         1,          INT32_MIN, INT32_MAX, 1700000000,
      1710054000,  // 2024-03-10 07:00 UTC, New York's spring change
      1710053999, 1730613600, 1730613599,
      1711846800,  // 2024-03-31 01:00 UTC, the European change
      1711846799, 1727528400, 1727528399, 951782400,  // 2000-02-29
  };
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    for (int32_t stamp : stamps) {
      SCOPED_TRACE(testing::Message() << zone << " " << stamp);
      const TileUsageRecord record = Record(stamp, 1, 2, 3, 4, 5);
      LogCapture log;
      telvar::usage::DumpUsageRecRenderedBy(record, &RenderWithCtime);
      telvar::dumpUsageRec(record);
      telvar::usage::RecordDumper dumper;
      dumper.Dump(record);
      // Fatal on failure, because the comparisons below index three lines.
      ASSERT_EQ(log.lines().size(), 3u);
      EXPECT_EQ(log.lines()[1], log.lines()[0]);
      EXPECT_EQ(log.lines()[2], log.lines()[0]);
    }
  }
}

// Stands for a time that cannot be converted, which ctime signals with a null pointer.
char* RenderNothing(const time_t*) { return nullptr; }

TEST_F(DumpUsageRec, ShowsTheRawSecondsWhenTheTimeCannotBeRendered) {
  struct Case {
    int32_t stamp;
    const char* shown;
  } cases[] = {
      {1700000000, "1700000000"},
      // The raw stamp is shown as unsigned.
      {-1, "4294967295"},
      {INT32_MIN, "2147483648"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // The stamp's bits are read as unsigned 32-bit, so -1 shows as 2^32 - 1 and INT32_MIN as 2^31.
    // Counters stay signed.
    telvar::usage::DumpUsageRecRenderedBy(Record(c.stamp, 0, 0, 7, 0, 0),
                                          &RenderNothing);
    EXPECT_EQ(log.lines(),
              (std::vector<telvar_test::LogLine>{
                  Verbose("TileUsage", std::string("timestamp [") + c.shown +
                                           "], visit[0], adjacent[0], hit[7], "
                                           "unconfirmed hit[0], outlier[0]")}));
  }
}

// The renderer is a plain function pointer and can carry no data, so the test passes its text
// through this global.
char render_buffer[64];
char* RenderBuffer(const time_t*) { return render_buffer; }

// The newline of ctime is just one case of the rule. A tab ends "ab\tcd" after two characters, a
// leading newline leaves nothing, and the byte 0xE9, outside ASCII, ends the text as well.
TEST_F(DumpUsageRec, CutsTheTextAtItsFirstNonPrintableCharacter) {
  struct Case {
    const char* rendered;
    const char* shown;
  } cases[] = {
      {"Mon Jan  1 00:00:00 2024\n", "Mon Jan  1 00:00:00 2024"},
      {"no newline at all", "no newline at all"},
      {"ab\tcd\n", "ab"},
      {"\nleading", ""},
      {"caf\xe9 au lait", "caf"},
  };
  for (const Case& c : cases) {
    std::snprintf(render_buffer, sizeof(render_buffer), "%s", c.rendered);
    LogCapture log;
    telvar::usage::DumpUsageRecRenderedBy(Record(0), &RenderBuffer);
    EXPECT_EQ(log.lines(),
              (std::vector<telvar_test::LogLine>{
                  Verbose("TileUsage", std::string("timestamp [") + c.shown +
                                           "], visit[0], adjacent[0], hit[0], "
                                           "unconfirmed hit[0], outlier[0]")}))
        << "rendered " << c.rendered;
  }
}

TEST(TileWithUsage, StartsEmptyAndDestroysWhatItHolds) {
  {
    telvar::TileWithUsage empty;
    EXPECT_EQ(empty.tileFile, nullptr);
    EXPECT_EQ(empty.usageList, nullptr);
    EXPECT_EQ(empty.reserved, 0u);
  }  // Destroying it with nothing held is harmless.

  // Declared outside the blocks because the fake file writes to it while it is being destroyed, at
  // the end of the block.
  bool destroyed = false;
  {
    telvar::TileWithUsage tile;
    auto* file = new telvar_test::FakeTileFile(1, 2, 3, 4);
    file->destroyed = &destroyed;
    tile.tileFile = file;
  }
  EXPECT_TRUE(destroyed);

  {
    // A history without a tile file; the leak checker sees the records.
    telvar::TileWithUsage tile;
    // Two records, so that freeing only the head of the history would leak the other.
    telvar_test::SetHistory(&tile, {Record(2), Record(1)});
  }
  // Reset, or the result of the earlier block would satisfy the final check.
  destroyed = false;
  {
    telvar::TileWithUsage tile;
    auto* file = new telvar_test::FakeTileFile(1, 2, 3, 4);
    file->destroyed = &destroyed;
    tile.tileFile = file;
    telvar_test::SetHistory(&tile, {Record(2)});
  }
  EXPECT_TRUE(destroyed);
}

TEST(TileDescriptor, StartsAtZero) {
  telvar::TileDescriptor desc;
  EXPECT_EQ(desc.recordCount, 0);
  EXPECT_EQ(desc.latitude, 0.0);
  EXPECT_EQ(desc.longitude, 0.0);
  EXPECT_EQ(desc.latitudeStep, 0.0f);
  EXPECT_EQ(desc.longitudeStep, 0.0f);
}

TEST(TileUsageRecorder, NewRecorderHasNoTilesUntilAssociated) {
  telvar::TileUsageRecorder* recorder =
      telvar::TileUsageRecorder::createInstance();
  ASSERT_NE(recorder, nullptr);
  // The interface does not show the list or the dirty flag, so the test looks at the
  // implementation's fields.
  auto* impl = dynamic_cast<telvar::TileUsageRecorderImpl*>(recorder);
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->tileList, nullptr);
  EXPECT_FALSE(impl->dirty);

  ostrel::List<telvar::TileWithUsage*> first;
  ostrel::List<telvar::TileWithUsage*> second;
  EXPECT_EQ(recorder->associateWithTileList(first), 0);
  // The recorder keeps the address and not a copy, so a list must outlive its use by the recorder.
  // Here both lists are still alive when the recorder is deleted.
  EXPECT_EQ(impl->tileList, &first);
  EXPECT_TRUE(impl->dirty);
  // Cleared by hand, so the second association has to set it again; replacing one list by another
  // counts as a change too.
  impl->dirty = false;
  EXPECT_EQ(recorder->associateWithTileList(second), 0);
  EXPECT_EQ(impl->tileList, &second);
  EXPECT_TRUE(impl->dirty);
  delete recorder;
}

}  // namespace
