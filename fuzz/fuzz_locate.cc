// Any bytes as the known APs of one scan, located with EstimatePosition:
// - a fix is valid exactly when some AP is given;
// - its latitude and longitude are finite and on the globe, its accuracy
//   finite and at least the estimator's least radius, and it uses between
//   one and all of the APs;
// - the fix is a weighted centre of APs in a flat frame around the first
//   AP, so it lies within the box those APs span in that frame: latitude
//   between the least and the greatest AP latitude, longitude, measured the
//   short way from the first AP's, between the least and the greatest such
//   offset of any AP (which holds across the antimeridian and at the poles).
//
// APs lie anywhere on the globe, MAR and HEPE are what a stored tile can
// hold (the host's curves of the AP error code and the HEPE step, a HEPE of
// 0 for a record without one), the RSSI any int or absent.
//
// Input: one option byte (bits 0-2 how far apart the APs are, bit 3 many
// APs: a scan beyond the seed-candidate bound, bits 4-6 where the base
// point lies, bit 7 its longitude near the antimeridian), eight bytes of
// the base point, for many APs two bytes of their count (up to
// kMaxManyAps), then seven bytes per AP record: latitude and longitude
// offsets from the base point (signed, 16 bits each), the AP error code,
// the HEPE byte (high nibble the step, bit 0 set: no HEPE), the RSSI byte
// (255 absent, below 150 that many dB below 0, below 200 a level above 0,
// else an edge int). With many APs the records repeat, each round shifted
// a little, up to the count.

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <telvar/host/point2d.h>

#include "fuzz/fuzz_check.h"
#include "tools/positioning/local_frame.h"
#include "tools/positioning/position_estimator.h"

namespace {

using telvar::positioning::KnownAp;
using telvar::positioning::PositionFix;
using telvar::positioning::WrapLongitude;

// More than a few hundred APs in one scan only with the many-AP option.
constexpr size_t kMaxFewAps = 300;
constexpr size_t kMaxManyAps = 5000;
constexpr size_t kRecordBytes = 7;
// The least radius a fix is given.
constexpr double kMinAccuracyM = 10.0;
// Rounding of a weighted mean of the APs' offsets, in degrees: far below
// a millimetre.
constexpr double kToleranceDeg = 1e-9;

uint32_t Bits32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         p[3];
}

int16_t Signed16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1]));
}

// The base point's latitude: anywhere, or at or near a pole or the
// equator.
double BaseLatitude(int pick, uint32_t bits) {
  const double anywhere = bits / 4294967295.0 * 180.0 - 90.0;
  const double fraction = (bits % 100000) * 1e-9;
  switch (pick) {
    case 1:
      return 90.0;
    case 2:
      return -90.0;
    case 3:
      return 90.0 - fraction;
    case 4:
      return -90.0 + fraction;
    case 5:
      return fraction;
    default:
      return anywhere;
  }
}

// The base point's longitude: anywhere, or just either side of 180.
double BaseLongitude(bool antimeridian, uint32_t bits) {
  if (!antimeridian) return bits / 4294967295.0 * 360.0 - 180.0;
  const double fraction = (bits >> 1 & 0xffff) * 1e-7;
  return (bits & 1) != 0 ? 180.0 - fraction : -180.0 + fraction;
}

int Rssi(uint8_t code) {
  static const int kEdges[] = {
      INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1, -1000000,
      1000000, -200,    -151,        -128,        -127,
      127,     128,     INT_MIN / 2, INT_MAX / 2};
  if (code < 150) return -static_cast<int>(code);
  if (code < 200) return code - 150;
  return kEdges[(code - 200) % (sizeof(kEdges) / sizeof(kEdges[0]))];
}

KnownAp ApOf(const uint8_t* record, double lat0, double lon0,
             double deg_per_unit, int round) {
  KnownAp ap;
  // Each round of a repeated record shifts it by a unit and a half.
  const double shift = 1.5 * round;
  ap.lat_deg = std::fmin(
      90.0, std::fmax(-90.0, lat0 + (Signed16(record) + shift) * deg_per_unit));
  ap.lon_deg =
      WrapLongitude(lon0 + (Signed16(record + 2) - shift) * deg_per_unit);
  float mar = 0.0f;
  telvar::Point2DE::convErrorFromCodeToMeter(&mar, record[4] & 0x7f);
  ap.mar_m = mar;
  float hepe = 0.0f;
  unsigned reliability = 0;
  telvar::Point2DER::convHepeRelFromCodeToMeterInt(&hepe, &reliability,
                                                   record[5] & 0xf0);
  ap.hepe_m = (record[5] & 1) != 0 ? 0.0 : hepe;
  ap.has_rssi = record[6] != 255;
  ap.rssi_dbm = ap.has_rssi ? Rssi(record[6]) : 0;
  return ap;
}

// `value` brought within `tolerance` of [low, high] by a turn, if a turn
// does; ambiguous only within the tolerance of +-180.
double Unwrap(double value, double low, double high, double tolerance) {
  if (value > high + tolerance) return value - 360.0;
  if (value < low - tolerance) return value + 360.0;
  return value;
}

void CheckFix(const std::vector<KnownAp>& aps, const PositionFix& fix) {
  FUZZ_CHECK(fix.valid == !aps.empty(), "a fix exactly when APs are given");
  if (aps.empty()) return;
  FUZZ_CHECK(std::isfinite(fix.lat_deg) && std::isfinite(fix.lon_deg),
             "a fix's position is finite");
  FUZZ_CHECK(fix.lat_deg >= -90.0 && fix.lat_deg <= 90.0 &&
                 fix.lon_deg >= -180.0 && fix.lon_deg <= 180.0,
             "a fix lies on the globe");
  FUZZ_CHECK(std::isfinite(fix.accuracy_m) && fix.accuracy_m >= kMinAccuracyM,
             "a fix's accuracy is finite and at least the least radius");
  FUZZ_CHECK(
      fix.aps_used >= 1 && static_cast<size_t>(fix.aps_used) <= aps.size(),
      "a fix uses one AP at least and no more than given");

  const double lon0 = WrapLongitude(aps[0].lon_deg);
  double lat_low = 90.0, lat_high = -90.0;
  double offset_low = 180.0, offset_high = -180.0;
  for (const KnownAp& ap : aps) {
    lat_low = std::fmin(lat_low, ap.lat_deg);
    lat_high = std::fmax(lat_high, ap.lat_deg);
    const double offset = WrapLongitude(ap.lon_deg - lon0);
    offset_low = std::fmin(offset_low, offset);
    offset_high = std::fmax(offset_high, offset);
  }
  FUZZ_CHECK(fix.lat_deg >= lat_low - kToleranceDeg &&
                 fix.lat_deg <= lat_high + kToleranceDeg,
             "a fix's latitude lies within the APs'");
  const double offset = Unwrap(WrapLongitude(fix.lon_deg - lon0), offset_low,
                               offset_high, kToleranceDeg);
  FUZZ_CHECK(offset >= offset_low - kToleranceDeg &&
                 offset <= offset_high + kToleranceDeg,
             "a fix's longitude lies within the APs', the short way round");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) {
    CheckFix({}, telvar::positioning::EstimatePosition({}));
    return 0;
  }
  static const double kDegreesPerUnit[8] = {1e-7, 1e-6, 1e-5, 3e-5,
                                            1e-4, 1e-3, 1e-2, 0.0055};
  const uint8_t options = data[0];
  const double deg_per_unit = kDegreesPerUnit[options & 7];
  const bool many = (options & 8) != 0;
  const double lat0 = BaseLatitude(options >> 4 & 7, Bits32(data + 1));
  const double lon0 = BaseLongitude((options & 0x80) != 0, Bits32(data + 5));
  data += 9;
  size -= 9;

  size_t count = 0;
  if (many) {
    if (size < 2) return 0;
    count = (size_t{data[0]} << 8 | data[1]) % (kMaxManyAps + 1);
    data += 2;
    size -= 2;
  }
  const size_t records = size / kRecordBytes;
  if (records == 0) return 0;
  if (!many) count = records < kMaxFewAps ? records : kMaxFewAps;

  std::vector<KnownAp> aps;
  aps.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    aps.push_back(ApOf(data + (i % records) * kRecordBytes, lat0, lon0,
                       deg_per_unit, static_cast<int>(i / records)));
  }
  CheckFix(aps, telvar::positioning::EstimatePosition(aps));
  return 0;
}
