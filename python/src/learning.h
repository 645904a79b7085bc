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

// A record of the rows that teach an AP (or opt it out), as a partition
// carries them: 24 bytes for a row whose fix the integers below give back
// exactly (a log's fix has at most seven decimals of a degree and its
// accuracy one of a metre), which halves the rows that the engine holds
// and hands from worker to worker. A row they cannot hold takes two
// records: the first, marked wide, holds the key and the latitude and
// longitude as doubles in place of lat_e7 to rssi_dbm; the next holds the
// accuracy, the time and the RSSI (WideTail).
struct ScatteredRow {
  // The 48-bit MAC key, the RowVerdict (usable or opt-out) in bits 48-55,
  // and kWideRow.
  uint64_t mac_verdict;
  int32_t lat_e7;  // degrees times 10^7
  int32_t lon_e7;
  uint32_t time_s;  // seconds since 1970 UTC, 0 when unknown
  uint16_t accuracy_dm;
  int16_t rssi_dbm;
};

// Registers learn_logs, sample_keys, scatter_log(s), learn_partition(_lines),
// ap_list_text and ApListOutput.
void BindLearning(pybind11::module_& module);

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_LEARNING_H_
