// telvar-tile learn: access points from Wi-Fi observation logs (WiGLE CSV)
// into an AP list.

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/common/ap_list.h"
#include "tools/common/file_io.h"
#include "tools/common/output_file.h"
#include "tools/common/result_text.h"
#include "tools/positioning/ap_learner.h"

namespace telvar {
namespace cli {
namespace {

using positioning::LearnSummary;
using positioning::RowVerdict;

// The options write straight into these fields while the command line is parsed, and RunLearn
// reads them afterwards. The learner's own limits live in `options`, so their defaults come from
// LearnOptions and not from this struct.
struct LearnArgs {
  std::string output;
  std::vector<std::string> logs;
  positioning::LearnOptions options;
  bool json = false;
};

// Takes the same counters as PrintSummary, so a counter added to LearnSummary needs a line in both
// to show in either form. The ordered type keeps the keys in the order written here.
nlohmann::ordered_json SummaryJson(const LearnSummary& s) {
  // Made an object explicitly: a default-constructed value is null and would print as null if no
  // key were added.
  nlohmann::ordered_json skipped = nlohmann::ordered_json::object();
  // Verdict 0 is left out, as it is no reason for a skip. The loop needs the verdicts numbered
  // without gaps: with a count of 4 it visits 1, 2 and 3. Each name becomes a key, so two verdicts
  // sharing a name would leave only the later count.
  for (int v = 1; v < positioning::kRowVerdictCount; ++v) {
    skipped[positioning::RowVerdictName(static_cast<RowVerdict>(v))] =
        s.skipped[v];
  }
  // The library turns a braced list into an object only when every element is a pair starting with
  // a string. One entry of another shape would make the whole result an array, and the same holds
  // for the inner list of aps_dropped.
  return {{"rows_read", s.rows_read},
          {"rows_used", s.rows_used},
          {"rows_skipped", skipped},
          {"first_malformed_lines", s.first_malformed},
          {"aps_learned", s.aps_learned},
          {"aps_relocated", s.aps_relocated},
          {"aps_dropped",
           {{"moved", s.aps_moved},
            {"mobile", s.aps_mobile},
            {"too_few_observations", s.aps_too_few},
            {"opt_out", s.aps_opted_out}}},
          {"unreadable_logs", s.read_errors}};
}

// The caller picks the stream, because standard output may already carry the AP list. The casts
// match %llu whatever type the platform uses for 64-bit counters.
void PrintSummary(const LearnSummary& s, std::FILE* out) {
  std::fprintf(out, "rows read: %llu\nrows used: %llu\n",
               static_cast<unsigned long long>(s.rows_read),
               static_cast<unsigned long long>(s.rows_used));
  for (int v = 1; v < positioning::kRowVerdictCount; ++v) {
    std::fprintf(out, "rows skipped, %s: %llu\n",
                 positioning::RowVerdictName(static_cast<RowVerdict>(v)),
                 static_cast<unsigned long long>(s.skipped[v]));
  }
  // Without malformed rows the line is left out altogether, whereas the JSON form keeps its key
  // with an empty array.
  if (!s.first_malformed.empty()) {
    std::fprintf(out, "first malformed rows:");
    for (const std::string& at : s.first_malformed) {
      std::fprintf(out, " %s", at.c_str());
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(
      out,
      "APs learned: %llu\nAPs learned at a newer place: %llu\n"
      "APs dropped, moved: %llu\nAPs dropped, mobile: %llu\n"
      "APs dropped, too few observations: %llu\nAPs dropped, opt-out: %llu\n",
      static_cast<unsigned long long>(s.aps_learned),
      static_cast<unsigned long long>(s.aps_relocated),
      static_cast<unsigned long long>(s.aps_moved),
      static_cast<unsigned long long>(s.aps_mobile),
      static_cast<unsigned long long>(s.aps_too_few),
      static_cast<unsigned long long>(s.aps_opted_out));
}

// Reads every log into one learner, then writes the list, then reports. The output is not opened
// for writing until all logs have been read and at least one AP was learned, so the earlier
// returns leave an existing list as it was. Returns the exit status.
int RunLearn(const LearnArgs& args) {
  // Yields the log that the output would overwrite, or an empty string when there is none.
  const std::string overwritten =
      common::InputOverwrittenBy(args.output, args.logs);
  if (!overwritten.empty()) {
    return common::ReportError(args.output,
                               "output would replace the log " + overwritten);
  }
  positioning::ApLearner learner(args.options);
  // The carriage return redraws one line on a terminal; in a redirected standard error it would
  // only pile up as clutter, so progress is shown to a terminal alone.
  const bool show_progress = isatty(STDERR_FILENO) != 0;
  auto progress = [show_progress](uint64_t rows) {
    if (show_progress) {
      std::fprintf(stderr, "\rtelvar-tile learn: %llu rows read",
                   static_cast<unsigned long long>(rows));
    }
  };
  int status = 0;
  // A log that cannot be opened does not end the loop, so one run names every such log. The
  // nonzero status it leaves behind is what later stops the list from being written.
  for (const std::string& path : args.logs) {
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
      status = common::ReportError(
          path, std::string("cannot open: ") + std::strerror(errno));
      continue;
    }
    // fopen takes a directory; its first read would fail.
    struct stat info;
    // Asks the open stream rather than the path, which covers standard input as well. No call has
    // failed at this point, so the message uses EISDIR itself and not errno.
    if (fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode)) {
      status = common::ReportError(
          path, std::string("cannot read: ") + std::strerror(EISDIR));
      if (in != stdin) std::fclose(in);
      continue;
    }
    // No result is checked here: a read error in the middle of a log comes out only through
    // `summary.read_errors`, after Finish.
    learner.AddLog(in, path, progress);
    if (in != stdin) std::fclose(in);
  }
  if (show_progress) std::fprintf(stderr, "\n");

  LearnSummary summary;
  // Called once, after the last log; it also fills the summary, which holds nothing useful before
  // this.
  const std::vector<common::ListedAp> aps = learner.Finish(&summary);
  for (const std::string& path : summary.read_errors) {
    status =
        common::ReportError(path, "read error; the rest of the log is missing");
  }
  // A list learned from part of the logs would replace a whole one.
  if (status != 0) {
    return common::ReportError(args.output, "not written: a log was not read");
  }
  // Nor does an empty list replace one: a run that learned nothing (a
  // log of another format, or of none but unusable rows) is a failure.
  if (aps.empty()) {
    // Printed as text even with --json, and to standard error, so that the skip counts explain the
    // failure while standard output stays empty.
    PrintSummary(summary, stderr);
    return common::ReportError(
        args.output, "not written: no AP learned from " +
                         std::to_string(summary.rows_read) + " rows read");
  }
  // The result is the reason for a failure, empty on success. After a failure no summary is
  // printed.
  const std::string error =
      common::ReplaceFileWith(args.output, [&aps](std::FILE* out) {
        return common::WriteApList(out, aps, common::ApRowDigits::kFixed);
      });
  if (!error.empty()) return common::ReportError(args.output, error);
  // With the list on standard output the summary goes beside it, to
  // standard error.
  std::FILE* report =
      common::WritesStandardOutput(args.output) ? stderr : stdout;
  if (args.json) {
    std::fprintf(report, "%s\n", SummaryJson(summary).dump(2).c_str());
  } else {
    PrintSummary(summary, report);
  }
  // Still 0 here, since a nonzero status has already returned before the list was written.
  return status;
}

}  // namespace

// CLI11 keeps references to the fields of `args` and fills them during the later parse, after this
// function has returned. The callback's copy of the shared pointer keeps them alive until then;
// `exit_status` is held by reference and must outlive the parse too.
void AddLearnCommand(CLI::App* learn, int& exit_status) {
  auto args = std::make_shared<LearnArgs>();
  learn->footer(
      "Reads WiGLE CSV logs, as most wardriving apps export them: a first "
      "line starting 'WigleWifi-', then the header MAC,SSID,AuthMode,"
      "FirstSeen,Channel,RSSI,CurrentLatitude,CurrentLongitude,"
      "AltitudeMeters,AccuracyMeters,Type (1.6 logs add Frequency,RCOIs,"
      "MfgrId; columns are found by name, others ignored), one row per "
      "sighting. Quoted fields, CRLF, concatenated logs and a cut last line "
      "are fine; a row that does not parse is counted and skipped.\n\n"
      "Only WIFI rows with a usable fix are used. A row whose fix is worse "
      "than --max-fix-accuracy-m, up to 250 m, is counted as skipped and "
      "places nothing, but a later day's such row far from an AP's place "
      "shows the AP has left it (moved). An AP is never learned when "
      "its SSID ends in _nomap or contains _optout, when its MAC is locally "
      "administered (random and hotspot addresses), when it has fewer than "
      "--min-observations sightings, or when it was heard at places more "
      "than --max-spread-m apart (moved).\n\n"
      "Writes the AP list that 'telvar-tile build' reads: a header line "
      "mac,lat,lon,mar_m,hepe_m,reliability, then per AP its MAC "
      "(AA:BB:CC:DD:EE:FF), position in degrees, MAR (the radius it is heard "
      "over) and HEPE (the uncertainty of the position) in metres and a "
      "reliability 0-15. Prints a summary: rows read and used, skipped by "
      "reason, APs learned and dropped.");
  learn
      ->add_option("-o,--output", args->output,
                   "AP list to write ('-' for stdout)")
      ->required();
  learn->add_option("LOG", args->logs, "observation logs ('-' for stdin)")
      ->required();
  // capture_default_str copies the field's present value into the help text, so the default shown
  // follows LearnOptions. The check refuses zero and negative values during parsing, before
  // RunLearn can see them.
  learn
      ->add_option("--min-observations", args->options.ap.min_observations,
                   "fewest usable observations an AP needs")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  learn
      ->add_option("--max-spread-m", args->options.ap.max_spread_m,
                   "an AP heard at places further apart is taken as moved")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  // The check bounds the value from below only; a larger limit is handed to the learner as typed.
  learn
      ->add_option("--max-fix-accuracy-m", args->options.max_fix_accuracy_m,
                   "rows whose fix accuracy is worse are not used (a limit "
                   "above 100000 counts as 100000)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  learn->add_flag("--json", args->json, "print the summary as JSON");
  learn->callback([args, &exit_status] { exit_status = RunLearn(*args); });
}

}  // namespace cli
}  // namespace telvar
