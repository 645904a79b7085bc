#include <cmath>

#include <telvar/host/point2d.h>

namespace telvar {
namespace {

constexpr double kRadToDegree = 57.29577951308232;

// The uncertainty-code curve: 10 × (1.1^k − 1) metres.
double UncertaintyCurveMeter(double k) {
  return 10.0 * (std::pow(1.1, k) - 1.0);
}

}  // namespace

double Point2D::getGreatCircleDistanceMeter(const Point2D& other) const {
  double half_dlat = (other.lat - lat) / 2.0;
  double half_dlon = (other.lon - lon) / 2.0;
  double a = std::sin(half_dlat) * std::sin(half_dlat) +
             std::cos(lat) * std::cos(other.lat) * std::sin(half_dlon) *
                 std::sin(half_dlon);
  if (a > 1.0) a = 1.0;
  return 2.0 * kEarthRadiusMeter * std::asin(std::sqrt(a));
}

int Point2D::is_in_boundary(const double& margin, const Point2D& sw,
                            const Point2D& ne) const {
  double lat_deg = lat * kRadToDegree;
  double lon_deg = lon * kRadToDegree;
  double lat_margin = margin / kMeterPerDegree;
  double lon_margin = margin / (kMeterPerDegree * std::cos(lat));
  bool lat_inside = lat_deg >= sw.lat * kRadToDegree - lat_margin &&
                    lat_deg <= ne.lat * kRadToDegree + lat_margin;
  bool lon_inside = lon_deg >= sw.lon * kRadToDegree - lon_margin &&
                    lon_deg <= ne.lon * kRadToDegree + lon_margin;
  return lat_inside && lon_inside ? 1 : 0;
}

int Point2DE::convErrorFromCodeToMeter(float* meter, int code) {
  if (meter == nullptr || code < 0 || code > 127) return 1;
  *meter = static_cast<float>(UncertaintyCurveMeter(code));
  return 0;
}

int Point2DER::convHepeRelFromCodeToMeterInt(float* hepe, unsigned int* rel,
                                             unsigned char code) {
  if (hepe == nullptr || rel == nullptr) return 1;
  *hepe = static_cast<float>(UncertaintyCurveMeter(5.0 * (code >> 4)));
  *rel = code & 0x0Fu;
  return 0;
}

}  // namespace telvar
