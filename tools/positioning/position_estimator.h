// EstimatePosition: a receiver's position from the access points it heard
// whose positions are known.
//
// First a consensus: two APs agree when their reaches (MAR plus HEPE) could
// overlap; the AP that most others agree with (by weight) seeds the set, the
// APs that agree with it join, and of those the ones whose reach does not
// cover the set's weighted centre are dropped. So an AP that lies kilometres
// away from the rest (moved since it was learned, or learned wrongly) cannot
// drag the fix. Then the weighted centre of the set is the fix.
//
// Weights: an AP heard over a small radius and learned precisely says more,
// hence 1 / (MAR^2 / 2 + HEPE^2) (the variance of a point spread evenly over
// the MAR disc, plus the AP's own uncertainty); a stronger signal means the
// receiver is closer, hence the factor 10^(rssi / 20) (as in learning).
//
// Accuracy: the variance of the weighted centre if the APs' errors were
// independent, raised by the disagreement of the used APs (they are not
// independent: all are seen from one place), turned into the radius that
// holds about 68 % of two-dimensional normal errors.

#ifndef TOOLS_POSITIONING_POSITION_ESTIMATOR_H_
#define TOOLS_POSITIONING_POSITION_ESTIMATOR_H_

#include <vector>

namespace telvar {
namespace positioning {

struct KnownAp {
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  double mar_m = 0.0;
  double hepe_m = 0.0;
  bool has_rssi = false;
  int rssi_dbm = 0;
};

struct PositionFix {
  bool valid = false;
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  double accuracy_m = 0.0;
  int aps_used = 0;
};

// The fix from `aps`; not valid when `aps` is empty.
PositionFix EstimatePosition(const std::vector<KnownAp>& aps);

// The plain signal-weighted centroid of every AP, with no consensus and no
// use of MAR or HEPE: the yardstick the estimate is measured against.
PositionFix SignalWeightedCentroid(const std::vector<KnownAp>& aps);

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_POSITION_ESTIMATOR_H_
