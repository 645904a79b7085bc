// A flat east/north frame in metres around a reference point: accurate
// enough over the few kilometres that one access point or one scan spans.

#ifndef TOOLS_POSITIONING_LOCAL_FRAME_H_
#define TOOLS_POSITIONING_LOCAL_FRAME_H_

#include <cmath>

#include "tile/ap_position.h"
#include "util/angles.h"

namespace telvar {
namespace positioning {

// The same metres per degree of latitude as the tile layer uses.
using ap_position::kMeterPerDegreeLatitude;

struct LocalPoint {
  double east_m = 0.0;
  double north_m = 0.0;
};

inline double Distance(const LocalPoint& a, const LocalPoint& b) {
  return std::hypot(a.east_m - b.east_m, a.north_m - b.north_m);
}

class LocalFrame {
 public:
  LocalFrame() = default;
  LocalFrame(double lat_deg, double lon_deg)
      : lat0_(lat_deg),
        lon0_(lon_deg),
        east_per_deg_(kMeterPerDegreeLatitude *
                      std::cos(lat_deg * kDegreeToRadian)) {}

  LocalPoint ToLocal(double lat_deg, double lon_deg) const {
    return {(lon_deg - lon0_) * east_per_deg_,
            (lat_deg - lat0_) * kMeterPerDegreeLatitude};
  }
  double LatOf(const LocalPoint& p) const {
    return lat0_ + p.north_m / kMeterPerDegreeLatitude;
  }
  double LonOf(const LocalPoint& p) const {
    return lon0_ + p.east_m / east_per_deg_;
  }

 private:
  double lat0_ = 0.0;
  double lon0_ = 0.0;
  double east_per_deg_ = kMeterPerDegreeLatitude;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_LOCAL_FRAME_H_
