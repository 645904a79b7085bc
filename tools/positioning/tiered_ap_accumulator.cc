/*
 * Accumulates observations of an access point, first as a few packed rows, then in a full
 * ApObservationAccumulator once the rows run out or a value cannot be packed exactly. The switch
 * replays the rows in their order, and later calls go straight to the sums. Because packing
 * accepts only values that come back unchanged, the sums receive the same arguments as if they had
 * been used from the start.
 */
#include "tools/positioning/tiered_ap_accumulator.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace telvar {
namespace positioning {
namespace {

constexpr double kE7 = 1e7;

// `value` as a whole number of 1 / `scale`, when that number, divided back,
// is `value` itself (sign of zero included) and lies in [lo, hi].
bool Scaled(double value, double scale, int64_t lo, int64_t hi,
            int64_t* scaled) {
  if (!std::isfinite(value)) return false;
  const double product = value * scale;
  // The range is tested before the cast below, which is undefined for a double that int64_t cannot
  // hold.
  if (!(product >= static_cast<double>(lo) &&
        product <= static_cast<double>(hi)))
    return false;
  // Rounded half away from zero, as llround does, without its call: a
  // row is packed three times over, and the check below catches any
  // value the integer would not give back.
  int64_t whole = static_cast<int64_t>(product);
  const double fraction = product - static_cast<double>(whole);
  if (fraction >= 0.5) ++whole;
  if (fraction <= -0.5) --whole;
  *scaled = whole;
  const double back = static_cast<double>(*scaled) / scale;
  // With scale 10, 12.5 gives 125 and passes; 12.34 gives 123, comes back as 12.3 and is refused.
  // So is -0.0, which comes back as +0.0.
  return back == value && std::signbit(back) == std::signbit(value);
}

}  // namespace

bool TieredApAccumulator::Pack(double lat_deg, double lon_deg,
                               double accuracy_m, int rssi_dbm, int64_t time_s,
                               Row* row) {
  int64_t lat = 0, lon = 0, accuracy = 0;
  if (!Scaled(lat_deg, kE7, std::numeric_limits<int32_t>::min(),
              std::numeric_limits<int32_t>::max(), &lat) ||
      !Scaled(lon_deg, kE7, std::numeric_limits<int32_t>::min(),
              std::numeric_limits<int32_t>::max(), &lon) ||
      !Scaled(accuracy_m, 10.0, 0, std::numeric_limits<uint16_t>::max(),
              &accuracy) ||
      rssi_dbm < std::numeric_limits<int16_t>::min() ||
      rssi_dbm > std::numeric_limits<int16_t>::max() || time_s < 0 ||
      time_s > std::numeric_limits<uint32_t>::max())
    return false;
  // The row is written only once every check has passed, so a refused observation leaves it
  // untouched.
  row->lat_e7 = static_cast<int32_t>(lat);
  row->lon_e7 = static_cast<int32_t>(lon);
  row->time_s = static_cast<uint32_t>(time_s);
  row->accuracy_dm = static_cast<uint16_t>(accuracy);
  row->rssi_dbm = static_cast<int16_t>(rssi_dbm);
  return true;
}

void TieredApAccumulator::Replay(ApObservationAccumulator* into) const {
  for (int i = 0; i < kept_; ++i) {
    const Row& row = rows_[i];
    const double lat = static_cast<double>(row.lat_e7) / kE7;
    const double lon = static_cast<double>(row.lon_e7) / kE7;
    const double accuracy = static_cast<double>(row.accuracy_dm) / 10.0;
    // Bit i of rough_ tells which of the two calls row i came through.
    if ((rough_ >> i & 1) == 0) {
      into->Add(lat, lon, accuracy, row.rssi_dbm, row.time_s);
    } else {
      into->AddRoughFix(lat, lon, accuracy, row.rssi_dbm, row.time_s);
    }
  }
}

void TieredApAccumulator::MoveToSums() {
  sums_ = std::make_unique<ApObservationAccumulator>();
  Replay(sums_.get());
  // Cleared only after the replay, which reads both fields.
  kept_ = 0;
  rough_ = 0;
}

void TieredApAccumulator::Add(double lat_deg, double lon_deg, double accuracy_m,
                              int rssi_dbm, int64_t time_s) {
  if (sums_ == nullptr) {
    // The count is tested first, so Pack never gets a place past the last row.
    if (kept_ < kRows &&
        Pack(lat_deg, lon_deg, accuracy_m, rssi_dbm, time_s, &rows_[kept_])) {
      ++kept_;
      return;
    }
    MoveToSums();
  }
  sums_->Add(lat_deg, lon_deg, accuracy_m, rssi_dbm, time_s);
}

void TieredApAccumulator::AddRoughFix(double lat_deg, double lon_deg,
                                      double accuracy_m, int rssi_dbm,
                                      int64_t time_s) {
  if (sums_ == nullptr) {
    if (kept_ < kRows &&
        Pack(lat_deg, lon_deg, accuracy_m, rssi_dbm, time_s, &rows_[kept_])) {
      // Set before kept_ moves on, as the bit's number is the row's. The cast keeps eight bits, so
      // a ninth row's mark would be lost.
      rough_ |= static_cast<uint8_t>(1u << kept_);
      ++kept_;
      return;
    }
    MoveToSums();
  }
  sums_->AddRoughFix(lat_deg, lon_deg, accuracy_m, rssi_dbm, time_s);
}

ApVerdict TieredApAccumulator::Estimate(const ApLearnOptions& options,
                                        common::ListedAp* ap) const {
  if (sums_ != nullptr) return sums_->Estimate(options, ap);
  // Built afresh on each call, leaving the rows as they are, so more observations can follow an
  // estimate.
  ApObservationAccumulator sums;
  Replay(&sums);
  return sums.Estimate(options, ap);
}

uint32_t TieredApAccumulator::observations() const {
  if (sums_ != nullptr) return sums_->observations();
  if (rough_ == 0) return kept_;
  // Rough fixes are left out of the count: five rows with rough_ 00110 in binary give 5 - 2 = 3.
  uint32_t rough = 0;
  for (int i = 0; i < kept_; ++i) rough += rough_ >> i & 1;
  return kept_ - rough;
}

}  // namespace positioning
}  // namespace telvar
