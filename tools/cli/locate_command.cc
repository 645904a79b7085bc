// telvar-tile locate: positions for scans of access points, from the APs of
// stored tiles; optionally recorded as tile usage.

#include <errno.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <telvar/host/list.h>
#include <telvar/host/log.h>
#include <telvar/host/scan.h>
#include <telvar/tile_file.h>
#include <telvar/tile_usage_record.h>
#include <telvar/tile_usage_recorder.h>

#include "tools/cli/commands.h"
#include "tools/cli/usage_history_decoder.h"
#include "tools/common/csv_field.h"
#include "tools/common/file_io.h"
#include "tools/common/file_lock.h"
#include "tools/common/number_text.h"
#include "tools/common/output_file.h"
#include "tools/common/rereadable_input.h"
#include "tools/common/result_text.h"
#include "tools/positioning/scan_csv.h"
#include "tools/positioning/scan_locator.h"
#include "tools/positioning/tile_loader.h"
#include "tools/positioning/usage_feed.h"
#include "tools/positioning/usage_tile_set.h"

namespace telvar {
namespace cli {
namespace {

struct LocateArgs {
  std::string tiles_dir;
  std::string scans;
  std::string usage;
  std::string output = "-";
  // Used just together with `usage`, as the limit on waiting for the history's lock.
  double wait_seconds = 30;
  bool replace_damaged = false;
  bool json = false;
};

// Checks the usage history before the recorder loads it, since the
// recorder deletes a damaged file and starts a new one without a word. A
// missing file is a new history. A damaged one is refused, or with
// --replace-damaged kept as FILE.damaged so that a new history starts.
// Returns 0 or the exit status of a failure it reported.
int CheckHistory(const LocateArgs& args) {
  // Just ENOENT counts as a new history. Another failure of stat goes on to the read below, so
  // that a file that exists but cannot be reached is not taken for a missing one.
  struct stat status;
  if (stat(args.usage.c_str(), &status) != 0 && errno == ENOENT) return 0;
  common::Bytes file;
  std::string error;
  if (!common::ReadWholeFile(args.usage, &file, &error)) {
    return common::ReportError(args.usage, error);
  }
  ShownHistory shown;
  // An empty text means the file decodes. The decoded history itself is not needed here; the
  // recorder loads the file again on its own.
  const std::string damage = DecodeHistory(file, &shown);
  if (damage.empty()) return 0;
  const std::string kept = args.usage + ".damaged";
  // The refusal leaves the file as it is and returns a failure, so RunLocate stops before a
  // recorder is created on that path.
  if (!args.replace_damaged) {
    return common::ReportError(
        args.usage, damage + "; not replaced (--replace-damaged keeps it as " +
                        kept + " and starts a new history)");
  }
  // A rename keeps the bytes and leaves nothing at the usage path, so the recorder created next
  // finds no file to load.
  if (rename(args.usage.c_str(), kept.c_str()) != 0) {
    return common::ReportError(
        args.usage,
        damage + "; cannot keep it as " + kept + ": " + std::strerror(errno));
  }
  // The returned status is dropped on purpose: this is a notice, and the run goes on with a new
  // history.
  common::ReportError(args.usage,
                      damage + "; kept as " + kept + ", a new history started");
  return 0;
}

// Loads every *.tile of `dir`, in name order; a tile that fails is
// reported and sets `*any_failed`. Returns false with the reason when the
// directory cannot be read.
bool LoadTiles(const std::string& dir, positioning::UsageTileSet* set,
               bool* any_failed, std::string* reason) {
  // With an error_code the iterator reports failures here instead of throwing. Paths are gathered
  // first and loaded later, so a folder that fails halfway through its listing loads no tile at
  // all.
  std::error_code error;
  std::vector<std::string> paths;
  for (std::filesystem::directory_iterator it(dir, error), end;
       !error && it != end; it.increment(error)) {
    // The comparison is exact: "a.tile" is taken, "a.TILE" and "a.tile.bak" are not, nor is a file
    // named just ".tile", which has no extension.
    if (it->path().extension() == ".tile") paths.push_back(it->path());
  }
  if (error) {
    *reason = "cannot read the folder: " + error.message();
    return false;
  }
  // The directory yields its entries in no fixed order; sorting gives the same load order and the
  // same order of messages on each run.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    positioning::LoadedTile loaded = positioning::LoadTile(path);
    if (loaded.result != 0) {
      common::ReportFailure(path, loaded.operation, loaded.result);
      *any_failed = true;
      continue;
    }
    // The set takes over the tile, so `loaded.tile` must not be used after this.
    set->Add(std::move(loaded.tile));
  }
  return true;
}

// Feeds located scans to the usage recorder and saves its history file.
class UsageSink {
 public:
  // The recorder works on the list of `tiles`, which must therefore outlive this object. The
  // history is loaded here at once, so the caller must hold the lock and have run CheckHistory
  // before constructing a sink.
  UsageSink(const std::string& path, positioning::UsageTileSet* tiles)
      : path_(path), recorder_(TileUsageRecorder::createInstance()) {
    // A constructor has no status to return, so a missing recorder shows through ready(). Record
    // and Save use the pointer without a test and may be called just when ready() is true.
    if (recorder_ == nullptr) return;
    recorder_->associateWithTileList(tiles->list);
    recorder_->loadFromFile(path_.c_str());
  }
  // This object is the sole owner of the recorder. Copying is deleted below because two copies
  // would delete the same recorder twice.
  ~UsageSink() { delete recorder_; }
  UsageSink(const UsageSink&) = delete;
  UsageSink& operator=(const UsageSink&) = delete;

  bool ready() const { return recorder_ != nullptr; }

  // Returns false when the recorder reported a failure (already printed).
  bool Record(const positioning::Scan& scan,
              const positioning::PositionFix& f) {
    // Set by the call to name the step that failed; the empty start keeps it a valid string for
    // the report.
    const char* operation = "";
    const int code =
        positioning::RecordScanUsage(*recorder_, scan, f, &operation);
    if (code != 0) common::ReportFailure(path_, operation, code);
    return code == 0;
  }

  // Prints a failure itself, like Record, so the caller just has to turn false into its exit
  // status.
  bool Save() {
    const int code = recorder_->saveToFileIfDirty(path_.c_str());
    if (code != 0) common::ReportFailure(path_, "saveToFileIfDirty", code);
    return code == 0;
  }

 private:
  std::string path_;
  TileUsageRecorder* recorder_;
};

// The three position members start as null, so a scan without a fix has the same keys in the same
// order as one with a fix.
nlohmann::ordered_json FixJson(const std::string& id,
                               const positioning::ScanFix& r) {
  nlohmann::ordered_json row = {{"scan_id", id},
                                {"lat", nullptr},
                                {"lon", nullptr},
                                {"accuracy_m", nullptr},
                                {"aps_heard", r.aps_heard},
                                {"aps_known", r.aps_known},
                                {"aps_used", r.fix.aps_used}};
  if (r.fix.valid) {
    row["lat"] = common::PrintedDegrees(r.fix.lat_deg);
    row["lon"] = common::PrintedDegrees(r.fix.lon_deg);
    row["accuracy_m"] = common::PrintedMetres(r.fix.accuracy_m);
  }
  return row;
}

void PrintFixCsv(std::FILE* out, const std::string& id,
                 const positioning::ScanFix& r) {
  if (r.fix.valid) {
    std::fprintf(out, "%s,%.7f,%.7f,%.1f,%d,%d,%d\n",
                 common::CsvField(id).c_str(), r.fix.lat_deg, r.fix.lon_deg,
                 r.fix.accuracy_m, r.aps_heard, r.aps_known, r.fix.aps_used);
  } else {
    std::fprintf(out, "%s,,,,%d,%d,0\n", common::CsvField(id).c_str(),
                 r.aps_heard, r.aps_known);
  }
}

// Writes the rows of --json as the array's dump with an indent of 2 would,
// one row at a time, so that no row waits for the last.
class JsonRows {
 public:
  explicit JsonRows(std::FILE* out) : out_(out) {}
  void Print(const nlohmann::ordered_json& row) {
    std::string text = row.dump(2);
    // The row, one level in: every line of it two spaces further.
    for (size_t at = text.find('\n'); at != std::string::npos;
         at = text.find('\n', at + 3)) {
      text.insert(at + 1, "  ");
    }
    std::fprintf(out_, "%s  %s", rows_ == 0 ? "[\n" : ",\n", text.c_str());
    ++rows_;
  }
  void End() { std::fprintf(out_, "%s\n", rows_ == 0 ? "[]" : "\n]"); }

 private:
  std::FILE* out_;
  uint64_t rows_ = 0;
};

// Reads the scans once, to report their bad lines before any tile is
// loaded; on failure returns false with the system's reason.
bool SurveyScanFile(common::RereadableInput* input,
                    positioning::ScanSurvey* survey, std::string* error) {
  std::FILE* in = input->Rewound();
  if (in != nullptr) *survey = positioning::SurveyScans(in);
  if (in == nullptr || survey->read_failed) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

int RunLocate(const LocateArgs& args) {
  if (!args.usage.empty() &&
      !common::InputOverwrittenBy(args.usage, {args.scans}).empty()) {
    return common::ReportError(
        args.usage, "the usage history would replace the scans read");
  }
  if (!common::InputOverwrittenBy(args.output, {args.scans}).empty()) {
    return common::ReportError(args.output,
                               "output would replace the scans read");
  }
  if (!args.usage.empty() &&
      !common::InputOverwrittenBy(args.output, {args.usage}).empty()) {
    return common::ReportError(args.output,
                               "output would replace the usage history");
  }
  // The scans are surveyed now, their good lines kept in a temporary file,
  // and read from there as they are located, so that only the scans begun
  // and not complete are held at a time (without a temporary file the
  // scans file is read again instead).
  common::RereadableInput input;
  positioning::ScanSurvey scans;
  std::string read_error;
  if (!input.Open(args.scans, &read_error) ||
      !SurveyScanFile(&input, &scans, &read_error)) {
    return common::ReportError(args.scans, read_error);
  }
  if (scans.bad_lines > 0) {
    std::string lines;
    for (uint64_t line : scans.first_bad_lines) {
      lines += " " + std::to_string(line);
    }
    common::ReportError(
        args.scans, std::to_string(scans.bad_lines) +
                        " lines skipped, not scan_id,mac,rssi (first:" + lines +
                        ")");
  }
  positioning::UsageTileSet tiles;
  bool any_failed = false;
  std::string tiles_error;
  if (!LoadTiles(args.tiles_dir, &tiles, &any_failed, &tiles_error)) {
    return common::ReportError(args.tiles_dir, tiles_error);
  }
  // Every scan would go without a fix: say why rather than answer them.
  if (tiles.files().empty()) {
    return common::ReportError(args.tiles_dir,
                               any_failed ? "no tile of the folder loads"
                                          : "no tiles (*.tile) in the folder");
  }
  int status = any_failed ? 1 : 0;
  // Held from the load of the history to its save: a second run waits
  // rather than save over this one's visits.
  common::FileLock history_lock;
  std::unique_ptr<UsageSink> usage;
  if (!args.usage.empty()) {
    std::string error;
    if (!history_lock.Acquire(args.usage, args.wait_seconds, &error)) {
      return common::ReportError(args.usage, error);
    }
    const int checked = CheckHistory(args);
    if (checked != 0) return checked;
    usage = std::make_unique<UsageSink>(args.usage, &tiles);
    if (!usage->ready()) return common::ReportError(args.usage, "no memory");
  }

  std::FILE* again = input.Rewound();
  if (again == nullptr) {
    return common::ReportError(
        args.scans, std::string("cannot read: ") + std::strerror(errno));
  }
  // Opened only now, so that a run that fails before locating leaves no
  // trace of itself; a replaced file is put in place once every row is in.
  common::OutputFile output;
  std::string output_error;
  if (!output.Open(args.output, &output_error)) {
    return common::ReportError(args.output, output_error);
  }
  std::FILE* out = output.stream();
  positioning::ScanStream stream(again, &scans);
  positioning::ScanLocator locator(tiles.files());
  JsonRows rows(out);
  if (!args.json) {
    std::fprintf(out,
                 "scan_id,lat,lon,accuracy_m,aps_heard,aps_known,aps_used\n");
  }
  positioning::Scan scan;
  while (stream.Next(&scan)) {
    const positioning::ScanFix result = locator.Locate(scan);
    if (args.json) {
      rows.Print(FixJson(scan.id, result));
    } else {
      PrintFixCsv(out, scan.id, result);
    }
    if (usage && result.fix.valid && !usage->Record(scan, result.fix)) {
      status = 1;
    }
  }
  if (args.json) rows.End();
  // Rows for only some of the scans are no output: a replaced file stays
  // as it was.
  const bool all_scans_read = !stream.failed();
  if (!all_scans_read) {
    status = common::ReportError(
        args.scans, std::string("cannot read: ") + std::strerror(errno));
  }
  if (locator.lookup_failures() > 0) {
    status = common::ReportError(args.tiles_dir,
                                 std::to_string(locator.lookup_failures()) +
                                     " AP records could not be read");
  }
  if (usage && !usage->Save()) status = 1;
  usage.reset();  // the recorder goes before the tiles it borrows
  if (all_scans_read && !output.Commit(&output_error)) {
    status = common::ReportError(args.output, output_error);
  }
  return status;
}

}  // namespace

void AddLocateCommand(CLI::App* locate, int& exit_status) {
  auto args = std::make_shared<LocateArgs>();
  locate->footer(
      "SCANS is CSV with the header scan_id,mac,rssi: one line per access "
      "point a scan heard, its signal in dBm (may be empty); '-' reads "
      "standard input. Every *.tile in --tiles is loaded once with the digest "
      "check (a tile that fails is reported and skipped) and each heard MAC "
      "is looked up in it.\n\n"
      "Writes per scan, to standard output or to -o FILE, "
      "scan_id,lat,lon,accuracy_m,aps_heard,aps_known,"
      "aps_used (CSV with a header line, or with --json an array of objects "
      "with those keys): the position in degrees, a radius in metres meant "
      "to hold the true position for about 68 % of fixes, and how many APs "
      "were heard, found in the tiles and used; a MAC heard more than once in "
      "a scan counts once, at its strongest signal; APs far from the rest of "
      "the scan (moved) are left out. lat, lon and accuracy_m are empty (null) "
      "when no AP of the scan is known.\n\n"
      "With --usage FILE the located scans are recorded as a device records "
      "them (visits and AP hits per tile) and the usage history is saved to "
      "FILE. Runs that record into one FILE take turns: each holds the lock "
      "file FILE.lock from loading the history to saving it, and waits up to "
      "--wait seconds for another to finish. A FILE that is damaged is not "
      "replaced unless --replace-damaged is given, which keeps it as "
      "FILE.damaged.");
  locate->add_option("--tiles", args->tiles_dir, "directory of *.tile files")
      ->required();
  locate->add_option("SCANS", args->scans, "scan file ('-' for stdin)")
      ->required();
  locate->add_option("--usage", args->usage,
                     "usage history file: located scans are recorded in it");
  locate
      ->add_option("--wait", args->wait_seconds,
                   "seconds to wait for another run recording into the same "
                   "usage history")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  locate->add_flag("--replace-damaged", args->replace_damaged,
                   "start a new usage history over a damaged one, which is "
                   "kept as FILE.damaged");
  locate->add_flag("--json", args->json, "print a JSON array");
  locate->add_option("-o,--output", args->output,
                     "file to write the rows to ('-' for stdout, the default)");
  locate->callback([args, &exit_status] { exit_status = RunLocate(*args); });
}

}  // namespace cli
}  // namespace telvar
