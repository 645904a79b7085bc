// Positions in degrees (WGS 84) as one type whose parts have names, so that
// latitude and longitude cannot change places unnoticed: a GeoPoint is made
// from a Latitude and a Longitude, never from two bare numbers.

#ifndef TOOLS_COMMON_GEO_POINT_H_
#define TOOLS_COMMON_GEO_POINT_H_

namespace telvar {
namespace common {

struct Latitude {
  double deg;
};

struct Longitude {
  double deg;
};

struct GeoPoint {
  GeoPoint() = default;
  GeoPoint(Latitude lat, Longitude lon) : lat_deg(lat.deg), lon_deg(lon.deg) {}

  double lat_deg = 0.0;
  double lon_deg = 0.0;
};

// A rectangle in degrees: from its south-west to its north-east corner.
struct GeoBox {
  double south = 0.0;
  double west = 0.0;
  double north = 0.0;
  double east = 0.0;
};

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_GEO_POINT_H_
