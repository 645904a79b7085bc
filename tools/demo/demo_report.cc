/*
 * Turns a run's raw error lists into medians and 95th percentiles, supplies the empty area and
 * bucket rows to be filled, and lays the finished DemoFigures out as fixed-width text. ReportText
 * computes no statistics of its own; it formats what the figures hold, section by section. A count
 * of 0 marks a summary without data, and MetresText and the per-area and per-bucket rows test that
 * count rather than the zeros stored beside it.
 */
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
  // Ranks count from 1. For ten values q = 0.5 gives rank 5, the lower of the two middle ones
  // rather than their mean, and q = 0.95 gives ceil(9.5) = 10, the largest. The values must not be
  // empty, since clamp needs its lower bound 1 to be no greater than the size.
  const size_t rank =
      static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::string ErrorRow(const char* what, const ErrorSummary& s,
                     const std::string& note) {
  // The numbers are passed as text so that the "-" of an empty summary keeps the column width.
  return common::StringPrintf("  %-30s %9s m %9s m   %s\n", what,
                              MetresText(s, false).c_str(),
                              MetresText(s, true).c_str(), note.c_str());
}

std::string Percent(double share) {
  return common::StringPrintf("%.1f %%", 100.0 * share);
}

}  // namespace

// The vector is taken by value, so sorting leaves the caller's order alone. Returning early on no
// values keeps NearestRank's precondition.
ErrorSummary SummarizeErrors(std::vector<double> errors_m) {
  ErrorSummary s;
  s.count = errors_m.size();
  if (errors_m.empty()) return s;
  std::sort(errors_m.begin(), errors_m.end());
  s.median_m = NearestRank(errors_m, 0.5);
  s.p95_m = NearestRank(errors_m, 0.95);
  return s;
}

// Shared with the HTML page, so that both describe this row in the same words.
std::string PlainPipelineNote(const DemoFigures& f) {
  return "the same mean, APs placed by the plain centroid; " +
         std::to_string(f.scans_located_by_plain_pipeline_only) +
         " more scans located";
}

// With no checks recorded this is true, as all_of is for an empty range.
bool DemoFigures::AllChecksPassed() const {
  return std::all_of(checks.begin(), checks.end(),
                     [](const DemoCheck& c) { return c.ok; });
}

// Both bounds are inclusive and the ranges meet without gaps: 5 belongs to "3-5" and 6 to "6-20".
// A scan with 0 known APs fits none of them.
std::vector<ApsHeardBucket> ApsHeardBuckets() {
  return {
      {"1", 1, 1, {}, {}, 0.0},         {"2", 2, 2, {}, {}, 0.0},
      {"3-5", 3, 5, {}, {}, 0.0},       {"6-20", 6, 20, {}, {}, 0.0},
      {"21-100", 21, 100, {}, {}, 0.0}, {"101+", 101, 1 << 30, {}, {}, 0.0}};
}

std::vector<AreaRow> AreaRows() {
  // The fixed indexes need kAreaCount to be at least 3; a larger count would leave the added rows
  // without labels.
  std::vector<AreaRow> rows(kAreaCount);
  rows[0].label = "centre";
  rows[1].label = "middle";
  rows[2].label = "suburbs";
  return rows;
}

// An empty summary gives "-" because its stored 0.0 would read as a perfect result.
std::string MetresText(const ErrorSummary& s, bool p95) {
  if (s.count == 0) return "-";
  return common::StringPrintf("%.1f", p95 ? s.p95_m : s.median_m);
}

std::string ReportText(const DemoFigures& f) {
  std::string text =
      common::StringPrintf("telvar-tile demo, %s town, seed %llu\n",
                           f.scenario.c_str(),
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
  text += ErrorRow("fixes, plain learner+centroid", f.fix_plain_pipeline,
                   PlainPipelineNote(f));
  text +=
      "  true position within accuracy_m: " + Percent(f.within_accuracy_share) +
      " of fixes\n";
  text +=
      "  true position within HEPE: " + Percent(f.learned_within_hepe_share) +
      " of learned APs\n";
  const LearnedKinds& k = f.learned_kinds;
  text += common::StringPrintf(
      "  learned that must not be: %d opt-out, %d random MACs, %d mobile; "
      "moved APs learned: %d, of them %d more than 500 m off\n",
      k.opted_out, k.locally_administered, k.mobile, k.moved_learned,
      k.moved_far_off);

  text += common::StringPrintf("\n  %-8s %21s %21s %21s %21s %8s\n", "area",
                               "learned APs", "APs, centroid", "fixes",
                               "fixes, centroid", "within");
  text += common::StringPrintf("  %-8s %21s %21s %21s %21s %8s\n", "",
                               "median / p95", "median / p95", "median / p95",
                               "median / p95", "accuracy");
  for (const AreaRow& a : f.by_area) {
    auto pair = [](const ErrorSummary& e) {
      // Two 7-wide numbers and a 4-wide count make 26 characters; the cut at 30 matters only when
      // values outgrow those widths.
      return common::StringPrintf("%7s / %7s m (%4zu)",
                                  MetresText(e, false).c_str(),
                                  MetresText(e, true).c_str(), e.count)
          .substr(0, 30);
    };
    // The strings behind these c_str() pointers are temporaries that live until the end of the
    // full expression, so they may be passed straight to StringPrintf but not kept as pointers
    // beforehand.
    text += common::StringPrintf(
        "  %-8s %s %s %s %s %8s\n", a.label.c_str(), pair(a.learned).c_str(),
        pair(a.learned_centroid).c_str(), pair(a.fix).c_str(),
        pair(a.fix_centroid).c_str(),
        a.fix.count == 0 ? "-" : Percent(a.within_accuracy_share).c_str());
  }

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
  // Each name brings its own leading space, so the three spaces here make a four-space indent.
  text += "\n  files in " + f.dir + ":\n   ";
  for (const std::string& file : f.files) text += " " + file;
  return text + "\n";
}

}  // namespace demo
}  // namespace telvar
