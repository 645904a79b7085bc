// The figures of one run of `telvar-tile demo` and the text report made of
// them: stage timings, learning and fix errors against the truth, and the
// demo's own checks.

#ifndef TOOLS_DEMO_DEMO_REPORT_H_
#define TOOLS_DEMO_DEMO_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace telvar {
namespace demo {

// Median and 95th percentile of a set of errors in metres.
struct ErrorSummary {
  size_t count = 0;
  double median_m = 0.0;
  double p95_m = 0.0;
};

// Nearest-rank quantiles; a count of 0 for no values.
ErrorSummary SummarizeErrors(std::vector<double> errors_m);

struct StageTiming {
  std::string name;
  double seconds = 0.0;
  std::string throughput;  // "123456 rows/s", or empty
};

// Fix errors of the scans whose number of known APs lies in [low, high].
struct ApsHeardBucket {
  std::string label;
  int low = 0;
  int high = 0;
  ErrorSummary fix;
  ErrorSummary centroid;
  double within_accuracy_share = 0.0;
};

// Errors by where the truth lies: within a quarter of the town's side of
// its centre, within half of it, or beyond (the suburbs).
struct AreaRow {
  std::string label;
  ErrorSummary learned;
  ErrorSummary learned_centroid;
  ErrorSummary fix;
  ErrorSummary fix_centroid;
  double within_accuracy_share = 0.0;
};
constexpr size_t kAreaCount = 3;

// The rows "centre", "middle", "suburbs", empty.
std::vector<AreaRow> AreaRows();

// Learned APs of kinds that must not be learned, and moved APs learned.
struct LearnedKinds {
  int opted_out = 0;
  int locally_administered = 0;
  int mobile = 0;
  int moved_learned = 0;  // moved before the newest log, and learned
  int moved_far_off = 0;  // of those, learned far from the newest place
};

struct DemoCheck {
  std::string name;
  bool ok = false;
  std::string detail;
};

struct DemoFigures {
  uint64_t seed = 0;
  std::string scenario;
  std::string city;   // one line: size, APs, their kinds
  std::string drive;  // one line: rows of the log by kind
  std::string learn;  // one line: APs learned and dropped
  std::string usage;  // one line: the recorder's counters
  std::vector<StageTiming> stages;

  ErrorSummary learned_ap;           // the learner against the truth
  ErrorSummary learned_ap_centroid;  // plain centroid of the observations
  double learned_within_hepe_share = 0.0;
  LearnedKinds learned_kinds;
  std::vector<AreaRow> by_area;
  int scans = 0;
  int scans_located = 0;
  ErrorSummary fix;           // the estimator against the truth
  ErrorSummary fix_centroid;  // plain centroid over the same known APs
  // The plain centroid over the scan's APs as the plain learner places
  // them, for the scans the estimator located; and the scans only that
  // plain path located (it also knows APs the learner dropped).
  ErrorSummary fix_plain_pipeline;
  int scans_located_by_plain_pipeline_only = 0;
  double within_accuracy_share = 0.0;
  std::vector<ApsHeardBucket> by_aps_known;

  std::vector<DemoCheck> checks;
  std::string dir;
  std::vector<std::string> files;  // names inside dir

  bool AllChecksPassed() const;
};

// What the plain learner-and-centroid row measures, with its extra scans.
std::string PlainPipelineNote(const DemoFigures& f);

// The buckets 1, 2, 3-5, 6-20, 21-100 and 101+, empty.
std::vector<ApsHeardBucket> ApsHeardBuckets();

// The report as printed on standard output.
std::string ReportText(const DemoFigures& figures);

// "12.3" with one decimal, "-" for an empty summary.
std::string MetresText(const ErrorSummary& s, bool p95);

}  // namespace demo
}  // namespace telvar

#endif  // TOOLS_DEMO_DEMO_REPORT_H_
