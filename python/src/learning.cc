#include "python/src/learning.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "python/src/array_rows.h"
#include "python/src/listed_aps.h"
#include "python/src/tile_failure.h"
#include "tools/common/ap_list.h"
#include "tools/common/mac_text.h"
#include "tools/positioning/ap_learner.h"
#include "tools/positioning/wigle_log_reader.h"

namespace telvar {
namespace python {

namespace py = pybind11;

namespace {

using positioning::ApLearner;
using positioning::LearnOptions;
using positioning::LearnSummary;
using positioning::RowVerdict;
using positioning::WigleRow;

struct FileCloser {
  // Read only: nothing is lost if closing fails.
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenLog(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw FileFailure(path, "cannot be opened");
  return file;
}

LearnOptions Options(int min_observations, double max_spread_m,
                     double max_fix_accuracy_m) {
  if (min_observations < 1 || !(max_spread_m > 0) ||
      !(max_fix_accuracy_m > 0)) {
    throw py::value_error(
        "min_observations, max_spread_m and max_fix_accuracy_m must be "
        "positive");
  }
  LearnOptions options;
  options.ap.min_observations = min_observations;
  options.ap.max_spread_m = max_spread_m;
  options.max_fix_accuracy_m = max_fix_accuracy_m;
  return options;
}

// The summary as `telvar-tile learn --json` prints it.
py::dict SummaryDict(const LearnSummary& s) {
  py::dict skipped;
  for (int v = 1; v < positioning::kRowVerdictCount; ++v) {
    skipped[positioning::RowVerdictName(static_cast<RowVerdict>(v))] =
        s.skipped[v];
  }
  py::dict dropped;
  dropped["moved"] = s.aps_moved;
  dropped["mobile"] = s.aps_mobile;
  dropped["too_few_observations"] = s.aps_too_few;
  dropped["opt_out"] = s.aps_opted_out;
  py::dict summary;
  summary["rows_read"] = s.rows_read;
  summary["rows_used"] = s.rows_used;
  summary["rows_skipped"] = skipped;
  summary["first_malformed_lines"] = s.first_malformed;
  summary["aps_learned"] = s.aps_learned;
  summary["aps_relocated"] = s.aps_relocated;
  summary["aps_dropped"] = dropped;
  summary["unreadable_logs"] = s.read_errors;
  return summary;
}

// Every log learned in one pass, as `telvar-tile learn` does; the AP list
// text it writes and its summary. Every log is opened before any is read,
// so that a missing one fails the call before the work.
py::tuple LearnLogs(const std::vector<std::string>& paths, int min_observations,
                    double max_spread_m, double max_fix_accuracy_m) {
  const LearnOptions options =
      Options(min_observations, max_spread_m, max_fix_accuracy_m);
  std::vector<File> files;
  for (const std::string& path : paths) files.push_back(OpenLog(path));
  LearnSummary summary;
  std::vector<common::ListedAp> aps;
  {
    py::gil_scoped_release unlocked;
    ApLearner learner(options);
    for (size_t i = 0; i < paths.size(); ++i) {
      learner.AddLog(files[i].get(), paths[i]);
    }
    aps = learner.Finish(&summary);
  }
  return py::make_tuple(ApListText(aps), SummaryDict(summary));
}

// Which partition an AP's rows go to: a mix of all 48 bits (splitmix64's
// finaliser), so that neighbouring MACs of one vendor spread evenly.
uint32_t PartitionOf(uint64_t key, uint32_t partitions) {
  key ^= key >> 30;
  key *= 0xbf58476d1ce4e5b9ULL;
  key ^= key >> 27;
  key *= 0x94d049bb133111ebULL;
  key ^= key >> 31;
  return static_cast<uint32_t>(key % partitions);
}

// One log read to its end: the rows that teach or opt out an AP, dealt to
// `partitions` lists, and the summary of the other rows (rows_read and
// skipped counts, malformed lines, a read error).
py::tuple ScatterLog(const std::string& path, uint32_t partitions,
                     double max_fix_accuracy_m) {
  if (partitions == 0) throw py::value_error("partitions must be positive");
  const LearnOptions options = Options(1, 1.0, max_fix_accuracy_m);
  File file = OpenLog(path);
  std::vector<std::vector<ScatteredRow>> dealt(partitions);
  LearnSummary summary;
  {
    py::gil_scoped_release unlocked;
    ApLearner others(options);
    positioning::WigleLogReader reader(file.get(), max_fix_accuracy_m);
    WigleRow row;
    while (reader.Next(&row)) {
      if (row.verdict != RowVerdict::kUsable &&
          row.verdict != RowVerdict::kOptOut) {
        others.AddRow(row, path);
        continue;
      }
      const uint64_t key = common::MacKey(row.mac);
      dealt[PartitionOf(key, partitions)].push_back(ScatteredRow{
          key, row.lat_deg, row.lon_deg, row.accuracy_m, row.time_s,
          row.rssi_dbm, static_cast<uint8_t>(row.verdict)});
    }
    others.Finish(&summary);
    if (reader.failed()) summary.read_errors.push_back(path);
  }
  py::list lists;
  for (const std::vector<ScatteredRow>& rows : dealt) {
    py::array_t<ScatteredRow> array(static_cast<py::ssize_t>(rows.size()));
    std::copy(rows.begin(), rows.end(), array.mutable_data());
    lists.append(array);
  }
  return py::make_tuple(lists, SummaryDict(summary));
}

// One partition learned from its rows, the lists of every log in log
// order: its APs in MAC order and their summary.
py::tuple LearnPartition(const std::vector<py::array_t<ScatteredRow>>& lists,
                         int min_observations, double max_spread_m) {
  const LearnOptions options = Options(min_observations, max_spread_m, 1.0);
  std::vector<std::vector<ScatteredRow>> rows;
  for (const py::array_t<ScatteredRow>& list : lists) {
    rows.push_back(ArrayRows(list));
  }
  LearnSummary summary;
  std::vector<common::ListedAp> aps;
  {
    py::gil_scoped_release unlocked;
    ApLearner learner(options);
    const std::string no_name;
    for (const std::vector<ScatteredRow>& list : rows) {
      for (const ScatteredRow& dealt : list) {
        WigleRow row;
        row.verdict = static_cast<RowVerdict>(dealt.verdict);
        row.mac = common::MacFromKey(dealt.mac);
        row.lat_deg = dealt.lat;
        row.lon_deg = dealt.lon;
        row.accuracy_m = dealt.accuracy_m;
        row.rssi_dbm = dealt.rssi_dbm;
        row.time_s = dealt.time_s;
        learner.AddRow(row, no_name);
      }
    }
    aps = learner.Finish(&summary);
  }
  return py::make_tuple(ListedApArray(aps), SummaryDict(summary));
}

py::bytes ApListTextFromArray(const py::array_t<ListedApRow>& rows) {
  return ApListText(ListedApsFromArray(rows));
}

}  // namespace

void BindLearning(py::module_& module) {
  PYBIND11_NUMPY_DTYPE(ScatteredRow, mac, lat, lon, accuracy_m, time_s,
                       rssi_dbm, verdict);
  module.def("learn_logs", &LearnLogs, py::arg("paths"),
             py::arg("min_observations"), py::arg("max_spread_m"),
             py::arg("max_fix_accuracy_m"));
  module.def("scatter_log", &ScatterLog, py::arg("path"), py::arg("partitions"),
             py::arg("max_fix_accuracy_m"));
  module.def("learn_partition", &LearnPartition, py::arg("lists"),
             py::arg("min_observations"), py::arg("max_spread_m"));
  module.def("ap_list_text", &ApListTextFromArray, py::arg("aps"),
             "The AP list text `telvar-tile learn` writes for these APs.");
}

}  // namespace python
}  // namespace telvar
