#include "tools/demo/demo_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/common/string_printf.h"

namespace telvar {
namespace demo {
namespace {

// The value at rank ceil(q * n) of the sorted values (nearest rank).
double NearestRank(const std::vector<double>& sorted, double q) {
  const size_t rank =
      static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::string ErrorRow(const char* what, const ErrorSummary& s,
                     const std::string& note) {
  return common::StringPrintf("  %-30s %9s m %9s m   %s\n", what,
                              MetresText(s, false).c_str(),
                              MetresText(s, true).c_str(), note.c_str());
}

std::string Percent(double share) {
  return common::StringPrintf("%.1f %%", 100.0 * share);
}

}  // namespace

ErrorSummary SummarizeErrors(std::vector<double> errors_m) {
  ErrorSummary s;
  s.count = errors_m.size();
  if (errors_m.empty()) return s;
  std::sort(errors_m.begin(), errors_m.end());
  s.median_m = NearestRank(errors_m, 0.5);
  s.p95_m = NearestRank(errors_m, 0.95);
  return s;
}

bool DemoFigures::AllChecksPassed() const {
  return std::all_of(checks.begin(), checks.end(),
                     [](const DemoCheck& c) { return c.ok; });
}

std::vector<ApsHeardBucket> ApsHeardBuckets() {
  return {{"1", 1, 1, {}, {}, 0.0},
          {"2", 2, 2, {}, {}, 0.0},
          {"3-5", 3, 5, {}, {}, 0.0},
          {"6+", 6, 1 << 30, {}, {}, 0.0}};
}

std::string MetresText(const ErrorSummary& s, bool p95) {
  if (s.count == 0) return "-";
  return common::StringPrintf("%.1f", p95 ? s.p95_m : s.median_m);
}

std::string ReportText(const DemoFigures& f) {
  std::string text =
      common::StringPrintf("telvar-tile demo, seed %llu\n",
                           static_cast<unsigned long long>(f.seed)) +
      "  town:  " + f.city + "\n  drive: " + f.drive + "\n  learn: " + f.learn +
      "\n  usage: " + f.usage + "\n\n";

  text +=
      common::StringPrintf("  %-34s %9s   %s\n", "stage", "time", "throughput");
  for (const StageTiming& stage : f.stages) {
    text +=
        common::StringPrintf("  %-34s %7.1f ms   %s\n", stage.name.c_str(),
                             stage.seconds * 1000.0, stage.throughput.c_str());
  }

  text += common::StringPrintf("\n  %-30s %11s %11s\n",
                               "error against the truth", "median", "p95");
  text += ErrorRow("learned APs, learner", f.learned_ap,
                   std::to_string(f.learned_ap.count) + " APs");
  text += ErrorRow("learned APs, plain centroid", f.learned_ap_centroid,
                   "signal-weighted mean of each AP's fixes");
  text += ErrorRow("fixes, estimator", f.fix,
                   std::to_string(f.scans_located) + " of " +
                       std::to_string(f.scans) + " scans located");
  text += ErrorRow("fixes, plain centroid", f.fix_centroid,
                   "signal-weighted mean of the same known APs");
  text +=
      "  true position within accuracy_m: " + Percent(f.within_accuracy_share) +
      " of fixes\n";

  text += common::StringPrintf("\n  %-10s %6s %11s %11s %11s %11s %8s\n",
                               "APs known", "scans", "median", "p95",
                               "centroid", "centroid", "within");
  text +=
      common::StringPrintf("  %-10s %6s %11s %11s %11s %11s %8s\n", "in a scan",
                           "", "", "", "median", "p95", "accuracy");
  for (const ApsHeardBucket& b : f.by_aps_known) {
    text += common::StringPrintf(
        "  %-10s %6zu %9s m %9s m %9s m %9s m %8s\n", b.label.c_str(),
        b.fix.count, MetresText(b.fix, false).c_str(),
        MetresText(b.fix, true).c_str(), MetresText(b.centroid, false).c_str(),
        MetresText(b.centroid, true).c_str(),
        b.fix.count == 0 ? "-" : Percent(b.within_accuracy_share).c_str());
  }

  text += "\n  checks:\n";
  for (const DemoCheck& check : f.checks) {
    text += common::StringPrintf("    %-34s %s", check.name.c_str(),
                                 check.ok ? "ok" : "FAILED");
    text += check.detail.empty() ? "\n" : " (" + check.detail + ")\n";
  }
  text += "\n  files in " + f.dir + ":\n   ";
  for (const std::string& file : f.files) text += " " + file;
  return text + "\n";
}

}  // namespace demo
}  // namespace telvar
