// Locating scans with stored tiles: the library's lookup finds the APs, the
// consensus keeps a far AP from dragging the fix.

#include "tools/positioning/scan_locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <telvar/host/log.h>
#include <telvar/tile_file.h>

#include "tests/support/temp_dir.h"
#include "tools/positioning/local_frame.h"
#include "tools/writer/stored_tile_writer.h"
#include "tools/writer/tile_grid.h"

namespace {

using telvar::common::ListedAp;
using telvar::common::MacBytes;
using telvar::positioning::HeardAp;
using telvar::positioning::KnownAp;
using telvar::positioning::LocalFrame;
using telvar::positioning::LocalPoint;
using telvar::positioning::Scan;
using telvar::positioning::ScanFix;
using telvar::positioning::ScanLocator;

constexpr double kLat = 45.003;
constexpr double kLon = 7.003;

MacBytes Mac(unsigned char n) { return {0x00, 0x10, 0x20, 0x30, 0x40, n}; }

double MetresFrom(const telvar::positioning::PositionFix& fix, double east,
                  double north) {
  const LocalPoint p = LocalFrame(kLat, kLon).ToLocal(fix.lat_deg, fix.lon_deg);
  return telvar::positioning::Distance(p, {east, north});
}

// Tiles in a scratch directory with APs 1 to 4 around (kLat, kLon) and AP 9
// five kilometres away, loaded through TileFile.
class ScanLocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ostrel::SetLogLevel(ostrel::kLogError);
    const LocalFrame frame(kLat, kLon);
    auto ap = [&](unsigned char n, double east, double north) {
      ListedAp r;
      r.mac = Mac(n);
      r.lat_deg = frame.LatOf({east, north});
      r.lon_deg = frame.LonOf({east, north});
      r.mar_m = 60;
      r.hepe_m = 10;
      r.reliability = 8;
      return r;
    };
    const std::vector<ListedAp> aps = {ap(1, 30, 0), ap(2, -30, 0),
                                       ap(3, 0, 30), ap(4, 0, -30),
                                       ap(9, 5000, 0)};
    std::vector<telvar::writer::GridTile> tiles;
    ASSERT_EQ(BuildGridTiles(aps, {}, &tiles), "");
    ASSERT_EQ(tiles.size(), 2u);  // the far AP lies in a tile of its own
    for (const auto& tile : tiles) {
      const std::string path = dir_.file(tile.name);
      ASSERT_TRUE(telvar_test::WriteFileBytes(path, tile.stored));
      std::unique_ptr<telvar::TileFile> file(
          telvar::TileFile::createInstance());
      ASSERT_EQ(file->setFileNameDup(path.c_str()), 0);
      ASSERT_EQ(file->loadHeaderAndIndex(true), 0);
      files_.push_back(std::move(file));
    }
  }
  void TearDown() override { ostrel::SetLogLevel(ostrel::kLogInfo); }

  ScanFix Locate(const std::vector<HeardAp>& heard) {
    std::vector<telvar::TileFile*> files;
    for (const auto& f : files_) files.push_back(f.get());
    ScanLocator locator(files);
    ScanFix fix = locator.Locate(Scan{"s", heard});
    EXPECT_EQ(locator.lookup_failures(), 0u);
    return fix;
  }

  telvar_test::TempDir dir_;
  std::vector<std::unique_ptr<telvar::TileFile>> files_;
};

HeardAp Heard(unsigned char n, int rssi) { return {Mac(n), true, rssi}; }

// A known AP `east` and `north` metres from (kLat, kLon), heard at `rssi`
// dBm, or without a level when there is none.
KnownAp KnownAt(double east, double north, std::optional<int> rssi,
                double mar_m = 60, double hepe_m = 10) {
  const LocalFrame frame(kLat, kLon);
  KnownAp ap;
  ap.lat_deg = frame.LatOf({east, north});
  ap.lon_deg = frame.LonOf({east, north});
  ap.mar_m = mar_m;
  ap.hepe_m = hepe_m;
  ap.has_rssi = rssi.has_value();
  ap.rssi_dbm = rssi.value_or(0);
  return ap;
}

TEST_F(ScanLocatorTest, OneApGivesItsPositionAndReach) {
  const ScanFix r = Locate({Heard(1, -90)});
  ASSERT_TRUE(r.fix.valid);
  EXPECT_EQ(r.aps_heard, 1);
  EXPECT_EQ(r.aps_known, 1);
  EXPECT_EQ(r.fix.aps_used, 1);
  EXPECT_LT(MetresFrom(r.fix, 30, 0), 2.0);  // the tile codes round a little
  // Heard faintly, the receiver may be anywhere in the AP's reach: a wide
  // radius, wider than when four APs around it agree.
  EXPECT_GT(r.fix.accuracy_m, 0.25 * r.known[0].mar_m);
  const ScanFix four =
      Locate({Heard(1, -90), Heard(2, -90), Heard(3, -90), Heard(4, -90)});
  EXPECT_GT(r.fix.accuracy_m, 1.5 * four.fix.accuracy_m);
  // The AP's figures come back from the tile's codes. The MAR code is the
  // smallest whose metres, 10 × (1.1^code − 1), reach the given 60 m: never
  // less, and at most one step of the curve more.
  ASSERT_EQ(r.known.size(), 1u);
  EXPECT_GE(r.known[0].mar_m, 60.0);
  EXPECT_LE(r.known[0].mar_m, (60.0 + 10.0) * 1.1 - 10.0);
  EXPECT_NEAR(r.known[0].hepe_m, 10.0, 7.0);
}

TEST_F(ScanLocatorTest, OnlyUnknownApsGiveNoFix) {
  const ScanFix r = Locate({Heard(5, -60), Heard(6, -70)});
  EXPECT_FALSE(r.fix.valid);
  EXPECT_EQ(r.aps_heard, 2);
  EXPECT_EQ(r.aps_known, 0);
  EXPECT_EQ(r.fix.aps_used, 0);
}

TEST_F(ScanLocatorTest, FarApIsRejected) {
  // The far AP is the strongest: a plain centroid would land kilometres off.
  const std::vector<HeardAp> heard = {Heard(9, -45), Heard(1, -70),
                                      Heard(2, -70), Heard(3, -70),
                                      Heard(4, -70), Heard(7, -80)};
  const ScanFix r = Locate(heard);
  ASSERT_TRUE(r.fix.valid);
  EXPECT_EQ(r.aps_heard, 6);
  EXPECT_EQ(r.aps_known, 5);
  EXPECT_EQ(r.fix.aps_used, 4);
  EXPECT_LT(MetresFrom(r.fix, 0, 0), 5.0);
  EXPECT_LT(r.fix.accuracy_m, 100.0);
  EXPECT_GT(MetresFrom(SignalWeightedCentroid(r.known), 0, 0), 1000.0);
}

TEST_F(ScanLocatorTest, SignalPullsTheFixTowardsTheStrongerAp) {
  const ScanFix r = Locate({Heard(1, -50), Heard(2, -90)});
  ASSERT_TRUE(r.fix.valid);
  EXPECT_LT(MetresFrom(r.fix, 30, 0), 10.0);
}

TEST_F(ScanLocatorTest, RepeatedMacIsOneApAtItsStrongestReading) {
  // A scan that reports AP 1 many times, once loud: the same fix as a scan
  // that reports it once at its loudest, not one pulled towards AP 1.
  std::vector<HeardAp> repeated(40, Heard(1, -90));
  repeated.insert(repeated.begin() + 7, Heard(1, -60));
  repeated.push_back(Heard(2, -60));
  repeated.push_back({Mac(2), false, 0});
  const ScanFix r = Locate(repeated);
  const ScanFix once = Locate({Heard(1, -60), Heard(2, -60)});
  ASSERT_TRUE(r.fix.valid);
  EXPECT_EQ(r.aps_heard, 2);
  EXPECT_EQ(r.aps_known, 2);
  EXPECT_EQ(r.fix.aps_used, 2);
  EXPECT_DOUBLE_EQ(r.fix.lat_deg, once.fix.lat_deg);
  EXPECT_DOUBLE_EQ(r.fix.lon_deg, once.fix.lon_deg);
  EXPECT_DOUBLE_EQ(r.fix.accuracy_m, once.fix.accuracy_m);
  // Between the two, where the once-only scan puts it.
  EXPECT_LT(MetresFrom(r.fix, 0, 0), 5.0);
}

TEST(DistinctHeard, KeepsTheOrderFirstHeardAndTheStrongestReading) {
  using telvar::positioning::DistinctHeard;
  const std::vector<HeardAp> heard = {{Mac(3), false, 0},  {Mac(1), true, -80},
                                      {Mac(3), true, -75}, {Mac(2), true, -50},
                                      {Mac(1), true, -40}, {Mac(3), true, -90}};
  const std::vector<HeardAp> distinct = DistinctHeard(heard);
  ASSERT_EQ(distinct.size(), 3u);
  const struct {
    unsigned char mac;
    int rssi;
  } expected[] = {{3, -75}, {1, -40}, {2, -50}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(distinct[i].mac, Mac(expected[i].mac)) << i;
    EXPECT_TRUE(distinct[i].has_rssi) << i;
    EXPECT_EQ(distinct[i].rssi_dbm, expected[i].rssi) << i;
  }
}

// A scan far larger than any place has APs: the consensus still holds the
// APs around the receiver and leaves out a loud group of APs that moved
// together, whatever the scan's size.
TEST(EstimatePosition, HugeScanKeepsTheConsensus) {
  auto known = [](double east, double north, int rssi) {
    return KnownAt(east, north, rssi);
  };
  for (const int around : {100, 5000}) {
    std::vector<KnownAp> aps;
    for (int i = 0; i < 3; ++i) aps.push_back(known(4000 + i, 0, -40));
    for (int i = 0; i < around; ++i) {
      const double angle = 2.0 * M_PI * i / around;
      aps.push_back(known(40 * std::cos(angle), 40 * std::sin(angle), -70));
    }
    const telvar::positioning::PositionFix fix =
        telvar::positioning::EstimatePosition(aps);
    ASSERT_TRUE(fix.valid) << around;
    EXPECT_EQ(fix.aps_used, around) << around;
    EXPECT_LT(MetresFrom(fix, 0, 0), 2.0) << around;
  }
}

// Two APs two kilometres apart: one of them moved, and nothing says which.
// The fix stands at one, and its radius reaches the other, rather than the
// tight radius of one AP that would hold the truth only half of the time.
TEST(EstimatePosition, TwoApsThatDisagreeGetARadiusReachingBoth) {
  auto known = [](double east, int rssi) { return KnownAt(east, 0, rssi); };
  const telvar::positioning::PositionFix fix =
      telvar::positioning::EstimatePosition({known(0, -70), known(2000, -72)});
  ASSERT_TRUE(fix.valid);
  EXPECT_EQ(fix.aps_used, 1);
  EXPECT_LT(MetresFrom(fix, 0, 0), 1.0);  // the louder one
  EXPECT_GT(fix.accuracy_m, 2000.0);
  // Three that agree outvote the one far away: the radius stays theirs.
  const telvar::positioning::PositionFix majority =
      telvar::positioning::EstimatePosition(
          {known(0, -70), known(20, -75), known(-20, -75), known(2000, -60)});
  ASSERT_TRUE(majority.valid);
  EXPECT_EQ(majority.aps_used, 3);
  EXPECT_LT(MetresFrom(majority, 0, 0), 10.0);
  EXPECT_LT(majority.accuracy_m, 100.0);
}

// Two APs beside the receiver heard without a level, one 100 m off heard
// weakly: the unlevelled ones count as heard as weakly as it, so the three
// weigh alike and the fix stays nearer the two.
TEST(EstimatePosition, ApHeardWithoutLevelCountsAsTheWeakestLevel) {
  auto known = [](double east, double mar, bool has_rssi) {
    return KnownAt(east, 0, has_rssi ? std::optional<int>(-94) : std::nullopt,
                   mar, 8);
  };
  const telvar::positioning::PositionFix fix =
      telvar::positioning::EstimatePosition(
          {known(100, 200, true), known(0, 180, false), known(5, 135, false)});
  ASSERT_TRUE(fix.valid);
  EXPECT_EQ(fix.aps_used, 3);
  EXPECT_LT(MetresFrom(fix, 0, 0), 40.0);
  EXPECT_GT(MetresFrom(fix, 0, 0), 20.0);  // the far one still counts
}

// One AP heard loud puts the receiver nearer to it than one heard faintly,
// so its radius is narrower; but no level, however loud or faint, narrows or
// widens it without end, and a scan that reports no level gets a radius
// between the loudest and the faintest.
TEST(EstimatePosition, OneApRadiusFollowsTheLevelHeardWithinBounds) {
  auto radius = [](bool has_rssi, int rssi) {
    const telvar::positioning::PositionFix fix =
        telvar::positioning::EstimatePosition(
            {KnownAt(0, 0, has_rssi ? std::optional<int>(rssi) : std::nullopt,
                     120, 30)});
    EXPECT_TRUE(fix.valid);
    return fix.accuracy_m;
  };
  // From faint to loud, each narrower than the one before.
  const int levels[] = {-95, -90, -85, -80, -75};
  for (size_t i = 1; i < sizeof levels / sizeof levels[0]; ++i) {
    EXPECT_LT(radius(true, levels[i]), radius(true, levels[i - 1]))
        << levels[i];
  }
  EXPECT_DOUBLE_EQ(radius(true, -40), radius(true, -75));
  EXPECT_DOUBLE_EQ(radius(true, -105), radius(true, -95));
  EXPECT_LT(radius(false, 0), radius(true, -95));
  EXPECT_GT(radius(false, 0), radius(true, -75));
}

// Two APs beside the receiver heard far below a loud one 5 km off: the two
// agree and make the fix, however far below the loud one their level lies
// (any int: the difference neither overflows nor leaves them weightless).
TEST(EstimatePosition, LevelsFarBelowTheStrongestStillPlaceTheFix) {
  auto known = [](double east, int rssi) { return KnownAt(east, 0, rssi); };
  const struct {
    int loud, faint;
  } cases[] = {{-40, -10000}, {0, INT_MIN}, {INT_MAX, -70}, {INT_MAX, INT_MIN}};
  for (const auto& c : cases) {
    const telvar::positioning::PositionFix fix =
        telvar::positioning::EstimatePosition(
            {known(5000, c.loud), known(0, c.faint), known(20, c.faint)});
    ASSERT_TRUE(fix.valid) << c.loud << " " << c.faint;
    EXPECT_EQ(fix.aps_used, 2) << c.loud << " " << c.faint;
    EXPECT_LT(MetresFrom(fix, 10, 0), 11.0) << c.loud << " " << c.faint;
    EXPECT_TRUE(std::isfinite(fix.accuracy_m)) << c.loud << " " << c.faint;
  }
}

// A long scan climbing to the North Pole, most of its APs at the pole
// itself: their weighted centre, summed over thousands of APs, rounds a
// little past 90 degrees unless held to the globe.
TEST(EstimatePosition, FixAtAPoleStaysOnTheGlobe) {
  std::vector<KnownAp> aps;
  for (int i = 0; i < 4800; ++i) {
    KnownAp ap;
    ap.lat_deg = std::min(90.0, 89.0 + 0.00825 * i);
    ap.lon_deg = 120.0 - 0.00825 * i;
    ap.mar_m = 30000;
    ap.has_rssi = true;
    ap.rssi_dbm = -70;
    aps.push_back(ap);
  }
  const telvar::positioning::PositionFix fix =
      telvar::positioning::EstimatePosition(aps);
  ASSERT_TRUE(fix.valid);
  EXPECT_LE(fix.lat_deg, 90.0);
  EXPECT_GT(fix.lat_deg, 89.99);
}

TEST(EstimatePosition, NothingKnownIsNoFix) {
  EXPECT_FALSE(telvar::positioning::EstimatePosition({}).valid);
}

// Tiles that share MACs: the first tile in the locator's order that holds a
// MAC answers; one whose record of it cannot be read is counted and the
// next tile that holds it answers.
class SharedMacTiles : public ::testing::Test {
 protected:
  void SetUp() override { ostrel::SetLogLevel(ostrel::kLogSilent); }
  void TearDown() override { ostrel::SetLogLevel(ostrel::kLogInfo); }

  // A loaded tile at latitude `origin` whose APs `macs` each lie 1 km north
  // of it, with AP error code `error_code`.
  telvar::TileFile* Tile(double origin, std::vector<unsigned char> macs,
                         uint8_t error_code = 5) {
    telvar::writer::StoredTileWriter writer;
    writer.header().latitude_deg = origin;
    writer.header().longitude_deg = 7.0;
    writer.header().num_bytes_for_distance = 2;
    writer.header().distance_unit_in_meters = 1;
    for (unsigned char n : macs)
      writer.addApAtCodes(Mac(n), 1000, 0, error_code);
    telvar::writer::StoredTileWriter::Bytes bytes;
    EXPECT_EQ(writer.write(&bytes, nullptr), "");
    const std::string path =
        dir_.file("t" + std::to_string(files_.size()) + ".tile");
    EXPECT_TRUE(telvar_test::WriteFileBytes(path, bytes));
    files_.emplace_back(telvar::TileFile::createInstance());
    EXPECT_EQ(files_.back()->setFileNameDup(path.c_str()), 0);
    EXPECT_EQ(files_.back()->loadHeaderAndIndex(true), 0);
    return files_.back().get();
  }

  // The latitude at which `locator` finds AP `n`, or NaN when it does not.
  static double LatitudeOf(ScanLocator& locator, unsigned char n) {
    KnownAp ap;
    return locator.Find(Mac(n), &ap) ? ap.lat_deg : std::nan("");
  }

  telvar_test::TempDir dir_;
  std::vector<std::unique_ptr<telvar::TileFile>> files_;
};

TEST_F(SharedMacTiles, FirstTileInOrderAnswers) {
  telvar::TileFile* a = Tile(40.0, {1, 2});
  telvar::TileFile* b = Tile(50.0, {2, 3});
  telvar::TileFile* c = Tile(60.0, {3, 4, 5});
  ScanLocator abc({a, b, c});
  EXPECT_NEAR(LatitudeOf(abc, 1), 40.009, 0.001);
  EXPECT_NEAR(LatitudeOf(abc, 2), 40.009, 0.001);
  EXPECT_NEAR(LatitudeOf(abc, 3), 50.009, 0.001);
  EXPECT_NEAR(LatitudeOf(abc, 5), 60.009, 0.001);
  EXPECT_TRUE(std::isnan(LatitudeOf(abc, 6)));
  ScanLocator cba({c, b, a});
  EXPECT_NEAR(LatitudeOf(cba, 2), 50.009, 0.001);
  EXPECT_NEAR(LatitudeOf(cba, 3), 60.009, 0.001);
  EXPECT_EQ(abc.lookup_failures() + cba.lookup_failures(), 0u);
}

TEST_F(SharedMacTiles, UnreadableRecordFallsToTheNextTile) {
  telvar::TileFile* damaged = Tile(30.0, {1, 2}, 0x85);
  telvar::TileFile* good = Tile(40.0, {1});
  ScanLocator locator({damaged, good});
  EXPECT_NEAR(LatitudeOf(locator, 1), 40.009, 0.001);
  EXPECT_EQ(locator.lookup_failures(), 1u);
  EXPECT_TRUE(std::isnan(LatitudeOf(locator, 2)));
  EXPECT_EQ(locator.lookup_failures(), 2u);
}

}  // namespace
