// ApObservationAccumulator: what the observations of one access point add
// up to, in a few dozen bytes whatever their number, and the AP's estimate
// made from it.
//
// Observations are gathered into at most kMaxClusters clusters of nearby
// fixes (a fix joins the cluster whose centre lies within kJoinRadiusM,
// else it opens a new one; with no slot free the two clusters whose merge
// costs least by Ward's criterion are merged). The largest cluster and those
// close to it give the estimate; small clusters far away are fixes gone
// astray and are left out. Two well-supported clusters more than the allowed
// spread apart mean the AP was moved, and then nothing is learned.
//
// Weights: a stronger signal means the receiver was closer to the AP. With
// log-distance path loss the distance grows as 10^(-rssi / (10 n)); the
// weight 10^(rssi / 20) falls off about as 1 / distance for the path-loss
// exponents of towns (n 2.5 to 3.5), which favours close fixes without
// letting one strong reading dominate. A fix of accuracy a counts
// 1 / (1 + (a / 10 m)^2) as much as a perfect one.

#ifndef TOOLS_POSITIONING_AP_OBSERVATION_ACCUMULATOR_H_
#define TOOLS_POSITIONING_AP_OBSERVATION_ACCUMULATOR_H_

#include <cstdint>

#include "tools/common/ap_list.h"
#include "tools/positioning/local_frame.h"

namespace telvar {
namespace positioning {

struct ApLearnOptions {
  int min_observations = 2;
  double max_spread_m = 1000.0;
};

enum class ApVerdict { kLearned, kMoved, kTooFewObservations };

class ApObservationAccumulator {
 public:
  static constexpr int kMaxClusters = 3;
  static constexpr double kJoinRadiusM = 300.0;

  void Add(double lat_deg, double lon_deg, double accuracy_m, int rssi_dbm);

  // The AP's verdict; for kLearned also its position and figures in `*ap`
  // (all but the MAC).
  ApVerdict Estimate(const ApLearnOptions& options, common::ListedAp* ap) const;

  uint32_t observations() const;

 private:
  struct Cluster {
    uint32_t count = 0;
    double weight = 0.0;
    double weight_sq = 0.0;
    double weighted_east = 0.0;
    double weighted_north = 0.0;
    double east = 0.0;  // unweighted sums
    double north = 0.0;
    double square = 0.0;  // sum of east^2 + north^2
    double accuracy_sq = 0.0;

    LocalPoint Centre() const { return {east / count, north / count}; }
    // Root-mean-square distance of the fixes from Centre().
    double Spread() const;
    void Merge(const Cluster& other);
  };

  void MergeCheapestPair(Cluster* extra);

  LocalFrame frame_;
  uint8_t used_ = 0;
  Cluster clusters_[kMaxClusters];
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_AP_OBSERVATION_ACCUMULATOR_H_
