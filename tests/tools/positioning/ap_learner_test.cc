// Learning APs: the rules that keep an AP out (opt-out, locally
// administered, moved, too few observations), outlier fixes, weighting and
// the summary.

#include "tools/positioning/ap_learner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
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
                  "%s,%s,[WPA2],%s,6,%d,%.8f,%.8f,250,%g,WIFI\n", mac.c_str(),
                  ssid.c_str(), when_.c_str(), rssi, frame_.LatOf(p),
                  frame_.LonOf(p), accuracy);
    text_ += row;
    return *this;
  }
  // The rows added from now on were seen `seconds` after 2024-05-01 00:00
  // UTC (without a call they have no readable time).
  LogBuilder& At(int64_t seconds) {
    const time_t when = kStart + static_cast<time_t>(seconds);
    struct tm utc;
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
    when_ = text;
    return *this;
  }
  LogBuilder& Raw(const std::string& line) {
    text_ += line + "\n";
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  static constexpr time_t kStart = 1714521600;
  LocalFrame frame_{kLat, kLon};
  std::string when_ = "t";
  std::string text_;
};

// The APs learned from `logs`, given in that order.
std::vector<ListedAp> LearnLogs(const std::vector<std::string>& logs,
                                LearnSummary* summary,
                                const LearnOptions& options = LearnOptions()) {
  ApLearner learner(options);
  for (const std::string& log : logs) {
    std::FILE* in = fmemopen(const_cast<char*>(log.data()), log.size(), "r");
    EXPECT_NE(in, nullptr);
    if (in == nullptr) continue;
    learner.AddLog(in, "log");
    std::fclose(in);
  }
  return learner.Finish(summary);
}

std::vector<ListedAp> Learn(const std::string& log, LearnSummary* summary,
                            const LearnOptions& options = LearnOptions()) {
  return LearnLogs({log}, summary, options);
}

// Draws of a normal distribution of sigma 1 (Irwin-Hall: the sum of 12
// uniforms less 6), from a linear congruential generator seeded with `seed`,
// so that a test's shadowing is the same on every platform.
class NormalDraws {
 public:
  explicit NormalDraws(uint32_t seed) : state_(seed) {}
  double operator()() {
    double sum = 0.0;
    for (int u = 0; u < 12; ++u) {
      state_ = state_ * 1664525u + 1013904223u;
      sum += (state_ >> 8) / 16777216.0;
    }
    return sum - 6.0;
  }

 private:
  uint32_t state_;
};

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

// An AP heard at fixes of the worst accuracy a loose limit lets through
// gets finite figures; fixes claimed far worse teach nothing, rather than a
// MAR and HEPE of infinity and NaN.
TEST(ApLearner, LooseFixAccuracyLimitGivesFiniteFigures) {
  LearnOptions loose;
  loose.max_fix_accuracy_m = 1e300;
  for (const double accuracy : {1e5, 1e200}) {
    LogBuilder log;
    log.At(0);
    for (int i = 0; i < 3; ++i) {
      log.Add("00:00:00:00:00:01", 10.0 * i, 0, -60 - i, "net", accuracy);
    }
    LearnSummary summary;
    const std::vector<ListedAp> aps = Learn(log.text(), &summary, loose);
    if (accuracy > 1e5) {
      EXPECT_TRUE(aps.empty());
      EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kPoorFix)], 3u);
      continue;
    }
    ASSERT_EQ(aps.size(), 1u);
    EXPECT_TRUE(std::isfinite(aps[0].mar_m) && std::isfinite(aps[0].hepe_m))
        << aps[0].mar_m << " " << aps[0].hepe_m;
  }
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
  // The three opt-out rows, and the five rows heard after the opt-out.
  EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kOptOut)], 8u);
  EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kUsable)], 0u);
  uint64_t skipped = 0;
  for (uint64_t n : summary.skipped) skipped += n;
  EXPECT_EQ(summary.rows_read, summary.rows_used + skipped);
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

namespace {

constexpr int64_t kDay = 24 * 3600;

// A drive along the street north = 0 from east = -300 to 300 m, one fix a
// second 10 m apart, past an AP at (ap_east, ap_north) heard with the
// log-distance model (-40 dBm at 1 m, exponent 2.7) down to -95 dBm.
void DrivePast(LogBuilder* log, const std::string& mac, double ap_east,
               double ap_north, int64_t start_s) {
  for (int k = 0; k <= 60; ++k) {
    const double east = -300.0 + 10.0 * k;
    const double d = std::hypot(east - ap_east, ap_north);
    const int rssi =
        static_cast<int>(std::lround(-40.0 - 27.0 * std::log10(d)));
    if (rssi < -95) continue;
    log->At(start_s + k).Add(mac, east, 0.0, rssi);
  }
}

TEST(ApLearnerVerdicts, ApHeardFarApartOnOneDayIsMobile) {
  // A hotspot on a bus: heard along a street, then 1.6 km away a quarter of
  // an hour later, as no fixed AP can be.
  LogBuilder log;
  DrivePast(&log, "00:00:00:00:00:01", 0, 20, 0);
  AddRing(&log.At(900), "00:00:00:00:00:01", 1600, 0, 10);
  DrivePast(&log, "00:00:00:00:00:02", 0, 20, 2000);
  LearnSummary summary;
  const std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), 1u);
  EXPECT_EQ(MacText(aps[0].mac), "00:00:00:00:00:02");
  EXPECT_EQ(summary.aps_mobile, 1u);
  EXPECT_EQ(summary.aps_moved, 0u);
}

TEST(ApLearnerVerdicts, HotspotMetInShortBurstsAlongItsRouteIsMobile) {
  // A bus's hotspot, heard weakly: each time the car crosses its route the
  // two are close for a few seconds, at a new place along the route each
  // time. No two places are far enough apart for the spread of one day to
  // tell, but a fixed AP heard at -76 dBm at both ends of 450 m cannot be.
  // The fixed AP, met at the same loudness from streets 150 m apart, stays;
  // so does one met loudly (-50 dBm) from the streets on either side of its
  // block, 80 m apart: its loudest fixes lie 40 m from it, however loud.
  LogBuilder log;
  for (int pass = 0; pass < 3; ++pass) {
    const int64_t t = 600 * pass;
    for (int k = 0; k < 4; ++k) {
      const bool middle = k == 1 || k == 2;
      log.At(t + k).Add("00:00:00:00:00:01", 450.0 * pass + 10.0 * k, 0.0,
                        middle ? -76 : -86);
      log.Add("00:00:00:00:00:02", 150.0 * (pass % 2) + 10.0 * k, 40.0,
              middle ? -76 : -86);
      log.Add("00:00:00:00:00:03", 1000.0 + 10.0 * k, 80.0 * (pass % 2),
              middle ? -50 : -60);
    }
  }
  LearnSummary summary;
  const std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), 2u);
  EXPECT_EQ(MacText(aps[0].mac), "00:00:00:00:00:02");
  EXPECT_EQ(MacText(aps[1].mac), "00:00:00:00:00:03");
  EXPECT_EQ(summary.aps_mobile, 1u);
}

TEST(ApLearnerVerdicts, ApMovedBetweenLogsIsLearnedAtItsNewestPlace) {
  LogBuilder older, newer;
  DrivePast(&older, "00:00:00:00:00:01", 0, 20, 0);
  DrivePast(&newer, "00:00:00:00:00:01", 2000, 20, 30 * kDay);
  AddRing(&newer.At(30 * kDay + 100), "00:00:00:00:00:01", 2000, 0, 8, 30);
  // The logs' order does not matter, their times do.
  for (const auto& logs :
       {std::vector<std::string>{older.text(), newer.text()},
        std::vector<std::string>{newer.text(), older.text()}}) {
    LearnSummary summary;
    const std::vector<ListedAp> aps = LearnLogs(logs, &summary);
    ASSERT_EQ(aps.size(), 1u);
    EXPECT_LT(MetresFrom(aps[0], 2000, 20), 40.0);
    EXPECT_EQ(summary.aps_relocated, 1u);
  }
}

TEST(ApLearnerVerdicts, MovedApWithAThinNewPlaceIsDropped) {
  LogBuilder older, newer;
  DrivePast(&older, "00:00:00:00:00:01", 0, 20, 0);
  AddRing(&older.At(100), "00:00:00:00:00:01", 0, 20, 40, 30);
  // Two readings far away a month later: too few to know the new place,
  // enough to doubt the old one.
  newer.At(30 * kDay).Add("00:00:00:00:00:01", 2500, 0, -80);
  newer.At(30 * kDay + 1).Add("00:00:00:00:00:01", 2510, 0, -80);
  LearnSummary summary;
  EXPECT_TRUE(LearnLogs({older.text(), newer.text()}, &summary).empty());
  EXPECT_EQ(summary.aps_moved, 1u);
}

TEST(ApLearnerVerdicts, OneReadingFarAwayInTheNewerLogDropsTheAp) {
  // Well known at its old place; the newer log hears it once only: far
  // away, it says the AP has left (to a place too thin to learn); close by,
  // that it is still there.
  struct Case {
    double newer_east_m;
    bool learned;
  };
  for (const Case& c : {Case{2500.0, false}, Case{150.0, true}}) {
    LogBuilder older, newer;
    DrivePast(&older, "00:00:00:00:00:01", 0, 20, 0);
    AddRing(&older.At(100), "00:00:00:00:00:01", 0, 20, 40, 30);
    newer.At(30 * kDay).Add("00:00:00:00:00:01", c.newer_east_m, 0, -80);
    LearnSummary summary;
    const std::vector<ListedAp> aps =
        LearnLogs({newer.text(), older.text()}, &summary);
    EXPECT_EQ(aps.size(), c.learned ? 1u : 0u) << c.newer_east_m;
    EXPECT_EQ(summary.aps_moved, c.learned ? 0u : 1u) << c.newer_east_m;
  }
}

// A drive along the street north = 0, one good fix a second past a second
// AP at `east_m`, in which the AP 01 is heard once, at that fix but
// claiming `accuracy_m`.
void DriveWithARoughSighting(LogBuilder* log, double east_m, double accuracy_m,
                             int64_t start_s) {
  for (int k = 0; k <= 20; ++k) {
    log->At(start_s + k)
        .Add("00:00:00:00:00:02", east_m - 100.0 + 10.0 * k, 0.0, -70);
    if (k == 10)
      log->Add("00:00:00:00:00:01", east_m, 0.0, -80, "net", accuracy_m);
  }
}

TEST(ApLearnerVerdicts, ReadingAtARoughFixFarAwayInTheNewerLogDropsTheAp) {
  // Well known at its old place; the newer log hears it once, at a fix too
  // poor to place it by. Far beyond its reach (187 m at -80 dBm) plus three
  // times that accuracy, and 500 m, it has left; within that, or at a fix
  // worse than the rough limit, it stays.
  struct Case {
    double newer_east_m;
    double accuracy_m;
    bool learned;
  } const cases[] = {
      {2500.0, 94.0, false}, {700.0, 94.0, false},  {700.0, 200.0, true},
      {150.0, 94.0, true},   {2500.0, 300.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.newer_east_m << " m, " << c.accuracy_m << " m");
    LogBuilder older, newer;
    DrivePast(&older, "00:00:00:00:00:01", 0, 20, 0);
    AddRing(&older.At(100), "00:00:00:00:00:01", 0, 20, 40, 30);
    DriveWithARoughSighting(&newer, c.newer_east_m, c.accuracy_m, 30 * kDay);
    // The logs' order does not matter.
    for (const auto& logs :
         {std::vector<std::string>{older.text(), newer.text()},
          std::vector<std::string>{newer.text(), older.text()}}) {
      LearnSummary summary;
      const std::vector<ListedAp> aps = LearnLogs(logs, &summary);
      ASSERT_EQ(aps.size(), c.learned ? 2u : 1u);
      EXPECT_EQ(MacText(aps.back().mac), "00:00:00:00:00:02");
      EXPECT_EQ(summary.aps_moved, c.learned ? 0u : 1u);
      // Counted as a row with a poor fix, whatever it told.
      EXPECT_EQ(summary.skipped[static_cast<size_t>(RowVerdict::kPoorFix)], 1u);
    }
  }
}

TEST(ApLearnerVerdicts, RoughFixesNeverPlaceAnAp) {
  // Readings at rough fixes 200 m off on the day of the good ones leave the
  // AP's figures as they were; an AP heard at rough fixes only is no AP.
  auto log_of = [](bool rough) {
    LogBuilder log;
    DrivePast(&log, "00:00:00:00:00:01", 0, 20, 0);
    if (rough) {
      for (int k = 0; k < 5; ++k) {
        log.At(100 + k).Add("00:00:00:00:00:02", 200.0, 0, -60);
        log.Add("00:00:00:00:00:01", 200.0, 0, -60, "net", 90);
        log.Add("00:00:00:00:00:03", 200.0, 0, -60, "net", 90);
      }
    }
    return log.text();
  };
  LearnSummary plain_summary, summary;
  const std::vector<ListedAp> plain = Learn(log_of(false), &plain_summary);
  const std::vector<ListedAp> aps = Learn(log_of(true), &summary);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(aps.size(), 2u);
  EXPECT_EQ(MacText(aps[1].mac), "00:00:00:00:00:02");
  EXPECT_EQ(aps[0].lat_deg, plain[0].lat_deg);
  EXPECT_EQ(aps[0].lon_deg, plain[0].lon_deg);
  EXPECT_EQ(aps[0].mar_m, plain[0].mar_m);
  EXPECT_EQ(aps[0].hepe_m, plain[0].hepe_m);
  EXPECT_EQ(aps[0].reliability, plain[0].reliability);
  EXPECT_EQ(summary.aps_too_few, 0u);
  EXPECT_EQ(summary.skipped[static_cast<size_t>(RowVerdict::kPoorFix)], 10u);
}

TEST(ApLearnerVerdicts, GpsRunOffTheTrackTeachesNothing) {
  // One fix a second along a street; fixes 30 to 49 jump 200 m north while
  // claiming 5 m. The AP beside the street at east 100 is heard all along;
  // a second AP only during the run, so it could only be learned from wrong
  // fixes.
  LogBuilder log;
  for (int k = 0; k < 60; ++k) {
    const bool run = k >= 30 && k < 50;
    const double east = 10.0 * k, north = run ? 200.0 : 0.0;
    const double d = std::hypot(east - 100.0, 20.0);
    log.At(k).Add("00:00:00:00:00:01", east, north,
                  static_cast<int>(std::lround(-40.0 - 27.0 * std::log10(d))));
    if (run) log.Add("00:00:00:00:00:02", east, north, -60);
  }
  LearnSummary summary;
  const std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), 1u);
  EXPECT_EQ(MacText(aps[0].mac), "00:00:00:00:00:01");
  EXPECT_LT(MetresFrom(aps[0], 100, 20), 30.0);
  EXPECT_EQ(summary.skipped[static_cast<size_t>(RowVerdict::kOffTrack)], 40u);
}

TEST(ApLearnerVerdicts, OneSidedViewIsCoveredByTheHepe) {
  // Heard from one street only, 35 m to its side: the fixes cannot tell how
  // far to the side, and the HEPE says so.
  LogBuilder log;
  DrivePast(&log, "00:00:00:00:00:01", 0, 35, 0);
  LearnSummary summary;
  const std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), 1u);
  const double error = MetresFrom(aps[0], 0, 35);
  EXPECT_GT(error, 20.0) << "the fixture is no one-sided view";
  EXPECT_LE(error, aps[0].hepe_m);
  // Along the street the strongest fixes lead: the estimate is abreast.
  const LocalPoint p =
      LocalFrame(kLat, kLon).ToLocal(aps[0].lat_deg, aps[0].lon_deg);
  EXPECT_LT(std::fabs(p.east_m), 10.0);
}

TEST(ApLearnerVerdicts, RoughSignalIsAveragedRatherThanFollowedToItsPeaks) {
  // APs heard all around from 150 m (the streets around their block), with
  // 5 dB of shadowing drawn anew for every reading, a second apart. The
  // sharpest weighting would follow each AP's few loudest draws; averaged
  // over all readings the estimates stay close to the centre.
  NormalDraws normal(12345);
  LogBuilder log;
  constexpr int kAps = 8;
  constexpr int kReadings = 60;
  for (int ap = 0; ap < kAps; ++ap) {
    char mac[32];
    std::snprintf(mac, sizeof(mac), "00:00:00:00:00:%02X", ap + 1);
    for (int k = 0; k < kReadings; ++k) {
      const double a = 6.283185307179586 * k / kReadings;
      log.At(10000 * ap + k)
          .Add(mac, 2000.0 * ap + 150.0 * std::cos(a), 150.0 * std::sin(a),
               static_cast<int>(std::lround(-80.0 + 5.0 * normal())));
    }
  }
  LearnSummary summary;
  const std::vector<ListedAp> aps = Learn(log.text(), &summary);
  ASSERT_EQ(aps.size(), static_cast<size_t>(kAps));
  double error_sq = 0.0;
  for (int ap = 0; ap < kAps; ++ap) {
    const double e = MetresFrom(aps[ap], 2000.0 * ap, 0.0);
    error_sq += e * e;
  }
  const double error_rms = std::sqrt(error_sq / kAps);
  // The sharp weighting leaves them 55 m off in the root mean square.
  EXPECT_LT(error_rms, 30.0);
}

TEST(ApLearnerVerdicts, RoughSignalWellMeasuredSpansEveryFix) {
  // One pass along a street 30 m from the AP, 300 m either way, a reading a
  // second. Where shadowing is drawn anew for every reading, a receiver as
  // far out as the weak fixes hears the AP as often as the drive did: the
  // MAR spans every fix. A smooth signal, or a roughness seen over too few
  // readings to tell it from a weak signal's fading, keeps the range of
  // the strong fixes.
  struct Case {
    const char* name;
    double shadowing_db;
    int readings;
    bool spans_every_fix;
  };
  const Case cases[] = {
      {"rough, many readings", 6.0, 150, true},
      {"smooth, many readings", 0.0, 150, false},
      {"rough, few readings", 6.0, 50, false},
  };
  for (const Case& c : cases) {
    NormalDraws normal(777);
    LogBuilder log;
    double square_sum = 0.0;
    for (int k = 0; k < c.readings; ++k) {
      const double east = -300.0 + 600.0 * k / (c.readings - 1);
      const double d = std::hypot(east, 30.0);
      square_sum += d * d;
      log.At(k).Add("00:00:00:00:00:01", east, 30.0,
                    static_cast<int>(std::lround(-40.0 - 27.0 * std::log10(d) +
                                                 c.shadowing_db * normal())));
    }
    const double fixes_rms = std::sqrt(square_sum / c.readings);
    LearnSummary summary;
    const std::vector<ListedAp> aps = Learn(log.text(), &summary);
    ASSERT_EQ(aps.size(), 1u) << c.name;
    if (c.spans_every_fix) {
      EXPECT_GT(aps[0].mar_m, 1.2 * fixes_rms) << c.name;
    } else {
      EXPECT_LT(aps[0].mar_m, 0.8 * fixes_rms) << c.name;
    }
  }
}

TEST(ApLearnerVerdicts, ObservationsAcrossTheAntimeridianAreOneAp) {
  // Six rows within 20 m either side of 180 degrees, and the same rows at
  // longitude 10: both learned, each where its rows are.
  for (const double lon : {180.0, 10.0}) {
    std::string log =
        "WigleWifi-1.4,a=b\nMAC,SSID,AuthMode,FirstSeen,Channel,RSSI,"
        "CurrentLatitude,CurrentLongitude,AltitudeMeters,AccuracyMeters,"
        "Type\n";
    for (int i = 0; i < 6; ++i) {
      const double off = (i % 2 == 0 ? 1 : -1) * 0.0003 * (i / 2 + 1);
      double at = lon + off;
      if (at >= 180.0) at -= 360.0;
      char row[160];
      std::snprintf(row, sizeof(row),
                    "00:00:00:00:00:01,net,[WPA2],t,6,-70,60.0,%.7f,0,5,WIFI\n",
                    at);
      log += row;
    }
    LearnSummary summary;
    const std::vector<ListedAp> aps = Learn(log, &summary);
    ASSERT_EQ(aps.size(), 1u) << lon;
    const LocalFrame frame(60.0, lon);
    EXPECT_LT(telvar::positioning::Distance(
                  {0, 0}, frame.ToLocal(aps[0].lat_deg, aps[0].lon_deg)),
              10.0)
        << lon;
    EXPECT_LT(aps[0].mar_m, 100.0) << lon;
  }
}

}  // namespace
