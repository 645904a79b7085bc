// telvar-tile locate: positions for scans of access points, from the APs of
// stored tiles; optionally recorded as tile usage.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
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
#include "tools/common/csv_field.h"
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
  bool json = false;
};

// Loads every *.tile of `dir`, in name order; a tile that fails is
// reported and sets `*any_failed`. Returns false when the directory cannot
// be read.
bool LoadTiles(const std::string& dir, positioning::UsageTileSet* set,
               bool* any_failed) {
  std::error_code error;
  std::vector<std::string> paths;
  for (std::filesystem::directory_iterator it(dir, error), end;
       !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".tile") paths.push_back(it->path());
  }
  if (error) return false;
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    positioning::LoadedTile loaded = positioning::LoadTile(path);
    if (loaded.result != 0) {
      common::ReportFailure(path, loaded.operation, loaded.result);
      *any_failed = true;
      continue;
    }
    set->Add(std::move(loaded.tile));
  }
  return true;
}

// Feeds located scans to the usage recorder and saves its history file.
class UsageSink {
 public:
  UsageSink(const std::string& path, positioning::UsageTileSet* tiles)
      : path_(path), recorder_(TileUsageRecorder::createInstance()) {
    if (recorder_ == nullptr) return;
    recorder_->associateWithTileList(tiles->list);
    recorder_->loadFromFile(path_.c_str());
  }
  ~UsageSink() { delete recorder_; }
  UsageSink(const UsageSink&) = delete;
  UsageSink& operator=(const UsageSink&) = delete;

  bool ready() const { return recorder_ != nullptr; }

  // Returns false when the recorder reported a failure (already printed).
  bool Record(const positioning::Scan& scan,
              const positioning::PositionFix& f) {
    const char* operation = "";
    const int code =
        positioning::RecordScanUsage(*recorder_, scan, f, &operation);
    if (code != 0) common::ReportFailure(path_, operation, code);
    return code == 0;
  }

  bool Save() {
    const int code = recorder_->saveToFileIfDirty(path_.c_str());
    if (code != 0) common::ReportFailure(path_, "saveToFileIfDirty", code);
    return code == 0;
  }

 private:
  std::string path_;
  TileUsageRecorder* recorder_;
};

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
    row["lat"] = r.fix.lat_deg;
    row["lon"] = r.fix.lon_deg;
    row["accuracy_m"] = r.fix.accuracy_m;
  }
  return row;
}

void PrintFixCsv(const std::string& id, const positioning::ScanFix& r) {
  if (r.fix.valid) {
    std::printf("%s,%.7f,%.7f,%.1f,%d,%d,%d\n", common::CsvField(id).c_str(),
                r.fix.lat_deg, r.fix.lon_deg, r.fix.accuracy_m, r.aps_heard,
                r.aps_known, r.fix.aps_used);
  } else {
    std::printf("%s,,,,%d,%d,0\n", common::CsvField(id).c_str(), r.aps_heard,
                r.aps_known);
  }
}

bool ReadScanFile(const std::string& path, positioning::ScanReadResult* out) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  *out = positioning::ReadScans(in);
  if (in != stdin) std::fclose(in);
  return !out->read_failed;
}

int RunLocate(const LocateArgs& args) {
  positioning::ScanReadResult scans;
  if (!ReadScanFile(args.scans, &scans)) {
    return common::ReportError(args.scans, "cannot be read");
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
  if (!LoadTiles(args.tiles_dir, &tiles, &any_failed)) {
    return common::ReportError(args.tiles_dir, "cannot be read as a directory");
  }
  int status = any_failed ? 1 : 0;
  std::unique_ptr<UsageSink> usage;
  if (!args.usage.empty()) {
    usage = std::make_unique<UsageSink>(args.usage, &tiles);
    if (!usage->ready()) return common::ReportError(args.usage, "no memory");
  }

  positioning::ScanLocator locator(tiles.files());
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  if (!args.json) {
    std::printf("scan_id,lat,lon,accuracy_m,aps_heard,aps_known,aps_used\n");
  }
  for (const positioning::Scan& scan : scans.scans) {
    const positioning::ScanFix result = locator.Locate(scan);
    if (args.json) {
      rows.push_back(FixJson(scan.id, result));
    } else {
      PrintFixCsv(scan.id, result);
    }
    if (usage && result.fix.valid && !usage->Record(scan, result.fix)) {
      status = 1;
    }
  }
  if (args.json) std::printf("%s\n", rows.dump(2).c_str());
  if (locator.lookup_failures() > 0) {
    status = common::ReportError(args.tiles_dir,
                                 std::to_string(locator.lookup_failures()) +
                                     " AP records could not be read");
  }
  if (usage && !usage->Save()) status = 1;
  usage.reset();  // the recorder goes before the tiles it borrows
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
      "Prints per scan scan_id,lat,lon,accuracy_m,aps_heard,aps_known,"
      "aps_used (CSV with a header line, or with --json an array of objects "
      "with those keys): the position in degrees, a radius in metres meant "
      "to hold the true position for about 68 % of fixes, and how many APs "
      "were heard, found in the tiles and used; APs far from the rest of the "
      "scan (moved) are left out. lat, lon and accuracy_m are empty (null) "
      "when no AP of the scan is known.\n\n"
      "With --usage FILE the located scans are recorded as a device records "
      "them (visits and AP hits per tile) and the usage history is saved to "
      "FILE.");
  locate->add_option("--tiles", args->tiles_dir, "directory of *.tile files")
      ->required();
  locate->add_option("SCANS", args->scans, "scan file ('-' for stdin)")
      ->required();
  locate->add_option("--usage", args->usage,
                     "usage history file: located scans are recorded in it");
  locate->add_flag("--json", args->json, "print a JSON array");
  locate->callback([args, &exit_status] { exit_status = RunLocate(*args); });
}

}  // namespace cli
}  // namespace telvar
