// telvar::Point2D and its error-carrying forms Point2DE and Point2DER.

#ifndef TELVAR_HOST_POINT2D_H_
#define TELVAR_HOST_POINT2D_H_

#include <telvar/host/host_export.h>

namespace telvar {

// A position on the sphere: latitude then longitude, radians.
class OSTREL_EXPORT Point2D {
 public:
  // Mean earth radius used for great-circle distances.
  static constexpr double kEarthRadiusMeter = 6371008.8;
  // Metres per degree of latitude, also the margin scale of is_in_boundary.
  static constexpr double kMeterPerDegree = 111132.7;

  Point2D() : lat(0.0), lon(0.0) {}
  Point2D(double lat_rad, double lon_rad) : lat(lat_rad), lon(lon_rad) {}

  // Store the value as given: no wrapping, no range check.
  void setLatRad(const double& value) { lat = value; }
  void setLonRad(const double& value) { lon = value; }

  // Haversine distance in metres on a sphere of kEarthRadiusMeter.
  double getGreatCircleDistanceMeter(const Point2D& other) const;

  // Nonzero when this point lies in the rectangle sw–ne grown on every side
  // by `margin` metres (margin / 111132.7 degrees of latitude, margin /
  // (111132.7 × cos(this point's latitude)) degrees of longitude), edges
  // included. Comparisons with NaN fail, giving 0.
  int is_in_boundary(const double& margin, const Point2D& sw,
                     const Point2D& ne) const;

  double lat;
  double lon;
};

// A point with an error radius.
class OSTREL_EXPORT Point2DE : public Point2D {
 public:
  Point2DE() : error(0.0f) {}

  // AP error code 0 to 127 into metres: 10 × (1.1^code − 1), 0 m for code 0,
  // about 1.8 km for code 127. Returns 0; 1 for a null `meter` or any other
  // code (then `*meter` is untouched).
  static int convErrorFromCodeToMeter(float* meter, int code);

  float error;
};

// A point with error, MAR and reliability, as a tile lookup delivers it.
class OSTREL_EXPORT Point2DER : public Point2DE {
 public:
  Point2DER() : mar(0.0f), reliability(0) {}

  // HEPE/reliability code: HEPE = 10 × (1.1^(5 × (code >> 4)) − 1) metres,
  // reliability = code & 0x0F. Returns 0; 1 when a pointer is null.
  static int convHepeRelFromCodeToMeterInt(float* hepe, unsigned int* rel,
                                           unsigned char code);

  float mar;
  unsigned int reliability;
};

}  // namespace telvar

#endif  // TELVAR_HOST_POINT2D_H_
