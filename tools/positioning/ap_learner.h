// ApLearner: learns access points from observation logs, streaming: it keeps
// one compact accumulator per distinct AP and nothing per row. Logs may come
// in any order: what is decided of an AP follows from the times of its
// observations.

#ifndef TOOLS_POSITIONING_AP_LEARNER_H_
#define TOOLS_POSITIONING_AP_LEARNER_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/common/ap_list.h"
#include "tools/positioning/ap_observation_accumulator.h"
#include "tools/positioning/ap_table.h"
#include "tools/positioning/wigle_log_reader.h"

namespace telvar {
namespace positioning {

struct LearnOptions {
  ApLearnOptions ap;
  double max_fix_accuracy_m = 50.0;
};

struct LearnSummary {
  static constexpr size_t kMaxReportedLines = 10;

  uint64_t rows_read = 0;  // data rows, headers not counted
  uint64_t rows_used = 0;
  // Rows skipped, indexed by RowVerdict (the kUsable entry stays 0: a
  // usable row of an AP that opted out counts as kOptOut).
  std::array<uint64_t, kRowVerdictCount> skipped{};
  // "LOG:LINE" of the first malformed rows.
  std::vector<std::string> first_malformed;
  uint64_t aps_learned = 0;
  uint64_t aps_moved = 0;      // dropped: the newest place not known well
  uint64_t aps_relocated = 0;  // learned at the newest of two places
  uint64_t aps_mobile = 0;
  uint64_t aps_too_few = 0;
  uint64_t aps_opted_out = 0;
  // Logs that could not be read to their end.
  std::vector<std::string> read_errors;
};

class ApLearner {
 public:
  // Called now and then with the rows read so far in all logs.
  using Progress = std::function<void(uint64_t rows_read)>;

  explicit ApLearner(const LearnOptions& options) : options_(options) {}

  // Reads one log to its end; `name` labels its lines in the summary.
  void AddLog(std::FILE* in, const std::string& name,
              const Progress& progress = nullptr);

  // Takes one row that the caller read from the log `name` itself, as
  // AddLog takes each row it reads. An AP's rows given in their log order
  // teach what AddLog would, whichever rows of other APs come between.
  void AddRow(const WigleRow& row, const std::string& name);

  // The learned APs in MAC order, and the summary of everything read. The
  // APs' observations are freed on the way, as the list grows, so that the
  // two are not held at once: call it once, after the last row.
  std::vector<common::ListedAp> Finish(LearnSummary* summary);

 private:
  // AddRow, given the row's MAC key (read only for the rows that name an
  // AP: usable and opt-out).
  void AddRow(const WigleRow& row, uint64_t key, const std::string& name);
  // A rough fix's reading, which only tells whether the AP has left its
  // place; kept apart from AddRow, which runs for every row.
  void AddRoughFix(const WigleRow& row, uint64_t key);

  LearnOptions options_;
  LearnSummary summary_;
  ApTable aps_;
  std::unordered_set<uint64_t> opted_out_;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_AP_LEARNER_H_
