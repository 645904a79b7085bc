// Learning access points from WiGLE logs for Python: the tool's learn in
// one call, and the two halves that spread it over many processes.
//
// Spread learning keeps every AP's rows together and in their log order:
// ScatterLogs reads logs and deals their rows out to partitions by ranges
// of the MAC; LearnPartition feeds one partition's rows, gathered from
// every log in log order, to the tool's learner. Each AP then sees the
// rows, in the order, that the tool's single pass gives it, and the
// partitions' APs, one partition after the other, are the tool's AP list in
// MAC order whatever the number of partitions: a partition's lines of the
// list can be made where it is learned and written one after the other.
#ifndef PYTHON_SRC_LEARNING_H_
#define PYTHON_SRC_LEARNING_H_

#include <pybind11/pybind11.h>

#include <cstdint>

namespace telvar {
namespace python {

// A row that teaches an AP (or opts it out), as a partition carries it.
struct ScatteredRow {
  uint64_t mac;  // 48-bit key
  double lat;
  double lon;
  double accuracy_m;
  int64_t time_s;  // seconds since 1970 UTC, 0 when unknown
  int32_t rssi_dbm;
  uint8_t verdict;  // RowVerdict: usable or opt-out
};

// Registers learn_logs, scatter_log(s), learn_partition(_lines),
// ap_list_text and ApListOutput.
void BindLearning(pybind11::module_& module);

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_LEARNING_H_
