// TieredApAccumulator: the observations of one AP in as few bytes as their
// number allows. Most APs of a log are heard a few times only, and the sums
// of an ApObservationAccumulator cost some hundred bytes whatever their
// number: the first kRows rows are kept as read, in 16 bytes each, and
// only an AP heard more often, or a row those 16 bytes cannot hold exactly,
// moves to an accumulator of its own, which is given the kept rows first,
// in their order. Every AP so gets the verdict and estimate that the
// accumulator gives on the same rows, bit for bit.

#ifndef TOOLS_POSITIONING_TIERED_AP_ACCUMULATOR_H_
#define TOOLS_POSITIONING_TIERED_AP_ACCUMULATOR_H_

#include <cstdint>
#include <memory>

#include "tools/common/ap_list.h"
#include "tools/positioning/ap_observation_accumulator.h"

namespace telvar {
namespace positioning {

class TieredApAccumulator {
 public:
  static constexpr int kRows = 4;

  // As ApObservationAccumulator::Add.
  void Add(double lat_deg, double lon_deg, double accuracy_m, int rssi_dbm,
           int64_t time_s);
  // As ApObservationAccumulator::AddRoughFix; kept as a row too.
  void AddRoughFix(double lat_deg, double lon_deg, double accuracy_m,
                   int rssi_dbm, int64_t time_s);

  // As ApObservationAccumulator::Estimate.
  ApVerdict Estimate(const ApLearnOptions& options, common::ListedAp* ap) const;

  uint32_t observations() const;

 private:
  // One row as read: a log's fix has at most seven decimals of a degree and
  // its accuracy one of a metre, so that these integers give back the very
  // doubles read; a row they would not is not kept this way.
  struct Row {
    int32_t lat_e7 = 0;
    int32_t lon_e7 = 0;
    uint32_t time_s = 0;
    uint16_t accuracy_dm = 0;
    int16_t rssi_dbm = 0;
  };

  static bool Pack(double lat_deg, double lon_deg, double accuracy_m,
                   int rssi_dbm, int64_t time_s, Row* row);
  // Moves the rows kept to an accumulator of their own.
  void MoveToSums();
  // Gives `into` the kept rows, in the order they were read.
  void Replay(ApObservationAccumulator* into) const;

  std::unique_ptr<ApObservationAccumulator> sums_;  // null: rows kept
  uint8_t kept_ = 0;
  uint8_t rough_ = 0;  // bit i: kept row i is a rough fix's reading
  Row rows_[kRows];
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_TIERED_AP_ACCUMULATOR_H_
