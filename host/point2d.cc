/*
 * Geometry on points held in radians, and decoding of the compact accuracy codes that come with
 * them. Distances use the haversine formula on a sphere, while the boundary test works in degrees
 * so that a margin in metres can be added to the box edges. The two code converters read
 * precomputed tables instead of evaluating the curve; they return 0 on success and 1 on rejected
 * input, leaving the outputs unwritten.
 */
#include <cmath>

#include <telvar/host/point2d.h>

namespace telvar {
namespace {

constexpr double kRadToDegree = 57.29577951308232;

// The uncertainty-code curve, 10 × (1.1^k − 1) metres computed in double
// and rounded to float, tabulated for the codes a record can carry: every
// found AP converts two codes, and a table read costs a fraction of pow.
// The values are exact (hexadecimal literals); the host tests recompute
// each one from the curve.
constexpr float kErrorCodeMeter[128] = {
    0x0p+0f,         0x1p+0f,         0x1.0cccccp+1f,  0x1.a7ae14p+1f,
    0x1.290624p+2f,  0x1.86b9f6p+2f,  0x1.edcc8ep+2f,  0x1.2f96e8p+3f,
    0x1.6df2ccp+3f,  0x1.b28b14p+3f,  0x1.fdff62p+3f,  0x1.287faap+4f,
    0x1.562606p+4f,  0x1.885d08p+4f,  0x1.bf9988p+4f,  0x1.fc5c16p+4f,
    0x1.1f990cp+5f,  0x1.445b8ep+5f,  0x1.6ccb1cp+5f,  0x1.9945d2p+5f,
    0x1.ca3332p+5f,  0x1.00029p+6f,   0x1.1d9c6ap+6f,  0x1.3e2c0ep+6f,
    0x1.61fd44p+6f,  0x1.896364p+6f,  0x1.b4ba2p+6f,   0x1.e46658p+6f,
    0x1.0c6b7cp+7f,  0x1.29430ap+7f,  0x1.48fcfp+7f,   0x1.6be308p+7f,
    0x1.92468ap+7f,  0x1.bc80cap+7f,  0x1.eaf412p+7f,  0x1.0f063ep+8f,
    0x1.2b2076p+8f,  0x1.4a0a1cp+8f,  0x1.6c0b1ep+8f,  0x1.9172a2p+8f,
    0x1.ba97b2p+8f,  0x1.e7da1p+8f,   0x1.0cd188p+9f,  0x1.28334ap+9f,
    0x1.465204p+9f,  0x1.6773d2p+9f,  0x1.8be5cep+9f,  0x1.b3fcc8p+9f,
    0x1.e0161p+9f,   0x1.084c22p+10f, 0x1.22fa26p+10f, 0x1.40532ap+10f,
    0x1.609b7ap+10f, 0x1.841e3ap+10f, 0x1.ab2e0cp+10f, 0x1.d625dap+10f,
    0x1.02b4d2p+11f, 0x1.1cb3b4p+11f, 0x1.394c12p+11f, 0x1.58c07ap+11f,
    0x1.7b5a2p+11f,  0x1.a1698ap+11f, 0x1.cb474ap+11f, 0x1.f954d2p+11f,
    0x1.15fea6p+12f, 0x1.31db5p+12f,  0x1.50814p+12f,  0x1.7237c6p+12f,
    0x1.974d5ap+12f, 0x1.c01848p+12f, 0x1.ecf784p+12f, 0x1.0f29bcp+13f,
    0x1.2a4f82p+13f, 0x1.482c42p+13f, 0x1.69057cp+13f, 0x1.8d27a2p+13f,
    0x1.b4e6cap+13f, 0x1.e09f78p+13f, 0x1.085bb6p+14f, 0x1.22cf48p+14f,
    0x1.3fe802p+14f, 0x1.5fe99cp+14f, 0x1.831e92p+14f, 0x1.a9d8d4p+14f,
    0x1.d47282p+14f, 0x1.01a762p+15f, 0x1.1b6d52p+15f, 0x1.37c70cp+15f,
    0x1.56f68ep+15f, 0x1.79446ap+15f, 0x1.9f0074p+15f, 0x1.c8828p+15f,
    0x1.f62b26p+15f, 0x1.143254p+16f, 0x1.2fd1f6p+16f, 0x1.4e34c2p+16f,
    0x1.6fa17p+16f,  0x1.9465c8p+16f, 0x1.bcd75cp+16f, 0x1.e9544cp+16f,
    0x1.0d221p+17f,  0x1.280c5ep+17f, 0x1.45a7b4p+17f, 0x1.6638fap+17f,
    0x1.8a0bf8p+17f, 0x1.b17412p+17f, 0x1.dcccfap+17f, 0x1.063dcap+18f,
    0x1.20776ap+18f, 0x1.3d5068p+18f, 0x1.5d0be6p+18f, 0x1.7ff3bcp+18f,
    0x1.a6592ap+18f, 0x1.d09588p+18f, 0x1.ff0b22p+18f, 0x1.19130cp+19f,
    0x1.352eaep+19f, 0x1.5419dep+19f, 0x1.761c94p+19f, 0x1.9b85f6p+19f,
    0x1.c4ad16p+19f, 0x1.f1f1b8p+19f, 0x1.11de9cp+20f, 0x1.2d41bcp+20f,
    0x1.4b61f8p+20f, 0x1.6c856ep+20f, 0x1.90f93cp+20f, 0x1.b91238p+20f,
};

// HEPE for the upper four bits h of a HEPE/reliability code: the curve at
// k = 5 × h.
constexpr float kHepeCodeMeter[16] = {
    0x0p+0f,        0x1.86b9f6p+2f, 0x1.fdff62p+3f,  0x1.fc5c16p+4f,
    0x1.ca3332p+5f, 0x1.896364p+6f, 0x1.48fcfp+7f,   0x1.0f063ep+8f,
    0x1.ba97b2p+8f, 0x1.6773d2p+9f, 0x1.22fa26p+10f, 0x1.d625dap+10f,
    0x1.7b5a2p+11f, 0x1.31db5p+12f, 0x1.ecf784p+12f, 0x1.8d27a2p+13f,
};

}  // namespace

double Point2D::getGreatCircleDistanceMeter(const Point2D& other) const {
  double half_dlat = (other.lat - lat) / 2.0;
  double half_dlon = (other.lon - lon) / 2.0;
  // Haversine term: the squared sine of half the central angle between the points. It is 0 for
  // identical points and 1 for antipodal ones.
  double a = std::sin(half_dlat) * std::sin(half_dlat) +
             std::cos(lat) * std::cos(other.lat) * std::sin(half_dlon) *
                 std::sin(half_dlon);
  // Rounding can lift the sum just above 1 for nearly antipodal points, and asin would then return
  // NaN.
  if (a > 1.0) a = 1.0;
  // The arcsine gives half the central angle, hence the factor 2 before scaling by the radius.
  return 2.0 * kEarthRadiusMeter * std::asin(std::sqrt(a));
}

// Returns 1 when the point lies in the box from sw to ne widened by margin metres on each side,
// else 0. The corners are in radians like the point itself, and points exactly on a widened edge
// count as inside.
int Point2D::is_in_boundary(const double& margin, const Point2D& sw,
                            const Point2D& ne) const {
  double lat_deg = lat * kRadToDegree;
  double lon_deg = lon * kRadToDegree;
  double lat_margin = margin / kMeterPerDegree;
  // A degree of longitude shrinks with the cosine of the latitude, so the same metres span more
  // degrees: at 60 degrees north the cosine is 0.5 and the margin doubles. The point's own
  // latitude is used for both side edges.
  double lon_margin = margin / (kMeterPerDegree * std::cos(lat));
  bool lat_inside = lat_deg >= sw.lat * kRadToDegree - lat_margin &&
                    lat_deg <= ne.lat * kRadToDegree + lat_margin;
  bool lon_inside = lon_deg >= sw.lon * kRadToDegree - lon_margin &&
                    lon_deg <= ne.lon * kRadToDegree + lon_margin;
  return lat_inside && lon_inside ? 1 : 0;
}

int Point2DE::convErrorFromCodeToMeter(float* meter, int code) {
  // The range check keeps the index within the 128 table entries. Code 10, for example, yields 10
  // × (1.1^10 − 1), about 15.94 metres.
  if (meter == nullptr || code < 0 || code > 127) return 1;
  *meter = kErrorCodeMeter[code];
  return 0;
}

// Splits one byte into two values: the upper four bits select the HEPE in metres and the lower
// four are returned unchanged as rel. Code 0x23 gives entry 2, about 15.94 metres, and rel 3. Both
// halves lie in 0 to 15, so no code needs rejecting.
int Point2DER::convHepeRelFromCodeToMeterInt(float* hepe, unsigned int* rel,
                                             unsigned char code) {
  if (hepe == nullptr || rel == nullptr) return 1;
  *hepe = kHepeCodeMeter[code >> 4];
  *rel = code & 0x0Fu;
  return 0;
}

}  // namespace telvar
