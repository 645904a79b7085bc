// ApObservationAccumulator: what the observations of one access point add
// up to, in a few hundred bytes whatever their number, and the AP's verdict
// and estimate made from it. Everything it decides follows from that AP's
// own observations and their times, never from other APs', so learning the
// APs of a log in parts gives the same APs as learning them together.
//
// Observations are gathered into at most kMaxClusters clusters of nearby
// fixes (a fix joins the cluster whose centre lies within kJoinRadiusM,
// else it opens a new one; with no slot free the two clusters whose merge
// costs least by Ward's criterion are merged). Each cluster keeps the span
// of times it was heard in.
//
// Verdicts, from the clusters of at least two observations:
//  - mobile: two such clusters farther apart than the allowed spread were
//    heard within kMobileGapS of each other (no fixed AP is heard from two
//    places that far apart on one day); or the loudest readings of two
//    bursts (a burst: readings of one pass by, seconds apart) heard on one
//    day lie farther apart than the farthest a fixed AP heard that loud
//    could be from each, and never less than a few tens of metres (a
//    mobile AP is met in short bursts at new places
//    along its route; the kPeaks loudest bursts are kept); or the AP was
//    heard three times or more far (kMobileJumpM) from where it was heard
//    just before within that time. Dropped.
//  - moved: such clusters farther apart than the allowed spread, at times
//    more than kMobileGapS apart. The newest place is learned when it is
//    well supported (kSupportedCount observations and kSupportedShare of
//    them all); otherwise the AP is dropped. So is an AP whose latest
//    sighting (a burst, or a reading at a rough fix) was heard on a later
//    day than its place and far from it: it has left, for a place heard
//    too little to learn. A rough fix (poor claimed accuracy) is far when
//    it lies beyond the reach plus three times its accuracy; it counts for
//    nothing else. Clusters without times cannot be ordered and the AP is
//    dropped.
//  - learned: the largest cluster (or the newest place) and those close to
//    it give the estimate; small clusters far away are fixes gone astray.
//
// Weights: a stronger signal means the receiver was closer to the AP. With
// log-distance path loss the power falls as distance^-n, n 2.2 to 3.5 in
// towns; the weight 10^(rssi / 10) falls as distance^-n, so the fixes
// closest to the AP lead and the many weak fixes of a one-sided or sparse
// view, far along the street, do not drag it. A fix of claimed accuracy a
// counts 1 / (1 + (a / 10 m)^2) as much as a perfect one.
//
// Figures: HEPE is a one-sigma radius (about 68 % of APs lie within it of
// their estimate): the standard error of the weighted centre from the
// fixes' spread and accuracy, plus a share of the spread for the bias a view
// from one side leaves. MAR is the range that holds the AP's strong
// observations: the signal-weighted root-mean-square distance of the fixes
// from the estimate, scaled to the radius holding most of that weight;
// where the signal is rough (shadowing drawn anew for every reading, so a
// receiver hears the AP as far out as the drive's weak fixes lie) and that
// was measured over many readings, the range of every fix.

#ifndef TOOLS_POSITIONING_AP_OBSERVATION_ACCUMULATOR_H_
#define TOOLS_POSITIONING_AP_OBSERVATION_ACCUMULATOR_H_

#include <cstdint>
#include <memory>

#include "tools/common/ap_list.h"
#include "tools/positioning/local_frame.h"

namespace telvar {
namespace positioning {

struct ApLearnOptions {
  int min_observations = 2;
  double max_spread_m = 1000.0;
};

enum class ApVerdict {
  kLearned,
  kRelocated,  // learned at the newest of two places
  kMoved,      // moved, and its newest place not known well enough
  kMobile,
  kTooFewObservations
};

class ApObservationAccumulator {
 public:
  static constexpr int kMaxClusters = 3;
  static constexpr double kJoinRadiusM = 300.0;
  static constexpr int64_t kMobileGapS = 24 * 3600;
  static constexpr double kMobileJumpM = 1500.0;

  // `time_s` in seconds since 1970, 0 when unknown.
  void Add(double lat_deg, double lon_deg, double accuracy_m, int rssi_dbm,
           int64_t time_s);
  // A reading whose fix is too poor to place the AP by: it only tells
  // whether the AP has left its place (see above).
  void AddRoughFix(double lat_deg, double lon_deg, double accuracy_m,
                   int rssi_dbm, int64_t time_s);

  // The AP's verdict; for kLearned and kRelocated also its position and
  // figures in `*ap` (all but the MAC).
  ApVerdict Estimate(const ApLearnOptions& options, common::ListedAp* ap) const;

  uint32_t observations() const;

 private:
  // Sums of the fixes under one weighting.
  struct Weighted {
    double weight = 0.0;
    double weight_sq = 0.0;
    double east = 0.0;
    double north = 0.0;
    double square = 0.0;  // sum of w * (east^2 + north^2)

    void Add(double w, const LocalPoint& p, double p_square);
    void Merge(const Weighted& other);
    LocalPoint Centre() const { return {east / weight, north / weight}; }
    // Root-mean-square distance of the fixes from `p`, as weighted.
    double RmsFrom(const LocalPoint& p) const;
  };

  struct Cluster {
    uint32_t count = 0;
    Weighted soft;      // 10^(rssi / kSoftDbPerDecade)
    Weighted sharp;     // 10^(rssi / kSharpDbPerDecade)
    double east = 0.0;  // unweighted sums
    double north = 0.0;
    double square = 0.0;      // sum of east^2 + north^2
    double east_sq = 0.0;     // sum of east^2
    double east_north = 0.0;  // sum of east * north
    double accuracy_sq = 0.0;
    int64_t first_s = 0;  // 0: some observation had no time
    int64_t last_s = 0;

    LocalPoint Centre() const { return {east / count, north / count}; }
    // Root-mean-square distance of the fixes from Centre().
    double Spread() const;
    // Root-mean-square distance of the fixes from the line that fits them
    // best: small when they all lie along one street.
    double Width() const;
    void Merge(const Cluster& other);
    bool timed() const { return first_s != 0; }
  };

  // The loudest reading of one burst (readings of one pass, no more than
  // kBurstGapS apart), in a few bytes. Its level is the second loudest
  // reading's RSSI: one reading's fading lifts the loudest of many above
  // what the distance gives, and less so the second.
  struct Peak {
    static constexpr int8_t kNone = -128;
    float east_m = 0.0f;
    float north_m = 0.0f;
    uint32_t time_s = 0;  // 0: no peak
    int8_t loudest_dbm = kNone;
    int8_t second_dbm = kNone;
    // The claimed accuracy of a rough fix's reading, whole metres rounded
    // up; 0 for a burst, whose fixes' errors the reach's spare covers.
    uint8_t rough_accuracy_m = 0;
    int Level() const { return second_dbm == kNone ? loudest_dbm : second_dbm; }
  };
  static constexpr int kPeaks = 4;

  void MergeCheapestPair(Cluster* extra);
  void NotePeak(const LocalPoint& p, int rssi_dbm, int64_t time_s);
  void KeepPeak(const Peak& peak);
  // Pairs of burst peaks heard within kMobileGapS of each other that lie
  // farther apart than any fixed AP heard that loud at both could be.
  bool PeaksContradict() const;
  // The latest sighting: a burst, closed or not, or a rough fix's reading.
  Peak Newest() const;
  // The latest sighting was heard on a later day than anything of `place`,
  // farther from it than a fixed AP heard that loud could be: the AP has
  // left, and where to is not known well enough.
  bool LeftSince(const Cluster& place) const;
  void NoteJump(const LocalPoint& p, int64_t time_s);
  void NoteStep(int rssi_dbm, int64_t time_s);
  // Root-mean-square change of RSSI from one second to the next, or -1
  // when no such pair was heard.
  double SignalRoughness() const;
  bool Mobile(const ApLearnOptions& options) const;
  // The cluster the estimate is made from, or -1 with the verdict in
  // `*verdict`.
  int MainCluster(const ApLearnOptions& options, ApVerdict* verdict) const;

  LocalFrame frame_;  // set by the first reading of either kind
  bool framed_ = false;
  uint8_t used_ = 0;
  uint8_t far_jumps_ = 0;
  int8_t last_rssi_ = 0;
  uint32_t steps_ = 0;
  double step_sq_ = 0.0;
  LocalPoint last_at_;
  int64_t last_s_ = 0;
  Peak burst_;          // the burst under way
  Peak newest_;         // the latest closed burst or rough fix's reading
  Peak peaks_[kPeaks];  // the loudest closed bursts, loudest first
  // Most APs are heard at one place only: the first cluster is kept in
  // line, the others beside it once a second place is heard.
  Cluster first_;
  std::unique_ptr<Cluster[]> more_;
  Cluster& cluster(int i) { return i == 0 ? first_ : more_[i - 1]; }
  const Cluster& cluster(int i) const { return i == 0 ? first_ : more_[i - 1]; }
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_AP_OBSERVATION_ACCUMULATOR_H_
