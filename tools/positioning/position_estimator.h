// EstimatePosition: a receiver's position from the access points it heard
// whose positions are known.
//
// First a consensus: two APs agree when their reaches (MAR plus HEPE)
// overlap, with no fixed slack that would let far APs agree; the AP the
// most others agree with seeds the set (among equals the one whose agreeing
// APs weigh most), the APs that agree with it join, and then, twice, the set
// becomes the APs whose reach covers its weighted centre. So an AP that lies
// kilometres away from the rest (moved since it was learned, or learned
// wrongly) cannot drag the fix, however loud. Then the weighted centre of
// the set is the fix.
//
// A scan of more APs than any place holds has its seed looked for among the
// heaviest of them only (see position_estimator.cc), which keeps a fix
// linear in the size of the scan.
//
// Weights: an AP heard over a small radius and learned precisely says more,
// hence 1 / sqrt(MAR^2 / 2 + HEPE^2) (the root of the variance of a point
// spread evenly over the MAR disc plus the AP's own uncertainty; the root,
// so that one AP whose MAR came out small cannot outweigh all the others);
// a stronger signal means the receiver is closer, hence
// 10^((rssi - strongest) / 17), the signal taken relative to the scan's
// strongest AP, as a phone's offset is unknown.
//
// Accuracy: a radius meant to hold the truth for 68 % of fixes, from one
// reach for every AP, the used APs' HEPE and their spread about the fix
// (see position_estimator.cc); a scan of one AP gets the wide radius that
// reach implies, narrower the louder the AP is heard, and a consensus of no
// more than half the APs one that reaches the APs it left out.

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
