// The tiered accumulator against the plain one: whether an AP's rows are
// kept as read, moved to sums when one more comes, or moved because a row
// cannot be kept exactly, the verdict and every figure must be the same
// bit for bit.

#include "tools/positioning/tiered_ap_accumulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using telvar::common::ListedAp;
using telvar::positioning::ApLearnOptions;
using telvar::positioning::ApObservationAccumulator;
using telvar::positioning::ApVerdict;
using telvar::positioning::TieredApAccumulator;

struct Reading {
  double lat_deg, lon_deg, accuracy_m;
  int rssi_dbm;
  int64_t time_s;
  bool rough = false;  // a reading at a rough fix
};

// Readings of one AP seen on a few passes, as a log gives them: seven
// decimals of a degree, a tenth of a metre.
std::vector<Reading> Passes(int count) {
  std::vector<Reading> readings;
  for (int i = 0; i < count; ++i) {
    readings.push_back({59.9980123 + 0.0000417 * i, -179.9990031 + 0.0001 * i,
                        3.0 + 0.7 * i, -58 - 5 * i, 1714557600 + 86400 * i});
  }
  return readings;
}

// Returns the verdict both gave.
ApVerdict ExpectSameAsPlain(const std::vector<Reading>& readings) {
  TieredApAccumulator tiered;
  ApObservationAccumulator plain;
  for (const Reading& r : readings) {
    if (r.rough) {
      tiered.AddRoughFix(r.lat_deg, r.lon_deg, r.accuracy_m, r.rssi_dbm,
                         r.time_s);
      plain.AddRoughFix(r.lat_deg, r.lon_deg, r.accuracy_m, r.rssi_dbm,
                        r.time_s);
    } else {
      tiered.Add(r.lat_deg, r.lon_deg, r.accuracy_m, r.rssi_dbm, r.time_s);
      plain.Add(r.lat_deg, r.lon_deg, r.accuracy_m, r.rssi_dbm, r.time_s);
    }
  }
  EXPECT_EQ(tiered.observations(), plain.observations());
  const ApLearnOptions options;
  ListedAp want, got;
  const ApVerdict want_verdict = plain.Estimate(options, &want);
  EXPECT_EQ(tiered.Estimate(options, &got), want_verdict);
  EXPECT_EQ(got.lat_deg, want.lat_deg);
  EXPECT_EQ(got.lon_deg, want.lon_deg);
  EXPECT_EQ(got.mar_m, want.mar_m);
  EXPECT_EQ(got.hepe_m, want.hepe_m);
  EXPECT_EQ(got.reliability, want.reliability);
  return want_verdict;
}

TEST(TieredApAccumulator, GivesThePlainAccumulatorsFiguresBitForBit) {
  // From one row, kept as read, to past the rows kept, moved to sums.
  for (int count = 1; count <= TieredApAccumulator::kRows + 2; ++count) {
    SCOPED_TRACE(count);
    ExpectSameAsPlain(Passes(count));
  }
}

TEST(TieredApAccumulator, RowsItCannotKeepExactlyMoveItToSums) {
  struct Case {
    const char* name;
    Reading odd;
  } cases[] = {
      {"nine decimals", {59.998012345, -179.9990031, 4.0, -60, 1714560000}},
      {"accuracy in centimetres", {59.9980123, -179.9990031, 4.25, -60, 0}},
      {"time past 2106",
       {59.9980123, -179.9990031, 4.0, -60, int64_t{1} << 33}},
      {"negative zero", {-0.0, -0.0, 4.0, -60, 1714560000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int at = 0; at < TieredApAccumulator::kRows; ++at) {
      std::vector<Reading> readings = Passes(TieredApAccumulator::kRows - 1);
      readings.insert(readings.begin() + at, c.odd);
      ExpectSameAsPlain(readings);
    }
  }
}

TEST(TieredApAccumulator, RoughFixesKeptAsRowsCountForTheVerdictOnly) {
  // A reading at a rough fix 3 km off, a month after the passes, says the
  // AP has left, wherever it stands among the rows kept; it is no
  // observation of its own.
  const Reading left{59.9980123 + 0.027,      -179.9990031, 94.0, -80,
                     1714557600 + 30 * 86400, true};
  for (int at = 0; at < TieredApAccumulator::kRows; ++at) {
    SCOPED_TRACE(at);
    std::vector<Reading> readings = Passes(TieredApAccumulator::kRows - 1);
    readings.insert(readings.begin() + at, left);
    EXPECT_EQ(ExpectSameAsPlain(readings), ApVerdict::kMoved);
  }
  TieredApAccumulator rough_only;
  rough_only.AddRoughFix(left.lat_deg, left.lon_deg, left.accuracy_m,
                         left.rssi_dbm, left.time_s);
  EXPECT_EQ(rough_only.observations(), 0u);
}

}  // namespace
