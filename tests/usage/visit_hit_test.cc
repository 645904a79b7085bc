/*
 * Tests how the recorder turns a position fix into counters on the tiles of its list. For visit,
 * the fix is compared with the tile's edges and counts as inside, adjacent or nothing; for hit,
 * the access point of each lookup is searched in the tiles and its distance from the fix decides
 * between hit and outlier, while an invalid fix gives an unconfirmed hit. A recorder needs
 * associateWithTileList before either call, or both fail with 2. Results are read from the tile's
 * history, the dirty flag and the captured log, under a pinned clock, controller and time zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <telvar/host/scan.h>

#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/usage/usage_test_support.h"
#include "usage/tile_usage_recorder_impl.h"

namespace {

using telvar::LocationEstimation;
using telvar::LookupRecord;
using telvar::Point2D;
using telvar::TileUsageRecord;
using telvar::TileUsageRecorderImpl;
using telvar::TileWithUsage;
using telvar_test::Error;
using telvar_test::History;
using telvar_test::kDegreeToRad;
using telvar_test::LogCapture;
using telvar_test::Mac;
using telvar_test::Record;
using telvar_test::TileList;
using telvar_test::Verbose;

constexpr int64_t kNow = 1700000000;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A fix at a position in degrees.
LocationEstimation Fix(double lat_deg, double lon_deg, bool valid = true) {
  return LocationEstimation(
      valid, Point2D(lat_deg * kDegreeToRad, lon_deg * kDegreeToRad));
}

// Members are destroyed in reverse order, so the recorder goes first, while the tiles, clock and
// controller it may refer to still exist. Keep it declared last.
class VisitHit : public testing::Test {
 protected:
  telvar_test::ScopedUtc utc_;
  telvar_test::ScopedController controller_;
  telvar_test::ScopedClock clock_{kNow};
  TileList tiles_;
  TileUsageRecorderImpl recorder_;
};

// ---- visit ----

enum Outcome { kNone, kInside, kAdjacent };

// The cases describe a box that is open to the south and west and closed to the north and east: a
// fix on the south edge is adjacent, one on the north edge is inside. The offset of 1e-6 rad is
// about 6 m, near enough to be adjacent. A coordinate that is not a number matches nothing, yet
// the call still succeeds.
TEST_F(VisitHit, VisitClassifiesTheFixAgainstEachEdge) {
  // Corner values as the tile's corner points hold them.
  const double south = 10.0 * kDegreeToRad, north = (10.0 + 1.0) * kDegreeToRad;
  // The sum is formed in degrees before the conversion. Converting the parts separately could
  // differ in the last bit and move an edge case to the other side.
  const double west = 20.0 * kDegreeToRad, east = (20.0 + 2.0) * kDegreeToRad;
  const double mid_lat = 10.5 * kDegreeToRad, mid_lon = 21.0 * kDegreeToRad;
  struct Case {
    const char* name;
    double lat_rad, lon_rad;
    Outcome outcome;
  } cases[] = {
      {"middle", mid_lat, mid_lon, kInside},
      {"south edge", south, mid_lon, kAdjacent},
      {"north edge", north, mid_lon, kInside},
      {"west edge", mid_lat, west, kAdjacent},
      {"east edge", mid_lat, east, kInside},
      {"north-east corner", north, east, kInside},
      {"south-west corner", south, west, kAdjacent},
      {"just north of the tile", north + 1e-6, mid_lon, kAdjacent},
      {"far away", 40.0 * kDegreeToRad, mid_lon, kNone},
      {"latitude not a number", kNaN, mid_lon, kNone},
      {"longitude not a number", mid_lat, kNaN, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tile and recorder per case, since the clock stands still and counts from earlier
    // cases could otherwise add up in one record.
    TileList tiles;
    TileWithUsage* tile = tiles.Add(10.0, 20.0, 1.0, 2.0);
    TileUsageRecorderImpl recorder;
    recorder.associateWithTileList(tiles.list());
    LocationEstimation fix(true, Point2D(c.lat_rad, c.lon_rad));
    // Starts after the association, so the log holds just what visit writes.
    LogCapture log;
    EXPECT_EQ(recorder.visit(fix), 0);
    switch (c.outcome) {
      case kNone:
        // A tile the fix does not touch gets no list at all, not an empty one.
        EXPECT_EQ(tile->usageList, nullptr);
        EXPECT_TRUE(log.lines().empty());
        break;
      // The tile's line follows the record's own lines, once it is added.
      case kInside:
        EXPECT_EQ(History(tile->usageList),
                  (std::vector<TileUsageRecord>{Record(kNow, 1)}));
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back(),
                  Verbose("TileUsage", "visiting tile (10.0000,20.0000)"));
        break;
      case kAdjacent:
        EXPECT_EQ(History(tile->usageList),
                  (std::vector<TileUsageRecord>{Record(kNow, 0, 1)}));
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back(),
                  Verbose("TileUsage",
                          "fix is very close to tile (10.0000,20.0000)"));
        break;
    }
    // Holds for kNone as well: a valid fix marks the recorder dirty even when no tile changed.
    EXPECT_TRUE(recorder.dirty);
  }
}

// Covers tiles whose longitudes wrap or touch zero, where a plain west < east comparison or a sign
// test goes wrong. On the wrapped tile a fix exactly on the west corner leaves no record, whereas
// the plain tile above counts its west edge as adjacent.
TEST_F(VisitHit, VisitAcrossTheAntimeridianAndAtLongitudeZero) {
  // The step is signed: 179.5 + (-359.0) = -179.5, so the east corner is stored as a smaller
  // number than the west one although the tile is just one degree wide. Near longitude 0, 0.001
  // degrees is roughly 110 m and counts as adjacent; a whole degree does not.
  struct Case {
    const char* name;
    double tile_lon, lon_step;  // degrees
    double fix_lon;             // degrees
    Outcome outcome;
  } cases[] = {
      // West corner at +179.5, east corner stored at -179.5.
      {"east of the west corner", 179.5, -359.0, 179.8, kInside},
      {"west of the east corner", 179.5, -359.0, -179.7, kInside},
      {"on the east corner", 179.5, -359.0, -179.5, kInside},
      {"on the west corner", 179.5, -359.0, 179.5, kNone},
      {"west of the west corner", 179.5, -359.0, 179.0, kNone},
      {"east of the east corner", 179.5, -359.0, -179.0, kNone},
      {"longitude zero", 179.5, -359.0, 0.0, kNone},
      // West edge on longitude 0.
      {"west edge 0, small positive", 0.0, 1.0, 0.001, kInside},
      {"west edge 0, small negative", 0.0, 1.0, -0.001, kAdjacent},
      {"west edge 0, far west", 0.0, 1.0, -1.0, kNone},
      // East edge on longitude 0.
      {"east edge 0, small negative", -1.0, 1.0, -0.001, kInside},
      {"east edge 0, zero", -1.0, 1.0, 0.0, kInside},
      {"east edge 0, small positive", -1.0, 1.0, 0.001, kAdjacent},
      {"east edge 0, far east", -1.0, 1.0, 1.0, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileList tiles;
    TileWithUsage* tile = tiles.Add(10.0, c.tile_lon, 1.0, c.lon_step);
    TileUsageRecorderImpl recorder;
    recorder.associateWithTileList(tiles.list());
    // The latitude is the middle of the tile, so longitude alone decides the outcome.
    LocationEstimation fix = Fix(10.5, c.fix_lon);
    EXPECT_EQ(recorder.visit(fix), 0);
    // Stays empty for kNone, which matches because History returns an empty vector for a null
    // list.
    std::vector<TileUsageRecord> expected;
    if (c.outcome == kInside) expected = {Record(kNow, 1)};
    if (c.outcome == kAdjacent) expected = {Record(kNow, 0, 1)};
    EXPECT_EQ(History(tile->usageList), expected);
  }
}

TEST_F(VisitHit, VisitRecordsEveryTileOfTheList) {
  TileWithUsage* inside = tiles_.Add(10.0, 20.0, 1.0, 1.0);
  TileWithUsage* next_to = tiles_.Add(10.0, 21.0, 1.0, 1.0);
  TileWithUsage* far = tiles_.Add(30.0, 20.0, 1.0, 1.0);
  recorder_.associateWithTileList(tiles_.list());
  // The fix is inside the first tile and 0.001 degrees west of the second tile's west edge at
  // 21.0, so one call must update both.
  LocationEstimation fix = Fix(10.5, 20.999);
  EXPECT_EQ(recorder_.visit(fix), 0);
  // A second visit a minute later adds to the existing record: the count becomes 2 and the stamp
  // stays that of the first visit.
  clock_.advance(60);
  EXPECT_EQ(recorder_.visit(fix), 0);
  EXPECT_EQ(History(inside->usageList),
            (std::vector<TileUsageRecord>{Record(kNow, 2)}));
  EXPECT_EQ(History(next_to->usageList),
            (std::vector<TileUsageRecord>{Record(kNow, 0, 2)}));
  EXPECT_EQ(far->usageList, nullptr);
}

TEST_F(VisitHit, InvalidFixIsIgnoredByVisit) {
  TileWithUsage* tile = tiles_.Add(10.0, 20.0, 1.0, 1.0);
  recorder_.associateWithTileList(tiles_.list());
  // Cleared by hand after the association, so that the check below speaks for visit alone.
  recorder_.dirty = false;
  LocationEstimation fix = Fix(10.5, 20.5, /*valid=*/false);
  LogCapture log;
  EXPECT_EQ(recorder_.visit(fix), 0);
  EXPECT_EQ(tile->usageList, nullptr);
  EXPECT_FALSE(recorder_.dirty);
  EXPECT_TRUE(log.lines().empty());
}

// The flag depends on the validity of the fix, not on whether a record was written.
TEST_F(VisitHit, ValidFixSetsDirtyEvenWithoutTiles) {
  recorder_.associateWithTileList(tiles_.list());
  recorder_.dirty = false;
  LocationEstimation fix = Fix(10.5, 20.5);
  EXPECT_EQ(recorder_.visit(fix), 0);
  EXPECT_TRUE(recorder_.dirty);
}

// The missing list is reported even though there are no lookups to process, and the flag keeps the
// false it had after construction.
TEST_F(VisitHit, WithoutTileListBothFailWith2AndLeaveDirtyAlone) {
  LocationEstimation fix = Fix(10.5, 20.5);
  ostrel::List<LookupRecord> lookups;
  LogCapture log;
  EXPECT_EQ(recorder_.visit(fix), 2);
  EXPECT_EQ(recorder_.hit(fix, lookups), 2);
  EXPECT_FALSE(recorder_.dirty);
  // Comparing the whole log shows that each failure writes one error line and nothing else.
  EXPECT_EQ(log.lines(), (std::vector<telvar_test::LogLine>{
                             Error("TileUsage", "visit failed 2"),
                             Error("TileUsage", "hit failed 2")}));
}

// ---- hit ----

// Lookups for the given MACs, the first at the head.
void SetLookups(ostrel::List<LookupRecord>* lookups,
                const std::vector<telvar::MacAddress>& macs) {
  // Walks backwards because insertFront puts the last inserted lookup at the head.
  for (auto it = macs.rbegin(); it != macs.rend(); ++it) {
    lookups->insertFront(LookupRecord(telvar::ScanRecord(*it)));
  }
}

// Degrees of latitude for `meters` north along a meridian of the host's
// great-circle sphere.
double MetersNorth(double meters) {
  // Arc length divided by radius is the angle in radians, then converted to degrees; 250 m is
  // about 0.00225 degrees.
  return meters / Point2D::kEarthRadiusMeter / kDegreeToRad;
}

// Validity is decided before distance: the invalid fix is 5000 m away and still counts as
// unconfirmed, not as an outlier. The distances stay 1 m off the threshold of 250 so that rounding
// in the great-circle formula cannot flip a case. A NaN compares false with everything, so a check
// phrased as "distance > threshold" would wrongly count it as a hit.
TEST_F(VisitHit, HitClassifiesByDistanceAndValidity) {
  struct Case {
    const char* name;
    bool valid;
    double ap_meters_north;  // from the fix
    int32_t threshold;
    TileUsageRecord record;
    const char* line;
  } cases[] = {
      {"same place, threshold 0", true, 0.0, 0, Record(kNow, 0, 0, 1),
       "confirmed hit on tile (10.0000,20.0000)"},
      {"inside the threshold", true, 249.0, 250, Record(kNow, 0, 0, 1),
       "confirmed hit on tile (10.0000,20.0000)"},
      {"beyond the threshold", true, 251.0, 250, Record(kNow, 0, 0, 0, 0, 1),
       "outlier hit on tile (10.0000,20.0000)"},
      {"beyond threshold 0", true, 1.0, 0, Record(kNow, 0, 0, 0, 0, 1),
       "outlier hit on tile (10.0000,20.0000)"},
      {"invalid fix", false, 5000.0, 250, Record(kNow, 0, 0, 0, 1),
       "NOT confirmed hit on tile (10.0000,20.0000)"},
      // A distance that is not a number is no confirmation.
      {"distance not a number", true, kNaN, 250, Record(kNow, 0, 0, 0, 0, 1),
       "outlier hit on tile (10.0000,20.0000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting is changed on the fixture's own controller, so it lasts no longer than this
    // test; each case sets it before calling hit.
    controller_->hitDistanceThresholdM = c.threshold;
    TileList tiles;
    TileWithUsage* tile = tiles.Add(10.0, 20.0, 1.0, 1.0);
    // The access point shares the fix's longitude, so the distance comes from the latitude offset
    // alone.
    telvar_test::FakeOf(tile)->AddAccessPoint(
        Mac(1), 10.5 + MetersNorth(c.ap_meters_north), 20.5);
    TileUsageRecorderImpl recorder;
    recorder.associateWithTileList(tiles.list());
    ostrel::List<LookupRecord> lookups;
    SetLookups(&lookups, {Mac(1)});
    LocationEstimation fix = Fix(10.5, 20.5, c.valid);
    LogCapture log;
    EXPECT_EQ(recorder.hit(fix, lookups), 0);
    EXPECT_EQ(History(tile->usageList),
              (std::vector<TileUsageRecord>{c.record}));
    // The classification is logged before the record is added.
    ASSERT_FALSE(log.lines().empty());
    // The first line is checked here, while visit logs its tile line last.
    EXPECT_EQ(log.lines().front(), Verbose("TileUsage", c.line));
  }
}

TEST_F(VisitHit, HitRecordsEachTileThatHoldsTheAp) {
  TileWithUsage* first = tiles_.Add(10.0, 20.0, 1.0, 1.0);
  TileWithUsage* second = tiles_.Add(10.0, 21.0, 1.0, 1.0);
  TileWithUsage* neither = tiles_.Add(30.0, 20.0, 1.0, 1.0);
  telvar_test::FakeOf(first)->AddAccessPoint(Mac(1), 10.5, 20.5);
  // This position lies outside the second tile's box, which starts at 21.0. The hit still counts
  // there, because the tile is chosen by holding the MAC and judged by distance, not by its
  // bounds.
  telvar_test::FakeOf(second)->AddAccessPoint(Mac(1), 10.5, 20.5);
  telvar_test::FakeOf(second)->AddAccessPoint(Mac(2), 10.5, 21.5);
  recorder_.associateWithTileList(tiles_.list());
  ostrel::List<LookupRecord> lookups;
  // Mac(1) twice; Mac(3) is in no tile.
  SetLookups(&lookups, {Mac(1), Mac(2), Mac(3), Mac(1)});
  LocationEstimation fix = Fix(10.5, 20.5);
  LogCapture log;
  EXPECT_EQ(recorder_.hit(fix, lookups), 0);
  EXPECT_EQ(History(first->usageList),
            (std::vector<TileUsageRecord>{Record(kNow, 0, 0, 2)}));
  // Mac(2) lies about 110 km from the fix.
  EXPECT_EQ(History(second->usageList),
            (std::vector<TileUsageRecord>{Record(kNow, 0, 0, 2, 0, 1)}));
  EXPECT_EQ(neither->usageList, nullptr);
  EXPECT_EQ(log.count(Verbose("TileUsage",
                              "confirmed hit on tile (10.0000,20.0000)")),
            2);
  EXPECT_EQ(
      log.count(Verbose("TileUsage", "outlier hit on tile (10.0000,21.0000)")),
      1);
  // Mac(3), which no tile knows, is skipped without an error.
  EXPECT_TRUE(log.atLevel(ostrel::kLogError).empty());
}

// Differs from visit, which ignores an invalid fix and leaves the flag alone: here the fix is
// invalid and there is nothing to look up, yet the flag is set.
TEST_F(VisitHit, HitWithNoLookupsStillSetsDirty) {
  tiles_.Add(10.0, 20.0, 1.0, 1.0);
  recorder_.associateWithTileList(tiles_.list());
  recorder_.dirty = false;
  ostrel::List<LookupRecord> lookups;
  LocationEstimation fix = Fix(10.5, 20.5, /*valid=*/false);
  LogCapture log;
  EXPECT_EQ(recorder_.hit(fix, lookups), 0);
  EXPECT_TRUE(recorder_.dirty);
  EXPECT_TRUE(log.lines().empty());
}

// The first lookup records a hit on the good tile, then fails on the broken one, and hit stops.
// The tile after it and the second Mac(1) are not reached, so the good tile has one hit instead of
// two. That count also pins the loop order: lookups outside, tiles inside.
TEST_F(VisitHit, FailingLookupEndsHitAndKeepsEarlierRecords) {
  TileWithUsage* good = tiles_.Add(10.0, 20.0, 1.0, 1.0);
  TileWithUsage* broken = tiles_.Add(10.0, 21.0, 1.0, 1.0);
  TileWithUsage* after = tiles_.Add(10.0, 22.0, 1.0, 1.0);
  telvar_test::FakeOf(good)->AddAccessPoint(Mac(1), 10.5, 20.5);
  telvar_test::FakeOf(broken)->FailLookupsWith(3);
  telvar_test::FakeOf(after)->AddAccessPoint(Mac(1), 10.5, 20.5);
  recorder_.associateWithTileList(tiles_.list());
  recorder_.dirty = false;
  ostrel::List<LookupRecord> lookups;
  SetLookups(&lookups, {Mac(1), Mac(1)});
  LocationEstimation fix = Fix(10.5, 20.5);
  LogCapture log;
  // The caller sees hit's own code 102, not the 3 that the tile's lookup returned.
  EXPECT_EQ(recorder_.hit(fix, lookups), 102);
  EXPECT_EQ(History(good->usageList),
            (std::vector<TileUsageRecord>{Record(kNow, 0, 0, 1)}));
  EXPECT_EQ(broken->usageList, nullptr);
  EXPECT_EQ(after->usageList, nullptr);
  // The good tile's record has already changed, so the flag must be set although the call failed.
  EXPECT_TRUE(recorder_.dirty);
  EXPECT_EQ(log.atLevel(ostrel::kLogError),
            (std::vector<telvar_test::LogLine>{
                Error("TileUsage", "hit failed 102")}));
}

TEST_F(VisitHit, ScanWithoutMacEndsHitWith101) {
  TileWithUsage* tile = tiles_.Add(10.0, 20.0, 1.0, 1.0);
  telvar_test::FakeOf(tile)->AddAccessPoint(Mac(1), 10.5, 20.5);
  recorder_.associateWithTileList(tiles_.list());
  ostrel::List<LookupRecord> lookups;
  // The scan of the first lookup holds no MAC; the second is never reached.
  lookups.insertFront(LookupRecord(telvar::ScanRecord(Mac(1))));
  // Inserted last, so it is at the head and is processed first.
  lookups.insertFront(LookupRecord());
  LocationEstimation fix = Fix(10.5, 20.5);
  LogCapture log;
  EXPECT_EQ(recorder_.hit(fix, lookups), 101);
  EXPECT_EQ(tile->usageList, nullptr);
  // No classification line appears, which confirms that the valid second lookup was not processed.
  EXPECT_EQ(log.lines(), (std::vector<telvar_test::LogLine>{
                             Error("TileUsage", "hit failed 101")}));
}

}  // namespace
