/*
 * Turns an AP's position and error figures into the integer codes of its tile record, and measures
 * a tile in the same metres. Extents, the choice of unit and the offsets share one
 * metres-per-degree figure and the cosine of the origin's latitude, so a unit chosen here agrees
 * with the codes made later. AddAp hands an AP to the StoredTileWriter only once both distance
 * codes are known to fit. The two error curves are filled from host functions on first use and
 * serve the calls after that.
 */
#include "tools/writer/ap_encoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <telvar/host/point2d.h>

#include "tile/ap_position.h"
#include "tools/writer/decimal_degrees.h"
#include "tools/writer/stored_tile_writer.h"

namespace telvar {
namespace writer {

namespace {

// The constants of TileFileImp::lookup.
using ap_position::kDegreeToRadianForCosine;
using ap_position::kMeterPerDegreeLatitude;

// Used both to fill the HEPE curve and to build the final code, so the two must keep the same
// nibble layout.
constexpr int kHepeStepShift = 4;
constexpr uint8_t kReliabilityMask = 0x0F;

// Metres of each AP error code, from the host function the lookup calls.
const std::array<float, kMaxApErrorCode + 1>& ApErrorCurve() {
  // A function-local static is built once, on the first call, even with several threads, so the
  // returned reference stays valid for later calls.
  static const std::array<float, kMaxApErrorCode + 1> curve = [] {
    std::array<float, kMaxApErrorCode + 1> metres{};
    for (int code = 0; code <= kMaxApErrorCode; ++code) {
      Point2DE::convErrorFromCodeToMeter(&metres[code], code);
    }
    return metres;
  }();
  return curve;
}

// Metres of each HEPE step, from the host function the lookup calls.
const std::array<float, kMaxHepeStep + 1>& HepeCurve() {
  static const std::array<float, kMaxHepeStep + 1> curve = [] {
    std::array<float, kMaxHepeStep + 1> metres{};
    for (int step = 0; step <= kMaxHepeStep; ++step) {
      // Needed only as an output argument. The low nibble of the code is 0 here: step 3 is asked
      // for as 0x30.
      unsigned reliability = 0;
      Point2DER::convHepeRelFromCodeToMeterInt(
          &metres[step], &reliability,
          static_cast<unsigned char>(step << kHepeStepShift));
    }
    return metres;
  }();
  return curve;
}

// The first code whose metres are at least `metres`, or the last code.
// Compared as floats, the type the lookup delivers, so that a figure read
// back from a lookup gives its own code again.
template <size_t N>
uint8_t SmallestCodeReaching(const std::array<float, N>& curve, double metres) {
  const float wanted = static_cast<float>(metres);
  // The binary search needs a curve that never falls from one code to the next.
  auto at = std::lower_bound(curve.begin(), curve.end(), wanted);
  // A figure above the whole curve gets the last code, whose metres are then smaller than the
  // figure.
  if (at == curve.end()) return static_cast<uint8_t>(N - 1);
  return static_cast<uint8_t>(at - curve.begin());
}

// The cosine is that of the tile origin, not of the AP. With an origin at 60 degrees north, a
// degree of longitude counts as about 55566 m anywhere in the tile.
double EastMetersPerDegree(const TileFrame& frame) {
  return std::cos(frame.latitude_deg * kDegreeToRadianForCosine) *
         kMeterPerDegreeLatitude;
}

// The code of `meters` in the frame's unit, or false when it is negative
// or beyond `max_code`.
bool DistanceCode(double meters, int unit, uint32_t max_code, uint32_t* code) {
  // With a unit of 5, 12 m gives 2.4 and so code 2, read back as 10 m, which is within half a
  // unit.
  const double rounded = std::round(meters / unit);
  // The negated comparison also refuses NaN, which must not reach the integer cast below.
  if (!(rounded >= 0.0) || rounded > static_cast<double>(max_code)) {
    return false;
  }
  *code = static_cast<uint32_t>(rounded);
  return true;
}

}  // namespace

// The shift is done in 64 bits because 4 bytes shift by 32, which a 32-bit type cannot do. Two
// bytes give 65535.
uint32_t MaxDistanceCode(int num_bytes) {
  return static_cast<uint32_t>((uint64_t{1} << (8 * num_bytes)) - 1);
}

double NorthExtentMeters(const TileFrame& frame) {
  return frame.step_in_latitude_deg * kMeterPerDegreeLatitude;
}

double EastExtentMeters(const TileFrame& frame) {
  return frame.step_in_longitude_deg * EastMetersPerDegree(frame);
}

// For 2-byte codes and a northward extent of 111133 m, unit 1 needs code 111133, above 65535,
// while unit 2 needs about 55566, so the result is 2 if the eastward extent is no larger.
int SmallestDistanceUnit(const TileFrame& frame) {
  const double extent =
      std::max(NorthExtentMeters(frame), EastExtentMeters(frame));
  const double max_code = MaxDistanceCode(frame.num_bytes_for_distance);
  for (int unit = 1; unit <= kMaxDistanceUnit; ++unit) {
    // Rounded as DistanceCode rounds, so a position close to the far edge still gets a code.
    if (std::round(extent / unit) <= max_code) return unit;
  }
  return 0;
}

// The far edges are excluded, so a point on the border of two adjoining tiles belongs to just one
// of them.
bool TileContains(const TileFrame& frame, double lat_deg, double lon_deg) {
  return lat_deg >= frame.latitude_deg &&
         lat_deg < FarEdge(frame.latitude_deg, frame.step_in_latitude_deg) &&
         lon_deg >= frame.longitude_deg &&
         lon_deg < FarEdge(frame.longitude_deg, frame.step_in_longitude_deg);
}

bool EncodeOffsets(const TileFrame& frame, double lat_deg, double lon_deg,
                   uint32_t* north, uint32_t* east) {
  // Tested in degrees before any rounding: a point 0.1 m south of the origin would otherwise round
  // to code 0 and be accepted.
  if (lat_deg < frame.latitude_deg || lon_deg < frame.longitude_deg) {
    return false;
  }
  const uint32_t max_code = MaxDistanceCode(frame.num_bytes_for_distance);
  const int unit = frame.distance_unit_in_meters;
  // Local results keep the caller's values untouched when north fits but east does not.
  uint32_t north_code;
  uint32_t east_code;
  if (!DistanceCode((lat_deg - frame.latitude_deg) * kMeterPerDegreeLatitude,
                    unit, max_code, &north_code) ||
      !DistanceCode(
          (lon_deg - frame.longitude_deg) * EastMetersPerDegree(frame), unit,
          max_code, &east_code)) {
    return false;
  }
  *north = north_code;
  *east = east_code;
  return true;
}

uint8_t ApErrorCode(double mar_m) {
  return SmallestCodeReaching(ApErrorCurve(), mar_m);
}

uint8_t HepeReliabilityCode(double hepe_m, uint8_t reliability) {
  const uint8_t step = SmallestCodeReaching(HepeCurve(), hepe_m);
  // Step 3 with reliability 5 gives 0x35. The mask keeps a reliability above 15 from spilling into
  // the step.
  return static_cast<uint8_t>(step << kHepeStepShift |
                              (reliability & kReliabilityMask));
}

// Two-byte codes take 5 bytes, or 6 with the HEPE/reliability code.
int ApRecordSize(int num_bytes, bool with_hepe_reliability) {
  return 2 * num_bytes + 1 + (with_hepe_reliability ? 1 : 0);
}

void SetFrame(const TileFrame& frame, StoredTileHeader* header) {
  header->latitude_deg = frame.latitude_deg;
  header->longitude_deg = frame.longitude_deg;
  header->step_in_latitude_deg = frame.step_in_latitude_deg;
  header->step_in_longitude_deg = frame.step_in_longitude_deg;
  header->num_bytes_for_distance =
      static_cast<uint8_t>(frame.num_bytes_for_distance);
  header->distance_unit_in_meters =
      static_cast<uint8_t>(frame.distance_unit_in_meters);
}

TileFrame FrameOf(const StoredTileHeader& header) {
  TileFrame frame;
  frame.latitude_deg = header.latitude_deg;
  frame.longitude_deg = header.longitude_deg;
  frame.step_in_latitude_deg = header.step_in_latitude_deg;
  frame.step_in_longitude_deg = header.step_in_longitude_deg;
  frame.num_bytes_for_distance = header.num_bytes_for_distance;
  frame.distance_unit_in_meters = header.distance_unit_in_meters;
  return frame;
}

bool AddAp(const TileFrame& frame, const common::ListedAp& ap,
           bool with_hepe_reliability, StoredTileWriter* tile) {
  uint32_t north = 0;
  uint32_t east = 0;
  // The codes are checked before the tile is touched, so a refused AP leaves it as it was.
  if (!EncodeOffsets(frame, ap.lat_deg, ap.lon_deg, &north, &east)) {
    return false;
  }
  // Left empty when not asked for. One AP with a value makes StoredTileWriter size every record of
  // the tile for it.
  std::optional<uint8_t> hepe_rel;
  if (with_hepe_reliability) {
    hepe_rel = HepeReliabilityCode(ap.hepe_m, ap.reliability);
  }
  tile->addApAtCodes(ap.mac, north, east, ApErrorCode(ap.mar_m), hepe_rel);
  return true;
}

}  // namespace writer
}  // namespace telvar
