// A flat east/north frame in metres around a reference point: accurate
// enough over the few kilometres that one access point or one scan spans.
// Longitude differences are taken the short way round, so a frame holds
// across the antimeridian (179.999 E lies 0.002 degree west of 179.999 W);
// near a pole the metres per degree of longitude keep a small floor so that
// converting back never divides by zero.

#ifndef TOOLS_POSITIONING_LOCAL_FRAME_H_
#define TOOLS_POSITIONING_LOCAL_FRAME_H_

#include <algorithm>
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

// `lon_deg` brought into [-180, 180).
inline double WrapLongitude(double lon_deg) {
  if (lon_deg >= -180.0 && lon_deg < 180.0) return lon_deg;
  const double wrapped = std::fmod(lon_deg + 180.0, 360.0);
  return (wrapped < 0.0 ? wrapped + 360.0 : wrapped) - 180.0;
}

class LocalFrame {
 public:
  LocalFrame() = default;
  LocalFrame(double lat_deg, double lon_deg)
      : lat0_(lat_deg),
        lon0_(WrapLongitude(lon_deg)),
        east_per_deg_(std::max(
            kMinEastPerDegree,
            kMeterPerDegreeLatitude * std::cos(lat_deg * kDegreeToRadian))) {}

  LocalPoint ToLocal(double lat_deg, double lon_deg) const {
    return {WrapLongitude(lon_deg - lon0_) * east_per_deg_,
            (lat_deg - lat0_) * kMeterPerDegreeLatitude};
  }
  double LatOf(const LocalPoint& p) const {
    return lat0_ + p.north_m / kMeterPerDegreeLatitude;
  }
  double LonOf(const LocalPoint& p) const {
    return WrapLongitude(lon0_ + p.east_m / east_per_deg_);
  }

 private:
  double lat0_ = 0.0;
  double lon0_ = 0.0;
  // About a metre per degree: within a few metres of a pole.
  static constexpr double kMinEastPerDegree = 1.0;

  double east_per_deg_ = kMeterPerDegreeLatitude;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_LOCAL_FRAME_H_
