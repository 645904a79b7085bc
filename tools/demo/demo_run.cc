// telvar-tile demo: the whole road on a synthetic town. A drive log is
// learned into an AP list, the list built into a grid of tiles, each tile
// packed with a key drawn for the run and, on the "device", pre-processed,
// stored and loaded with the digest check; then a walk of scans at places
// the drive never passed is located and recorded as usage, the history
// saved and loaded back, and one tile removed before its expiry so that the
// partial-tile trace answers for it. The report holds the timings, the
// errors against the town's truth and the demo's own checks.

#include "tools/demo/demo_run.h"

#include <openssl/rand.h>
#include <stdlib.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <telvar/host/list.h>
#include <telvar/host/log.h>
#include <telvar/host/scan.h>
#include <telvar/partial_tile.h>
#include <telvar/tile_file.h>
#include <telvar/tile_usage_record.h>
#include <telvar/tile_usage_recorder.h>

#include "tools/common/ap_list.h"
#include "tools/common/file_io.h"
#include "tools/common/mac_text.h"
#include "tools/common/result_text.h"
#include "tools/demo/demo_html.h"
#include "tools/demo/demo_map.h"
#include "tools/demo/demo_report.h"
#include "tools/demo/hard_town.h"
#include "tools/demo/synthetic_city.h"
#include "tools/positioning/ap_learner.h"
#include "tools/positioning/local_frame.h"
#include "tools/positioning/scan_csv.h"
#include "tools/positioning/scan_locator.h"
#include "tools/positioning/tile_loader.h"
#include "tools/positioning/usage_feed.h"
#include "tools/positioning/usage_tile_set.h"
#include "tools/positioning/wigle_log_reader.h"
#include "tools/writer/download_writer.h"
#include "tools/writer/tile_grid.h"

namespace telvar {
namespace demo {
namespace {

namespace fs = std::filesystem;
using ApRecord = common::ListedAp;
using common::Bytes;
using common::ReplaceFile;
using positioning::LocalFrame;

// Tiles of 0.005 degree: about 550 m north-south, so that the town spans a
// few dozen of them.
constexpr double kTileStepDeg = 0.005;
// 30 days in hours, 720. BuildDemoTiles gives it to the tiles, so a tile removed within the run is
// far from its expiry.
constexpr uint16_t kTileMaxAgeHour = 30 * 24;
// A learned AP this far from where the newest log saw it is learned wrongly.
constexpr double kFarOffM = 500.0;

// The embedded default town: the synthetic town's defaults, with APs that
// move after the drive (heard at their new place during the walk, known at
// the old one) and walk scans taken indoors behind up to 20 dB of walls, so
// that scans hear from one AP to dozens.
CityOptions DemoCity(uint64_t seed) {
  CityOptions options;
  options.seed = seed;
  options.moved_after_drive_share = 0.03;
  options.walk_wall_loss_max_db = 20.0;
  return options;
}

// Picks the town by name: "hard" gives the hard town, and whatever else stands in `scenario` gives
// the default city without an error. The names in `without` count only for the hard town.
std::unique_ptr<Town> MakeTown(const DemoArgs& args) {
  if (args.scenario == "hard") {
    HardTownOptions options;
    options.seed = args.seed;
    for (const std::string& name : args.without) {
      options.phenomena.TurnOff(name);
    }
    return std::make_unique<HardTown>(options);
  }
  return std::make_unique<SyntheticCity>(DemoCity(args.seed));
}

// Copies `from` into a gzip file `to`.
bool GzipFile(const std::string& from, const std::string& to) {
  // Both files are opened in binary mode, so the bytes go through unchanged.
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  // A failed gzopen does not return at once: `in` is open by now and must still be closed, so `ok`
  // turns false, the loop is skipped and the closing lines below run as usual.
  gzFile out = gzopen(to.c_str(), "wb6");
  bool ok = out != nullptr;
  // 64 KiB at a time, so the count read fits both the unsigned that gzwrite takes and the int it
  // returns.
  std::vector<char> buffer(1 << 16);
  size_t got = 0;
  while (ok && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    // gzwrite returns 0 on an error, which differs from `got`, as `got` is above 0 inside the
    // loop.
    ok = gzwrite(out, buffer.data(), static_cast<unsigned>(got)) ==
         static_cast<int>(got);
  }
  // fread returns 0 at the end of the file and on a read error alike; ferror tells them apart, so
  // a log cut short by an error is not taken for a whole one.
  ok = ok && !std::ferror(in);
  std::fclose(in);
  // gzclose writes out what zlib still holds, so a full disk may show only here. It also runs
  // after a failed write, to free the stream.
  if (out != nullptr && gzclose(out) != Z_OK) ok = false;
  return ok;
}

// Runs from its construction and has no stop: Seconds() can be read again and again and gives the
// time so far. The steady clock keeps a change of the system's time out of the figures.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Text for `count` things in `seconds`, scaled by size: 2,500,000 rows in 2 s is 1.25e6 a second
// and gives "1.25 M rows/s", 3,000 rows in 2 s gives "1.5 k rows/s".
std::string Rate(double count, double seconds, const char* unit) {
  // Written as a negation so that a NaN gives the empty text too, as a zero or negative time does;
  // no division by zero follows.
  if (!(seconds > 0.0)) return "";
  const double rate = count / seconds;
  char text[64];
  if (rate >= 1e6) {
    std::snprintf(text, sizeof(text), "%.2f M %s/s", rate / 1e6, unit);
  } else if (rate >= 1e3) {
    std::snprintf(text, sizeof(text), "%.1f k %s/s", rate / 1e3, unit);
  } else {
    std::snprintf(text, sizeof(text), "%.1f %s/s", rate, unit);
  }
  return text;
}

// The frame is laid at the first point, which is therefore (0, 0) in it, and the distance is that
// of the second point from there. Each call makes its own frame, so the points may lie anywhere in
// the town.
double Metres(double lat_a, double lon_a, double lat_b, double lon_b) {
  const LocalFrame frame(lat_a, lon_a);
  return positioning::Distance({0.0, 0.0}, frame.ToLocal(lat_b, lon_b));
}

// One tile along the road: as built, as downloaded, as stored on the
// device.
struct DemoTile {
  std::string name;
  // The south-west corner and the side of the cell: the tile covers lat_deg up to lat_deg +
  // step_deg, and the same eastward.
  double lat_deg = 0.0, lon_deg = 0.0, step_deg = 0.0;
  size_t aps = 0;
  // Kept in memory after packing, because PreprocessAndStore hands its size to preProcess.
  Bytes built;
  // Empty until BuildAndPack fills it; stored_path likewise until PreprocessAndStore has chosen
  // the place.
  Bytes download;
  std::string stored_path;
};

// The producer's step: stored tiles from the learned APs, one per grid cell
// of `step_deg` that holds an AP, written into `out_dir`. Returns an empty
// string or what failed.
std::string BuildDemoTiles(const std::vector<ApRecord>& aps, double step_deg,
                           const std::string& out_dir,
                           std::vector<DemoTile>* tiles) {
  writer::GridTileOptions options;
  options.step_deg = step_deg;
  // The system clock, not the steady one of Stopwatch: this is a point in calendar time, as
  // milliseconds since the clock's epoch.
  options.creation_msec =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  options.max_age_hour = kTileMaxAgeHour;
  options.copyright = "(c) telvar-tile demo, synthetic town";
  std::vector<writer::GridTile> grid;
  std::string error = writer::BuildGridTiles(aps, options, &grid);
  if (!error.empty()) return error;
  for (writer::GridTile& cell : grid) {
    DemoTile tile;
    tile.name = cell.name;
    tile.lat_deg = cell.lat_deg;
    tile.lon_deg = cell.lon_deg;
    tile.step_deg = step_deg;
    // Moved, not copied, since the grid cell is of no use after this loop; the file is then
    // written from the tile's own bytes.
    tile.built = std::move(cell.stored);
    error = ReplaceFile((fs::path(out_dir) / tile.name).string(), tile.built);
    if (!error.empty()) return tile.name + ": " + error;
    // A tile joins the list only once its file is written, so after a failure `*tiles` holds just
    // the ones that made it to the disk.
    tiles->push_back(std::move(tile));
  }
  // Counts the APs of each tile by position, for the map. Trying every tile for an AP is cheap
  // enough with a few dozen tiles.
  for (const ApRecord& ap : aps) {
    for (DemoTile& tile : *tiles) {
      // The box takes its south and west edges but not its north and east ones, so an AP right on
      // a shared edge belongs to the tile that begins there and is counted once.
      if (ap.lat_deg >= tile.lat_deg && ap.lat_deg < tile.lat_deg + step_deg &&
          ap.lon_deg >= tile.lon_deg && ap.lon_deg < tile.lon_deg + step_deg) {
        ++tile.aps;
        break;
      }
    }
  }
  return "";
}

// Everything one run makes, stage by stage.
class DemoRun {
 public:
  // The town is made once, here, and all stages ask the same object, so the logs, the walk and the
  // truth they are scored against belong together.
  DemoRun(const DemoArgs& args, const std::string& dir)
      : dir_(dir), keep_inputs_(args.keep_inputs), town_(MakeTown(args)) {
    figures_.seed = args.seed;
    figures_.scenario = args.scenario;
    figures_.dir = dir;
  }

  // Runs every stage; false when one could not go on (already reported).
  bool Run();
  const DemoFigures& figures() const { return figures_; }

 private:
  std::string Path(const std::string& name) const {
    return (fs::path(dir_) / name).string();
  }
  // Adds a row to the timings, in the order of the calls. An empty `rate` stands for a stage with
  // no meaningful speed.
  void Stage(const std::string& name, double seconds, std::string rate) {
    figures_.stages.push_back({name, seconds, std::move(rate)});
  }
  // Only records the outcome: a failed check does not stop the run, but RunDemo turns it into exit
  // code 1 at the end.
  void Check(const std::string& name, bool ok, const std::string& detail) {
    figures_.checks.push_back({name, ok, detail});
  }

  // The stages hand their results on through the fields below, so Run must keep their order. Those
  // that return bool give false when the run cannot go on; the void ones only add figures, checks
  // and map data.
  bool Drive();
  bool Learn();
  void ScoreLearnedAps();
  bool BuildAndPack();
  bool PreprocessAndStore();
  bool LoadTiles();
  void LookUpAps();
  positioning::PositionFix PlainPipelineFix(
      const positioning::Scan& scan) const;
  bool LocateWalk();
  bool RecordUsage();
  void RemoveTile();
  bool WriteMapFiles();

  std::string dir_;
  bool keep_inputs_;
  // The drive logs as written, paths in dir_.
  std::vector<std::string> DriveLogs() const;
  // The area of a place: 0 centre, 1 between, 2 suburbs.
  size_t AreaOf(double lat_deg, double lon_deg) const;

  std::unique_ptr<Town> town_;
  DemoFigures figures_;
  // Drawn in BuildAndPack and used again in PreprocessAndStore: AES is symmetric, so the tiles can
  // be opened only with the very key that packed them.
  writer::AesKey key_{};
  std::vector<ApRecord> learned_;
  std::vector<DemoTile> tiles_;
  // Holds each tile twice: `owned` owns it and `list` has a plain pointer to it for the library.
  // Whoever removes a tile must take it out of the list first.
  positioning::UsageTileSet device_;  // the device's tiles
  // One entry for each scan of the walk, in the walk's order and including scans without a valid
  // fix, so entry i belongs to town_->walk()[i].
  std::vector<positioning::ScanFix> located_;
  // The plain learner's APs (sums of weight, east, north in the town's
  // frame) and the APs some log row names as opted out.
  std::unordered_map<uint64_t, std::array<double, 3>> plain_aps_;
  // Filled with plain_aps_ by ScoreLearnedAps; PlainPipelineFix reads both, so LocateWalk must
  // come after it.
  std::unordered_set<uint64_t> said_opt_out_;
  // Gathered by LoadTiles, LookUpAps, LocateWalk and RemoveTile, and drawn only at the end by
  // WriteMapFiles.
  DemoMap map_;
};

std::vector<std::string> DemoRun::DriveLogs() const {
  std::vector<std::string> paths;
  for (const DriveFile& file : town_->drive_files()) {
    paths.push_back(Path(file.name));
  }
  return paths;
}

// Goes by distance from the middle of the square town, whose frame starts at a corner. With a town
// of 4,000 m, `half` is 2,000: below 1,000 m is area 0, from there to below 2,000 m area 1, and
// the rest area 2, the corners at about 2,828 m included.
size_t DemoRun::AreaOf(double lat_deg, double lon_deg) const {
  const LocalFrame frame(town_->origin_lat_deg(), town_->origin_lon_deg());
  const double half = town_->size_m() / 2.0;
  const double r =
      positioning::Distance(frame.ToLocal(lat_deg, lon_deg), {half, half});
  return r < half / 2.0 ? 0 : r < half ? 1 : 2;
}

bool DemoRun::Drive() {
  Stopwatch watch;
  DriveStats total;
  double bytes = 0.0;
  const std::vector<DriveFile> files = town_->drive_files();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = Path(files[i].name);
    // A compressed log is written plain first, then gzipped.
    const std::string plain = files[i].gzip ? path + ".plain" : path;
    // Fresh for each log and added to `total` only after the log is written.
    DriveStats stats;
    const std::string error = common::ReplaceFileWith(
        plain,
        [&](std::FILE* out) { return town_->WriteDriveFile(i, out, &stats); });
    // ReportError returns an exit code, as its use in RunDemo shows; comparing it with 0 turns a
    // nonzero code into the false that ends the run. The other stages use the same form.
    if (!error.empty()) return common::ReportError(plain, error) == 0;
    if (files[i].gzip) {
      if (!GzipFile(plain, path))
        return common::ReportError(path, "write error") == 0;
      // The plain copy goes only after the gzip file is closed without an error; when compressing
      // fails it is left in the folder.
      fs::remove(plain);
    }
    // The size as it lies on the disk, so a gzipped log counts with its compressed bytes in the MB
    // figure.
    bytes += static_cast<double>(fs::file_size(path));
    total.samples += stats.samples;
    total.rows += stats.rows;
    total.wifi_rows += stats.wifi_rows;
    total.junk_rows += stats.junk_rows;
  }
  const double seconds = watch.Seconds();
  Stage("town and drive log", seconds, Rate(total.rows, seconds, "rows"));
  figures_.city = town_->Describe();
  char text[256];
  // The casts fit the counts to %llu whatever integer type stands behind them on the platform.
  std::snprintf(text, sizeof(text),
                "%llu GPS samples, %llu log rows (%llu Wi-Fi, %llu junk, the "
                "rest Bluetooth), %zu logs, %.1f MB",
                static_cast<unsigned long long>(total.samples),
                static_cast<unsigned long long>(total.rows),
                static_cast<unsigned long long>(total.wifi_rows),
                static_cast<unsigned long long>(total.junk_rows), files.size(),
                bytes / 1e6);
  figures_.drive = text;
  return true;
}

// Feeds the logs to one learner, in the order of the town's file list, and takes the result only
// after the last of them, since an AP's rows may be spread over several logs.
bool DemoRun::Learn() {
  Stopwatch watch;
  positioning::ApLearner learner{positioning::LearnOptions{}};
  for (const std::string& path : DriveLogs()) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
      return common::ReportError(path, "cannot be opened") == 0;
    // The learner gets the bare file name along with the stream, without the demo's directory.
    learner.AddLog(in, fs::path(path).filename().string());
    std::fclose(in);
  }
  positioning::LearnSummary s;
  learned_ = learner.Finish(&s);
  const double seconds = watch.Seconds();
  Stage("learn", seconds, Rate(s.rows_read, seconds, "rows"));
  // A log that could not be read to its end would give a list learned from part of the drive, so
  // one read error stops the demo. Only the first is reported.
  if (!s.read_errors.empty()) {
    return common::ReportError(s.read_errors.front(), "read error") == 0;
  }

  const std::string list = Path("aps.csv");
  const std::string error =
      common::ReplaceFileWith(list, [this](std::FILE* out) {
        // The list is written from the same learned_ that the tiles are built from, so aps.csv
        // shows what went into them.
        return common::WriteApList(out, learned_, common::ApRowDigits::kFixed);
      });
  if (!error.empty()) return common::ReportError(list, error) == 0;
  uint64_t skipped = 0;
  // `skipped` has one counter per RowVerdict. The sum takes them all, so the off-track rows
  // printed in brackets are a part of it, not an addition.
  for (uint64_t n : s.skipped) skipped += n;
  char text[384];
  std::snprintf(
      text, sizeof(text),
      "%llu rows used, %llu skipped (%llu off the GPS track); %llu APs "
      "learned (%llu at a newer place), dropped %llu moved, %llu mobile, "
      "%llu with too few observations, %llu opt-out",
      static_cast<unsigned long long>(s.rows_used),
      static_cast<unsigned long long>(skipped),
      static_cast<unsigned long long>(
          s.skipped[static_cast<size_t>(positioning::RowVerdict::kOffTrack)]),
      static_cast<unsigned long long>(s.aps_learned),
      static_cast<unsigned long long>(s.aps_relocated),
      static_cast<unsigned long long>(s.aps_moved),
      static_cast<unsigned long long>(s.aps_mobile),
      static_cast<unsigned long long>(s.aps_too_few),
      static_cast<unsigned long long>(s.aps_opted_out));
  figures_.learn = text;
  return true;
}

// The yardstick for learning: each AP at the mean of the fixes of its
// usable rows weighted by 10^(rssi / 10), with no clustering and no outlier
// rejection; summed in the town's frame, which holds across the
// antimeridian.
// The plain centroid of every AP the logs hold, and in `*said_opt_out` the
// APs some row names as opted out.
std::unordered_map<uint64_t, std::array<double, 3>> ObservationCentroids(
    const std::vector<std::string>& paths, const LocalFrame& frame,
    std::unordered_set<uint64_t>* said_opt_out) {
  // For each AP the sum of the weights, then of weight times east and weight times north. Dividing
  // the last two by the first gives the place, which is left to the callers.
  std::unordered_map<uint64_t, std::array<double, 3>> sums;
  for (const std::string& path : paths) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    // Passing over a log that does not open is enough here, because Learn has opened the same logs
    // before and ends the run if one fails.
    if (in == nullptr) continue;
    positioning::WigleLogReader reader(
        in, positioning::LearnOptions{}.max_fix_accuracy_m);
    positioning::WigleRow row;
    while (reader.Next(&row)) {
      // The MAC is noted and the row then dropped by the test below, as its verdict is neither of
      // the two let through. Other rows of the same AP still add to its sums, so callers must look
      // at the set as well.
      if (row.verdict == positioning::RowVerdict::kOptOut) {
        said_opt_out->insert(common::MacKey(row.mac));
      }
      // Every row a plain learner would take, the GPS track unchecked.
      if (row.verdict != positioning::RowVerdict::kUsable &&
          row.verdict != positioning::RowVerdict::kOffTrack)
        continue;
      // Turns dBm into linear power: -50 dBm weighs 10^-5 and -70 dBm 10^-7, so the stronger row
      // counts a hundred times as much.
      const double w = std::pow(10.0, row.rssi_dbm / 10.0);
      const positioning::LocalPoint p = frame.ToLocal(row.lat_deg, row.lon_deg);
      // A MAC met for the first time gets an array of zeros from operator[], so its first row
      // needs no special case. An entry is only made when a row is added to it, so its weight is
      // above zero and can be divided by.
      std::array<double, 3>& s = sums[common::MacKey(row.mac)];
      s[0] += w;
      s[1] += w * p.east_m;
      s[2] += w * p.north_m;
    }
    std::fclose(in);
  }
  return sums;
}

void DemoRun::ScoreLearnedAps() {
  // Holds pointers into the town's AP list, which must therefore stay in place while this method
  // runs.
  std::unordered_map<uint64_t, const TrueAp*> truth;
  for (const TrueAp& ap : town_->aps()) {
    truth[common::MacKey(ap.mac)] = &ap;
  }
  const LocalFrame frame(town_->origin_lat_deg(), town_->origin_lon_deg());
  // Reads the drive logs from the disk once more, so it must run before Run removes them.
  plain_aps_ = ObservationCentroids(DriveLogs(), frame, &said_opt_out_);
  const auto& centroids = plain_aps_;
  const auto& said_opt_out = said_opt_out_;
  // Where the APs stood during the newest log.
  const int epoch = town_->walk_epoch() - 1;
  std::vector<double> learner_errors, centroid_errors;
  std::vector<std::vector<double>> area_learner(kAreaCount),
      area_centroid(kAreaCount);
  int within_hepe = 0;
  LearnedKinds& kinds = figures_.learned_kinds;
  for (const ApRecord& ap : learned_) {
    const uint64_t key = common::MacKey(ap.mac);
    auto t = truth.find(key);
    auto c = centroids.find(key);
    // Only an AP with both a true place and a plain centroid is scored, so that the learner and
    // the yardstick are compared over the same APs.
    if (t == truth.end() || c == centroids.end()) continue;
    const TrueAp& true_ap = *t->second;
    // An AP renamed to opt out in a log that never heard it cannot be
    // known as opted out: it counts among the ordinary APs.
    kinds.opted_out += true_ap.opted_out && said_opt_out.count(key) != 0;
    // The flags are added as 0 or 1, which counts the APs that have them.
    kinds.locally_administered += true_ap.locally_administered;
    kinds.mobile += true_ap.mobile;
    // A mobile AP has no one place to measure an error from; it is counted above and then left out
    // of all the errors.
    if (true_ap.mobile) continue;
    double lat = 0.0, lon = 0.0;
    TruePosition(true_ap, epoch, &lat, &lon);
    const double error = Metres(lat, lon, ap.lat_deg, ap.lon_deg);
    // Counts a move the logs could have seen: one in `epoch` or before it. A negative
    // moved_in_epoch fails the first test and counts as no move.
    if (true_ap.moved_in_epoch >= 0 && true_ap.moved_in_epoch <= epoch) {
      ++kinds.moved_learned;
      kinds.moved_far_off += error > kFarOffM;
    }
    // Counts the APs whose true error is no larger than the hepe_m stated for them; with 80 such
    // APs out of 100 the share below is 0.8.
    within_hepe += error <= ap.hepe_m;
    const std::array<double, 3>& s = c->second;
    const positioning::LocalPoint centroid{s[1] / s[0], s[2] / s[0]};
    const double centroid_error =
        Metres(lat, lon, frame.LatOf(centroid), frame.LonOf(centroid));
    // Both lists grow by one for the same AP, so their summaries rest on equal counts.
    learner_errors.push_back(error);
    centroid_errors.push_back(centroid_error);
    // The area comes from the true place, so a badly learned AP still counts where it stands and
    // not where its error put it.
    const size_t area = AreaOf(lat, lon);
    area_learner[area].push_back(error);
    area_centroid[area].push_back(centroid_error);
  }
  figures_.learned_ap = SummarizeErrors(learner_errors);
  figures_.learned_ap_centroid = SummarizeErrors(centroid_errors);
  figures_.learned_within_hepe_share =
      learner_errors.empty()
          ? 0.0
          : static_cast<double>(within_hepe) / learner_errors.size();
  // Makes the rows anew and fills their learning columns; LocateWalk later adds the columns for
  // the fixes to the same rows.
  figures_.by_area = AreaRows();
  for (size_t a = 0; a < kAreaCount; ++a) {
    figures_.by_area[a].learned = SummarizeErrors(area_learner[a]);
    figures_.by_area[a].learned_centroid = SummarizeErrors(area_centroid[a]);
  }
  Check("no opt-out or random-MAC AP learned",
        kinds.opted_out == 0 && kinds.locally_administered == 0,
        std::to_string(kinds.opted_out) + " opt-out, " +
            std::to_string(kinds.locally_administered) + " random MACs");
}

bool DemoRun::BuildAndPack() {
  const std::string built = Path("built");
  const std::string downloads = Path("downloads");
  fs::create_directories(built);
  fs::create_directories(downloads);
  Stopwatch build_watch;
  // The time of this stage includes writing the tiles to the disk, as BuildDemoTiles does both.
  std::string error = BuildDemoTiles(learned_, kTileStepDeg, built, &tiles_);
  if (!error.empty()) return common::ReportError(built, error) == 0;
  const double build_seconds = build_watch.Seconds();
  Stage("build tiles (" + std::to_string(tiles_.size()) + ")", build_seconds,
        Rate(learned_.size(), build_seconds, "APs"));

  // A key drawn for this run, as a tile server would hold one.
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
    return common::ReportError("pack", "no random key") == 0;
  }
  writer::DownloadWriter packer(key_);
  double bytes = 0.0, seconds = 0.0;
  for (DemoTile& tile : tiles_) {
    // Started anew for each tile and read right after packing, so the file writes below stay out
    // of the packing time.
    Stopwatch watch;
    const bool packed = packer.write(
        tile.built, writer::DownloadVariant::kCompressed, &tile.download);
    seconds += watch.Seconds();
    if (!packed) return common::ReportError(tile.name, "cannot be packed") == 0;
    // Counts the bytes before packing, so the rate is that of input taken in. PreprocessAndStore
    // counts the packed bytes instead, and the two rates do not compare directly.
    bytes += static_cast<double>(tile.built.size());
    const std::string path = (fs::path(downloads) / tile.name).string();
    error = ReplaceFile(path, tile.download);
    if (!error.empty()) return common::ReportError(path, error) == 0;
  }
  Stage("pack (zlib best + AES-128-CBC)", seconds,
        Rate(bytes / 1e6, seconds, "MB"));
  return true;
}

bool DemoRun::PreprocessAndStore() {
  const std::string stored_dir = Path("tiles");
  fs::create_directories(stored_dir);
  std::unique_ptr<TileFile> device(TileFile::createInstance());
  double preprocess_seconds = 0.0, bytes = 0.0;
  // Runs over the whole loop. The time spent in preProcess is taken off at the end, and what is
  // left is the storing: 0.5 s in all with 0.2 s of preprocessing gives 0.3 s.
  Stopwatch store_watch;
  for (DemoTile& tile : tiles_) {
    void* out = nullptr;
    unsigned int out_size = 0;
    Stopwatch watch;
    // The first size is that of the tile before packing, the second that of the packed bytes
    // handed over; swapping them would describe the wrong buffer.
    const int result = device->preProcess(
        true, key_.data(), true, true,
        static_cast<unsigned int>(tile.built.size()), tile.download.data(),
        static_cast<unsigned int>(tile.download.size()), &out, &out_size);
    preprocess_seconds += watch.Seconds();
    // One tile that cannot be unpacked ends the run, unlike in LoadTiles, where a bad tile is
    // passed over.
    if (result != 0) {
      common::ReportFailure(tile.name, "preProcess", result);
      return false;
    }
    bytes += static_cast<double>(tile.download.size());
    const unsigned char* stored = static_cast<const unsigned char*>(out);
    tile.stored_path = (fs::path(stored_dir) / tile.name).string();
    const std::string error = ReplaceFile(tile.stored_path, stored, out_size);
    if (!error.empty())
      return common::ReportError(tile.stored_path, error) == 0;
  }
  Stage("preprocess (decrypt + inflate)", preprocess_seconds,
        Rate(bytes / 1e6, preprocess_seconds, "MB"));
  Stage("store (write, sync, rename)",
        store_watch.Seconds() - preprocess_seconds, "");
  return true;
}

// Loads the stored files into device_, the tile set that the later stages work on, and puts all
// tiles on the map.
bool DemoRun::LoadTiles() {
  size_t loaded = 0;
  Stopwatch watch;
  for (const DemoTile& tile : tiles_) {
    positioning::LoadedTile t = positioning::LoadTile(tile.stored_path, true);
    if (t.result != 0) {
      // A tile that fails is reported and left out, and the rest go on. With 39 of 40 loaded the
      // check below fails but the run continues; only when none loads does the stage return false.
      common::ReportFailure(tile.stored_path, t.operation, t.result);
      continue;
    }
    // The tile moves into device_, which owns it from here on.
    device_.Add(std::move(t.tile));
    ++loaded;
  }
  const double seconds = watch.Seconds();
  char rate[64];
  // The mean over all tiles: 0.08 s for 40 tiles is "2.000 ms per tile". The test for an empty
  // list avoids a division by zero.
  std::snprintf(rate, sizeof(rate), "%.3f ms per tile",
                tiles_.empty() ? 0.0 : seconds * 1000.0 / tiles_.size());
  Stage("load with digest check", seconds, rate);
  Check("tiles load with digest check", loaded == tiles_.size(),
        std::to_string(loaded) + " of " + std::to_string(tiles_.size()));
  // Goes over tiles_, not device_, so the map also shows a tile that did not load.
  for (const DemoTile& tile : tiles_) {
    MapTile map_tile;
    map_tile.name = tile.name;
    map_tile.box =
        common::GeoBox{tile.lat_deg, tile.lon_deg, tile.lat_deg + tile.step_deg,
                       tile.lon_deg + tile.step_deg};
    map_tile.aps = tile.aps;
    map_.tiles.push_back(map_tile);
  }
  return loaded > 0;
}

void DemoRun::LookUpAps() {
  positioning::ScanLocator locator(device_.files());
  size_t found = 0;
  // Sized before the watch starts, so the timed loop allocates no results and each lookup writes
  // straight into its own slot.
  std::vector<positioning::KnownAp> known(learned_.size());
  Stopwatch watch;
  for (size_t i = 0; i < learned_.size(); ++i) {
    found += locator.Find(learned_[i].mac, &known[i]) ? 1 : 0;
  }
  const double seconds = watch.Seconds();
  Stage("look up every learned AP", seconds,
        Rate(learned_.size(), seconds, "lookups"));
  // Learned APs and tiles come from the same list, so a count below the full one means that an AP
  // was lost in building, packing, storing or loading.
  Check("every learned AP in a tile", found == learned_.size(),
        std::to_string(found) + " of " + std::to_string(learned_.size()));
  for (size_t i = 0; i < learned_.size(); ++i) {
    MapAp ap;
    ap.mac = common::MacText(learned_[i].mac);
    // The place is the one found in the tile, not the one in learned_, so the map shows what the
    // device reads.
    ap.position = common::GeoPoint(common::Latitude{known[i].lat_deg},
                                   common::Longitude{known[i].lon_deg});
    ap.mar_m = known[i].mar_m;
    map_.aps.push_back(ap);
  }
}

// The yardstick for the whole path: the scan's APs where the plain learner
// puts them (opted-out ones left out, as any learner must), weighted as the
// plain centroid weighs them. Not valid when the plain learner knows none.
positioning::PositionFix DemoRun::PlainPipelineFix(
    const positioning::Scan& scan) const {
  const LocalFrame frame(town_->origin_lat_deg(), town_->origin_lon_deg());
  std::vector<positioning::KnownAp> known;
  for (const positioning::HeardAp& heard : scan.heard) {
    const uint64_t key = common::MacKey(heard.mac);
    auto ap = plain_aps_.find(key);
    // An AP some log row named as opted out may still have sums from its other rows, so being in
    // plain_aps_ is not enough to use it.
    if (ap == plain_aps_.end() || said_opt_out_.count(key) != 0) continue;
    const std::array<double, 3>& s = ap->second;
    // The sums turned into a place: weight 2, east 200 and north 100 give the point 100 m east and
    // 50 m north of the town's origin.
    const positioning::LocalPoint place{s[1] / s[0], s[2] / s[0]};
    positioning::KnownAp k;
    k.lat_deg = frame.LatOf(place);
    k.lon_deg = frame.LonOf(place);
    k.has_rssi = heard.has_rssi;
    k.rssi_dbm = heard.rssi_dbm;
    known.push_back(k);
  }
  return positioning::SignalWeightedCentroid(known);
}

// Locates all scans first and scores them in a second loop, so that the timing covers the locator
// alone and not the yardsticks.
bool DemoRun::LocateWalk() {
  std::vector<positioning::Scan> scans;
  for (const WalkPoint& w : town_->walk()) scans.push_back(w.scan);
  const std::string path = Path("walk.csv");
  const std::string error = common::ReplaceFileWith(
      path,
      [&scans](std::FILE* out) { return positioning::WriteScans(out, scans); });
  if (!error.empty()) return common::ReportError(path, error) == 0;

  positioning::ScanLocator locator(device_.files());
  Stopwatch watch;
  for (const positioning::Scan& scan : scans) {
    // Added even when the fix is not valid; skipping it would shift the later entries against the
    // walk.
    located_.push_back(locator.Locate(scan));
  }
  const double seconds = watch.Seconds();
  Stage("locate the walk", seconds, Rate(scans.size(), seconds, "scans"));

  std::vector<double> fix_errors, centroid_errors, pipeline_errors;
  int pipeline_only = 0;
  std::vector<ApsHeardBucket> buckets = ApsHeardBuckets();
  std::vector<std::vector<double>> bucket_fix(buckets.size()),
      bucket_centroid(buckets.size());
  std::vector<int> bucket_within(buckets.size());
  std::vector<std::vector<double>> area_fix(kAreaCount),
      area_centroid(kAreaCount);
  std::vector<int> area_within(kAreaCount);
  int within = 0;
  for (size_t i = 0; i < located_.size(); ++i) {
    const WalkPoint& w = town_->walk()[i];
    const positioning::ScanFix& r = located_[i];
    MapFix fix;
    fix.scan_id = w.scan.id;
    fix.truth = common::GeoPoint(common::Latitude{w.lat_deg},
                                 common::Longitude{w.lon_deg});
    fix.valid = r.fix.valid;
    const positioning::PositionFix plain = PlainPipelineFix(w.scan);
    // Counts the scans the plain path can place and the tiles cannot. They enter no error list, so
    // this number is the only trace of them in the figures.
    pipeline_only += plain.valid && !r.fix.valid;
    // The plain path is scored only on scans that both located, so scans the locator gave up on do
    // not weigh on one side alone.
    if (r.fix.valid && plain.valid) {
      pipeline_errors.push_back(
          Metres(w.lat_deg, w.lon_deg, plain.lat_deg, plain.lon_deg));
    }
    // Without a valid fix only the truth and valid = false go to the map, and the scan counts in
    // no error list.
    if (r.fix.valid) {
      fix.fix = common::GeoPoint(common::Latitude{r.fix.lat_deg},
                                 common::Longitude{r.fix.lon_deg});
      fix.accuracy_m = r.fix.accuracy_m;
      fix.aps_known = r.aps_known;
      fix.error_m =
          Metres(w.lat_deg, w.lon_deg, fix.fix.lat_deg, fix.fix.lon_deg);
      // A second yardstick, over the very APs the locator found in the tiles: it differs from the
      // fix only in how the place is worked out, while PlainPipelineFix also differs in the
      // learning.
      const positioning::PositionFix c =
          positioning::SignalWeightedCentroid(r.known);
      const double centroid_error =
          Metres(w.lat_deg, w.lon_deg, c.lat_deg, c.lon_deg);
      // True when the real place lies within the accuracy the fix itself states: an error of 18 m
      // with an accuracy of 25 m is inside, one of 30 m is not.
      const bool inside = fix.error_m <= fix.accuracy_m;
      fix_errors.push_back(fix.error_m);
      centroid_errors.push_back(centroid_error);
      within += inside;
      const size_t area = AreaOf(w.lat_deg, w.lon_deg);
      area_fix[area].push_back(fix.error_m);
      area_centroid[area].push_back(centroid_error);
      area_within[area] += inside;
      for (size_t b = 0; b < buckets.size(); ++b) {
        // Both ends belong to the bucket: low 3 and high 5 take scans with 3, 4 or 5 known APs. A
        // scan goes into each bucket whose range holds its count.
        if (r.aps_known < buckets[b].low || r.aps_known > buckets[b].high) {
          continue;
        }
        bucket_fix[b].push_back(fix.error_m);
        bucket_centroid[b].push_back(centroid_error);
        bucket_within[b] += inside;
      }
    }
    map_.walk.push_back(fix);
  }
  figures_.scans = static_cast<int>(scans.size());
  // fix_errors got one entry for each valid fix, so its size is the number of scans located.
  // RecordUsage and the map's title use this figure later.
  figures_.scans_located = static_cast<int>(fix_errors.size());
  figures_.fix = SummarizeErrors(fix_errors);
  figures_.fix_centroid = SummarizeErrors(centroid_errors);
  figures_.fix_plain_pipeline = SummarizeErrors(pipeline_errors);
  figures_.scans_located_by_plain_pipeline_only = pipeline_only;
  figures_.within_accuracy_share =
      fix_errors.empty() ? 0.0
                         : static_cast<double>(within) / fix_errors.size();
  for (size_t b = 0; b < buckets.size(); ++b) {
    buckets[b].fix = SummarizeErrors(bucket_fix[b]);
    buckets[b].centroid = SummarizeErrors(bucket_centroid[b]);
    buckets[b].within_accuracy_share =
        bucket_fix[b].empty()
            ? 0.0
            : static_cast<double>(bucket_within[b]) / bucket_fix[b].size();
  }
  figures_.by_aps_known = buckets;
  // In Run the rows already hold the learning figures from ScoreLearnedAps; making them anew here
  // would wipe those, so it is done only when there are none.
  if (figures_.by_area.empty()) figures_.by_area = AreaRows();
  for (size_t a = 0; a < kAreaCount; ++a) {
    AreaRow& row = figures_.by_area[a];
    row.fix = SummarizeErrors(area_fix[a]);
    row.fix_centroid = SummarizeErrors(area_centroid[a]);
    row.within_accuracy_share =
        area_fix[a].empty()
            ? 0.0
            : static_cast<double>(area_within[a]) / area_fix[a].size();
  }
  return true;
}

// Every tile's history, for comparing one recorder's with another's.
using Histories = std::vector<std::vector<std::array<int32_t, 6>>>;

// Copies the histories into plain values that outlive the lists they came from. Tiles and records
// keep their order, so two snapshots are equal only if the order is the same too.
Histories Snapshot(const positioning::UsageTileSet& tiles) {
  Histories all;
  for (const auto& t : tiles.owned) {
    // Added before the test for a list, so a tile without one still has its place and compares
    // equal to a tile whose list is empty.
    all.emplace_back();
    if (t->usageList == nullptr) continue;
    for (auto* n = t->usageList->head(); n != nullptr; n = n->next) {
      const TileUsageRecord& r = n->value;
      all.back().push_back({r.timestamp, r.visitCount, r.adjacentCount,
                            r.hitCount, r.unconfirmedHitCount, r.outlierCount});
    }
  }
  return all;
}

// The located scans into a recorder, as a device does: the fix as a visit,
// the scan's APs as hits.
bool DemoRun::RecordUsage() {
  const std::string path = Path("usage_history.dat");
  // The directory may have served an earlier run; its old history must not be there to be read in
  // place of this run's.
  fs::remove(path);
  Stopwatch watch;
  std::unique_ptr<TileUsageRecorder> recorder(
      TileUsageRecorder::createInstance());
  if (recorder == nullptr) return common::ReportError(path, "no memory") == 0;
  // Ties the recorder to the device's tiles, and must come before the first scan is recorded, as
  // the histories are kept with the tiles.
  recorder->associateWithTileList(device_.list);
  for (size_t i = 0; i < located_.size(); ++i) {
    // A scan without a valid fix has no place to count as a visit, so its APs are not recorded
    // either.
    if (!located_[i].fix.valid) continue;
    const char* operation = "";
    const int code = positioning::RecordScanUsage(
        *recorder, town_->walk()[i].scan, located_[i].fix, &operation);
    if (code != 0) {
      common::ReportFailure(path, operation, code);
      return false;
    }
  }
  const int saved = recorder->saveToFileIfDirty(path.c_str());
  // The recorder goes before the histories are deleted below, so it is not alive with its tiles'
  // lists taken away. The result of the save is kept and looked at after the timing.
  recorder.reset();
  const double seconds = watch.Seconds();
  Stage("usage: visit, hit, save", seconds,
        Rate(figures_.scans_located, seconds, "scans"));
  if (saved != 0) {
    common::ReportFailure(path, "saveToFileIfDirty", saved);
    return false;
  }

  // A restart: the histories go, a new recorder loads them from the file.
  const Histories before = Snapshot(device_);
  for (auto& t : device_.owned) {
    delete t->usageList;
    // Cleared so that neither Snapshot nor a later owner meets a pointer to the deleted list; a
    // tile for which the file holds nothing is then seen as one without a history.
    t->usageList = nullptr;
  }
  std::unique_ptr<TileUsageRecorder> reloaded(
      TileUsageRecorder::createInstance());
  if (reloaded == nullptr) return common::ReportError(path, "no memory") == 0;
  reloaded->associateWithTileList(device_.list);
  // What was loaded is judged by the snapshots: if the file gives back nothing, or something else,
  // `after` differs from `before` and the check fails.
  reloaded->loadFromFile(path.c_str());
  reloaded.reset();
  const Histories after = Snapshot(device_);

  int records = 0;
  int32_t totals[6] = {};
  for (const auto& tile : before) {
    records += static_cast<int>(tile.size());
    for (const auto& r : tile) {
      // The indexes follow the order in Snapshot: 1 visits, 2 adjacent, 3 hits, 4 unconfirmed
      // hits, 5 outliers. Index 0 is the timestamp, which makes no sense as a sum.
      for (int k = 1; k < 6; ++k) totals[k] += r[k];
    }
  }
  // At least one record is asked for, because two empty histories are equal as well and would
  // prove nothing.
  Check("usage history round trip", records > 0 && before == after,
        std::to_string(records) + " records in " +
            std::to_string(before.size()) + " tiles" +
            (before == after ? ", the same after loading"
                             : ", NOT the same after loading"));
  char text[256];
  std::snprintf(text, sizeof(text),
                "%d visits, %d adjacent, %d confirmed hits, %d outlier hits "
                "(APs more than the hit distance from the fix)",
                totals[1], totals[2], totals[3], totals[5]);
  figures_.usage = text;
  return true;
}

void DemoRun::RemoveTile() {
  // The tile under the town's centre goes, long before its expiry.
  const LocalFrame frame(town_->origin_lat_deg(), town_->origin_lon_deg());
  const positioning::LocalPoint centre{town_->size_m() / 2.0,
                                       town_->size_m() / 2.0};
  const double lat = frame.LatOf(centre), lon = frame.LonOf(centre);
  // The size is one past the last index, so it serves as the mark for "no tile found".
  size_t victim = device_.owned.size();
  for (size_t i = 0; i < device_.owned.size(); ++i) {
    const TileFile& t = *device_.owned[i]->tileFile;
    if (lat >= t.latitude_deg &&
        lat < t.latitude_deg + t.step_in_latitude_deg &&
        lon >= t.longitude_deg &&
        lon < t.longitude_deg + t.step_in_longitude_deg) {
      victim = i;
    }
  }
  if (victim == device_.owned.size()) {
    // The centre may lie in a cell that held no AP and so has no tile, or in one that did not
    // load. This is a failed check, not an end to the run.
    Check("trace answers for a removed tile", false, "no tile at the centre");
    return;
  }
  TileWithUsage* tile = device_.owned[victim].get();
  // The name and the corner are copied now, because the tile and its file object are gone when the
  // checks below need them.
  const std::string path = tile->tileFile->getFileName();
  const float tile_lat = static_cast<float>(tile->tileFile->latitude_deg);
  const float tile_lon = static_cast<float>(tile->tileFile->longitude_deg);
  // The list has only a plain pointer to the tile, so the node goes first; otherwise the list
  // would point to a destroyed tile. The loop ends at once, as `n` must not be followed after its
  // erase.
  for (auto* n = device_.list.head(); n != nullptr; n = n->next) {
    if (n->value == tile) {
      device_.list.erase(n);
      break;
    }
  }
  // Has to be set while the tile still exists: it is the destruction caused by the erase below
  // that removes the file.
  tile->tileFile->setUnlinkFileOnDestruction();
  device_.owned.erase(device_.owned.begin() + static_cast<long>(victim));

  const bool unlinked = !fs::exists(path);
  // Inside the removed tile, and a degree south of the town.
  const int inside =
      PartialTileContainsPoint(tile_lat + 0.002f, tile_lon + 0.002f);
  const int outside = PartialTileContainsPoint(tile_lat - 1.0f, tile_lon);
  // Three things must hold: the file is gone, the trace answers 1 for a point 0.002 degree inside
  // the corner, well within the 0.005 degree step, and 0 for a point far outside.
  Check("trace answers for a removed tile",
        unlinked && inside == 1 && outside == 0,
        fs::path(path).filename().string() +
            (unlinked ? " unlinked" : " NOT unlinked") + "; inside it " +
            std::to_string(inside) + ", a degree south " +
            std::to_string(outside));
  for (MapTile& t : map_.tiles) {
    // The stored file bears the tile's name, so the last part of the path finds the tile on the
    // map.
    if (t.name == fs::path(path).filename().string()) t.removed = true;
  }
}

bool DemoRun::WriteMapFiles() {
  Stopwatch watch;
  map_.title = "telvar-tile demo: " + std::to_string(map_.tiles.size()) +
               " tiles, " + std::to_string(map_.aps.size()) + " APs, " +
               std::to_string(figures_.scans_located) + " fixes (" +
               figures_.scenario + " town, seed " +
               std::to_string(figures_.seed) + ")";
  // Drawn once and used twice, as a file of its own and inside the HTML page, so the two show the
  // same picture.
  const std::string svg = DemoSvg(map_);
  // The list must be complete before DemoHtml is called below, as the page is made from figures_.
  // It names report.txt although RunDemo writes that file only after this method.
  figures_.files = {"demo.html", "demo.svg", "demo.geojson", "report.txt"};
  if (keep_inputs_) {
    // The drive logs are named only if they are kept; otherwise Run removes them right after this
    // method.
    for (const DriveFile& file : town_->drive_files()) {
      figures_.files.push_back(file.name);
    }
  }
  for (const char* name : {"aps.csv", "walk.csv", "built/", "downloads/",
                           "tiles/", "usage_history.dat", "partial_tile.dat"}) {
    figures_.files.push_back(name);
  }
  // All three texts are made before the first is written. The page therefore cannot hold the time
  // of this very stage, which is added after the loop; the text report can.
  const std::pair<const char*, std::string> files[] = {
      {"demo.geojson", DemoGeoJson(map_)},
      {"demo.svg", svg},
      {"demo.html", DemoHtml(figures_, svg)},
  };
  for (const auto& [name, text] : files) {
    const std::string error = ReplaceFile(Path(name), text);
    if (!error.empty()) return common::ReportError(Path(name), error) == 0;
  }
  Stage("write map files", watch.Seconds(), "");
  return true;
}

bool DemoRun::Run() {
  // Fresh folders and files of the demo's own; anything else in the
  // directory stays.
  for (const char* name : {"built", "downloads", "tiles"}) {
    fs::remove_all(Path(name));
  }
  // A trace left by an earlier run in the same directory could answer for tiles this run never
  // removed.
  fs::remove(Path("partial_tile.dat"));
  // Set before any tile is loaded, so that the trace of a removed tile goes into the demo's own
  // folder.
  PartialTileSetFilePath(Path("partial_tile.dat").c_str());
  // The && stops at the first stage that fails, so no stage works on what a failed one left
  // undone.
  const bool ok = Drive() && Learn() && BuildAndPack() &&
                  PreprocessAndStore() && LoadTiles();
  if (ok) {
    // Needs learned_ and the logs on the disk, and must come before LocateWalk, which uses the
    // plain learner's APs.
    ScoreLearnedAps();
    LookUpAps();
  }
  const bool done = ok && LocateWalk() && RecordUsage();
  // Comes last of the stages on the device, so that locating and recording still have the full set
  // of tiles.
  if (done) RemoveTile();
  // Runs after a failure too. The list is emptied before the owners, so it never points to a
  // destroyed tile, and the trace's path is reset only after the tiles are gone.
  device_.list.clear();
  device_.owned.clear();
  PartialTileSetFilePath(nullptr);
  // On a failure the method returns before the logs are removed, so all that was written so far
  // stays for a look.
  if (!done || !WriteMapFiles()) return false;
  // The drive logs are most of the folder's bytes and were read once; the
  // learned list, the scans, the tiles and the maps stay.
  if (!keep_inputs_) {
    for (const std::string& path : DriveLogs()) fs::remove(path);
  }
  return true;
}

// DIR, or a new folder under the system's temporary directory.
bool MakeDirectory(const std::string& wanted, std::string* dir) {
  std::error_code error;
  if (!wanted.empty()) {
    // A directory that exists already is no error here, so a folder can be used again; the
    // is_directory test then turns down a path that is no folder.
    fs::create_directories(wanted, error);
    *dir = wanted;
    return !error && fs::is_directory(wanted);
  }
  // mkdtemp replaces the six X in place with letters that make the name new, hence a string that
  // can be written to and is read again afterwards.
  std::string pattern =
      (fs::temp_directory_path(error) / "telvar-tile-demo-XXXXXX").string();
  // The error is tested first, so no folder is made from a path that could not be found out.
  if (error || mkdtemp(pattern.data()) == nullptr) return false;
  *dir = pattern;
  return true;
}

}  // namespace

// Returns the exit code: 0 when the run was completed and each check passed, 1 when a check
// failed, and ReportError's code when the demo could not finish or save its report.
int RunDemo(const DemoArgs& args) {
  std::string dir;
  if (!MakeDirectory(args.dir, &dir)) {
    return common::ReportError(args.dir.empty() ? "demo" : args.dir,
                               "cannot make the directory");
  }
  // The library's log lines stay hidden unless -v asked for them, so the
  // timings are of the work, not of formatting lines nobody reads.
  DemoRun run(args, dir);
  const bool completed = run.Run();
  if (!completed) {
    return common::ReportError(dir,
                               "the demo stopped; files so far are kept there");
  }
  const std::string report = ReportText(run.figures());
  // The report is printed before it is saved, so it is still seen when the file cannot be written.
  // fwrite takes it as it is, where printf would read a percent sign in it as a format.
  std::fwrite(report.data(), 1, report.size(), stdout);
  const std::string error =
      ReplaceFile((fs::path(dir) / "report.txt").string(), report);
  if (!error.empty()) return common::ReportError(dir, error);
  return run.figures().AllChecksPassed() ? 0 : 1;
}

}  // namespace demo
}  // namespace telvar
