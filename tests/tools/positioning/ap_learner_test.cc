// Learning APs: the rules that keep an AP out (opt-out, locally
// administered, moved, too few observations), outlier fixes, weighting and
// the summary.

#include "tools/positioning/ap_learner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/positioning/local_frame.h"

namespace {

using telvar::common::ListedAp;
using telvar::common::MacText;
using telvar::positioning::ApLearner;
using telvar::positioning::LearnOptions;
using telvar::positioning::LearnSummary;
using telvar::positioning::LocalFrame;
using telvar::positioning::LocalPoint;
using telvar::positioning::RowVerdict;

constexpr double kLat = 45.0;
constexpr double kLon = 7.0;

// A log of the rows added, positions given in metres east/north of
// (kLat, kLon).
class LogBuilder {
 public:
  LogBuilder()
      : text_(
            "WigleWifi-1.4,a=b\nMAC,SSID,AuthMode,FirstSeen,Channel,RSSI,"
            "CurrentLatitude,CurrentLongitude,AltitudeMeters,"
            "AccuracyMeters,Type\n") {}

  LogBuilder& Add(const std::string& mac, double east_m, double north_m,
                  int rssi = -70, const std::string& ssid = "net",
                  double accuracy = 5) {
    const LocalPoint p{east_m, north_m};
    char row[256];
    std::snprintf(row, sizeof(row),
                  "%s,%s,[WPA2],t,6,%d,%.8f,%.8f,250,%g,WIFI\n", mac.c_str(),
                  ssid.c_str(), rssi, frame_.LatOf(p), frame_.LonOf(p),
                  accuracy);
    text_ += row;
    return *this;
  }
  LogBuilder& Raw(const std::string& line) {
    text_ += line + "\n";
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  LocalFrame frame_{kLat, kLon};
  std::string text_;
};

std::vector<ListedAp> Learn(const std::string& log, LearnSummary* summary,
                            const LearnOptions& options = LearnOptions()) {
  ApLearner learner(options);
  std::FILE* in = fmemopen(const_cast<char*>(log.data()), log.size(), "r");
  EXPECT_NE(in, nullptr);
  if (in != nullptr) {
    learner.AddLog(in, "log");
    std::fclose(in);
  }
  return learner.Finish(summary);
}

double MetresFrom(const ListedAp& ap, double east_m, double north_m) {
  const LocalPoint p = LocalFrame(kLat, kLon).ToLocal(ap.lat_deg, ap.lon_deg);
  return telvar::positioning::Distance(p, {east_m, north_m});
}

// Observations on a ring of `radius` around (east, north).
void AddRing(LogBuilder* log, const std::string& mac, double east, double north,
             int count, double radius = 40) {
  for (int i = 0; i < count; ++i) {
    const double a = 6.283185307179586 * i / count;
    log->Add(mac, east + radius * std::cos(a), north + radius * std::sin(a));
  }
}

TEST(ApLearner, LearnsTheCentreOfItsObservations) {
  LogBuilder log;
  AddRing(&log, "00:00:00:00:00:01", 100, 200, 12);
  LearnSummary summary;
  const std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), 1u);
  EXPECT_EQ(MacText(aps[0].mac), "00:00:00:00:00:01");
  EXPECT_LT(MetresFrom(aps[0], 100, 200), 2.0);
  // Heard over a 40 m ring: the MAR covers it, the HEPE is far smaller.
  EXPECT_GE(aps[0].mar_m, 40.0);
  EXPECT_LT(aps[0].mar_m, 100.0);
  EXPECT_LT(aps[0].hepe_m, aps[0].mar_m);
  EXPECT_GT(aps[0].reliability, 0);
  EXPECT_EQ(summary.aps_learned, 1u);
  EXPECT_EQ(summary.rows_used, 12u);
}

TEST(ApLearner, StrongerSignalPullsTheEstimate) {
  LogBuilder log;
  log.Add("00:00:00:00:00:01", 0, 0, -50).Add("00:00:00:00:00:01", 100, 0, -90);
  LearnSummary summary;
  const std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), 1u);
  EXPECT_LT(MetresFrom(aps[0], 0, 0), 10.0);
}

TEST(ApLearner, ReliabilityGrowsWithObservations) {
  LogBuilder few, many;
  AddRing(&few, "00:00:00:00:00:01", 0, 0, 3);
  AddRing(&many, "00:00:00:00:00:01", 0, 0, 60);
  LearnSummary summary;
  const std::vector<ListedAp> a = Learn(few.text(), &summary);
  const std::vector<ListedAp> b = Learn(many.text(), &summary);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_LT(a[0].reliability, b[0].reliability);
  EXPECT_LE(b[0].reliability, 15);
  EXPECT_GT(a[0].hepe_m, b[0].hepe_m);
}

TEST(ApLearner, StrayFixesAreLeftOut) {
  LogBuilder log;
  AddRing(&log, "00:00:00:00:00:01", 0, 0, 40);
  // More lone fixes kilometres away than there are cluster slots.
  for (int i = 0; i < 6; ++i) {
    log.Add("00:00:00:00:00:01", 3000.0 * (i + 1), -2000.0 * i);
  }
  LearnSummary summary;
  const std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), 1u);
  EXPECT_LT(MetresFrom(aps[0], 0, 0), 5.0);
  EXPECT_LT(aps[0].mar_m, 100.0);
}

TEST(ApLearner, MovedApIsNotLearned) {
  LogBuilder log;
  AddRing(&log, "00:00:00:00:00:01", 0, 0, 10);
  AddRing(&log, "00:00:00:00:00:01", 1500, 0, 10);
  AddRing(&log, "00:00:00:00:00:02", 0, 0, 10);
  LearnSummary summary;
  std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), 1u);
  EXPECT_EQ(MacText(aps[0].mac), "00:00:00:00:00:02");
  EXPECT_EQ(summary.aps_moved, 1u);

  // Within a wider allowed spread it is no longer taken as moved.
  LearnOptions wide;
  wide.ap.max_spread_m = 2000;
  aps = Learn(log.text(), &summary, wide);
  EXPECT_EQ(aps.size(), 2u);
  EXPECT_EQ(summary.aps_moved, 0u);
}

TEST(ApLearner, TooFewObservations) {
  LogBuilder log;
  log.Add("00:00:00:00:00:01", 0, 0);
  AddRing(&log, "00:00:00:00:00:02", 0, 0, 3);
  LearnSummary summary;
  EXPECT_EQ(Learn(log.text(), &summary).size(), 1u);
  EXPECT_EQ(summary.aps_too_few, 1u);
  LearnOptions strict;
  strict.ap.min_observations = 4;
  EXPECT_EQ(Learn(log.text(), &summary, strict).size(), 0u);
  EXPECT_EQ(summary.aps_too_few, 2u);
}

TEST(ApLearner, OneOptOutSightingKeepsTheApOut) {
  LogBuilder log;
  AddRing(&log, "00:00:00:00:00:01", 0, 0, 5);
  log.Add("00:00:00:00:00:01", 0, 0, -60, "renamed_nomap");
  AddRing(&log, "00:00:00:00:00:01", 0, 0, 5);
  log.Add("00:00:00:00:00:02", 0, 0, -60, "a_optout")
      .Add("00:00:00:00:00:02", 0, 0, -60, "a_optout");
  LearnSummary summary;
  EXPECT_TRUE(Learn(log.text(), &summary).empty());
  EXPECT_EQ(summary.aps_opted_out, 2u);
  EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kOptOut)], 3u);
}

TEST(ApLearner, LocallyAdministeredMacIsNeverLearned) {
  LogBuilder log;
  AddRing(&log, "02:00:00:00:00:01", 0, 0, 10);
  AddRing(&log, "06:00:00:00:00:01", 0, 0, 10);
  LearnSummary summary;
  EXPECT_TRUE(Learn(log.text(), &summary).empty());
  EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kLocallyAdministered)],
            20u);
}

TEST(ApLearner, SummaryCountsAndMalformedLines) {
  LogBuilder log;                               // lines 1 and 2 are the headers
  AddRing(&log, "00:00:00:00:00:01", 0, 0, 2);  // lines 3, 4
  log.Raw("garbage")                            // line 5
      .Raw("00:00:00:00:00:09,n,[E],t,6,-70,x,7,1,5,WIFI")  // line 6
      .Raw("00:00:00:00:00:09,,[E],t,6,-70,45,7,1,5,BLE")   // line 7
      .Add("00:00:00:00:00:03", 0, 0, -70, "n", 80);        // line 8
  LearnSummary summary;
  Learn(log.text(), &summary);
  EXPECT_EQ(summary.rows_read, 6u);
  EXPECT_EQ(summary.rows_used, 2u);
  EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kMalformed)], 2u);
  EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kNotWifi)], 1u);
  EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kPoorFix)], 1u);
  EXPECT_EQ(summary.first_malformed,
            (std::vector<std::string>{"log:5", "log:6"}));
  EXPECT_EQ(summary.aps_learned, 1u);
}

}  // namespace
