// telvar-tile build: stored tiles from an AP list, one tile or a whole
// grid of them.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/common/ap_list.h"
#include "tools/common/file_io.h"
#include "tools/common/folder_replacement.h"
#include "tools/common/output_file.h"
#include "tools/common/result_text.h"
#include "tools/common/utc_time.h"
#include "tools/writer/ap_encoding.h"
#include "tools/writer/stored_tile_writer.h"
#include "tools/writer/tile_grid.h"

namespace telvar {
namespace cli {
namespace {

using common::ApList;
using common::ListedAp;
using common::SkippedRows;
using writer::ApRecordSize;
using writer::PlannedTile;
using writer::TileFrame;
using writer::TileGrid;
using writer::TilePlan;

// Turns an AP list into stored tiles, with one run-through of check, read, plan, report and write.
// AddBuildCommand binds the command line to a shared BuildOptions, and its callback hands that to
// RunBuild once parsing is done. A TilePlan carries the work between the stages: its `order` holds
// indexes into the AP list, its `tiles` the frames that use them, so the list must stay unchanged
// from planning to encoding. An empty `output` or `out_dir` tells the two modes apart throughout,
// which holds because CheckUsage runs first and lets exactly one of them be set.
constexpr int kDefaultDistanceBytes = 2;
constexpr int kDefaultMaxAgeHours = 30 * 24;
// Tiles between two updates of the progress line.
constexpr size_t kTileProgressEvery = 64;

// Filled by CLI11 through references to the fields. An empty string or vector means that the
// option was not given, and so does a 0 in the two fields marked below; a default that broke this
// would mislead CheckUsage and RecordSize.
struct BuildOptions {
  std::string aps;
  std::string output;
  std::vector<double> origin;
  std::vector<double> step;
  std::vector<double> grid;
  std::string out_dir;
  std::string copyright;
  std::string created;
  int max_age_hour = kDefaultMaxAgeHours;
  int format_version = 1;
  uint32_t content_version = 1;
  int level_of_detail = 1;
  int distance_bytes = kDefaultDistanceBytes;
  int distance_unit = 0;  // 0: the smallest that spans the tile
  int record_size = 0;    // 0: codes, AP error code and HEPE/reliability
  bool strict = false;
};

// Does not set the distance unit: PlanSingleTile leaves that to ChooseDistanceUnit, so a frame
// from here is not ready for encoding yet.
TileFrame FrameAt(const BuildOptions& options, double lat, double lon,
                  double step_lat, double step_lon) {
  TileFrame frame;
  frame.latitude_deg = lat;
  frame.longitude_deg = lon;
  frame.step_in_latitude_deg = step_lat;
  frame.step_in_longitude_deg = step_lon;
  frame.num_bytes_for_distance = options.distance_bytes;
  return frame;
}

// Runs the encoding itself and drops the two codes, so that planning accepts an AP by the same
// EncodeOffsets result rather than by a second, separately kept range rule.
bool Encodable(const TileFrame& frame, const ListedAp& ap) {
  uint32_t north;
  uint32_t east;
  return EncodeOffsets(frame, ap.lat_deg, ap.lon_deg, &north, &east);
}

// One tile at the given origin; APs outside it are skipped.
std::string PlanSingleTile(const BuildOptions& options,
                           const std::vector<ListedAp>& aps, TilePlan* plan) {
  PlannedTile tile;
  tile.frame = FrameAt(options, options.origin[0], options.origin[1],
                       options.step[0], options.step[1]);
  // The unit has to be settled before the loop, since Encodable computes its codes with this
  // frame.
  std::string error =
      writer::ChooseDistanceUnit(options.distance_unit, &tile.frame);
  if (!error.empty()) return error;
  for (size_t i = 0; i < aps.size(); ++i) {
    // Lying in the rectangle is not enough: the offsets must also fit the codes at the chosen unit
    // and byte count. An AP that fails either test is listed under the same reason.
    if (TileContains(tile.frame, aps[i].lat_deg, aps[i].lon_deg) &&
        Encodable(tile.frame, aps[i])) {
      plan->order.push_back(static_cast<uint32_t>(i));
    } else {
      plan->outside.Add(aps[i].line, "outside the tile");
    }
  }
  // The tile's APs are the entries of `order` up to this end. With no AP inside, the tile is still
  // added, so -o writes a tile without records where the grid mode reports an error.
  tile.end = plan->order.size();
  plan->tiles.push_back(tile);
  return "";
}

// The header values that do not depend on the tile.
bool FillCommonHeader(const BuildOptions& options,
                      writer::StoredTileHeader* header) {
  // The narrowing casts here lose nothing because the CLI::Range checks in AddBuildCommand bound
  // the values: 65535 for the two 16-bit fields, 255 for the level of detail, 4 for the distance
  // bytes. Widening a range there needs a wider field here.
  header->formatVersion = static_cast<uint16_t>(options.format_version);
  header->contentVersion = options.content_version;
  header->max_age_hour = static_cast<uint16_t>(options.max_age_hour);
  header->level_of_detail = static_cast<uint8_t>(options.level_of_detail);
  header->num_bytes_for_distance = static_cast<uint8_t>(options.distance_bytes);
  // The one step that can fail: false means that the text of --created was not understood, and
  // RunBuild turns it into a usage error.
  return common::ParseCreationTime(options.created,
                                   &header->time_of_file_creation_msec);
}

// The record size in effect, which the header, HoldsHepeReliability and the warning in RunBuild
// all take from here so that they agree. Without --record-size the record has room for the
// HEPE/reliability byte.
int RecordSize(const BuildOptions& options) {
  if (options.record_size != 0) return options.record_size;
  return ApRecordSize(options.distance_bytes, true);
}

// Whether a record of this size holds the HEPE/reliability byte (the
// reader looks for it past the codes and the AP error code).
bool HoldsHepeReliability(const BuildOptions& options) {
  return RecordSize(options) > ApRecordSize(options.distance_bytes, false);
}

// The bytes of one planned tile.
std::string EncodeTile(const BuildOptions& options,
                       const writer::StoredTileHeader& common,
                       const std::vector<ListedAp>& aps, const TilePlan& plan,
                       const PlannedTile& tile,
                       std::vector<unsigned char>* bytes) {
  writer::StoredTileWriter tile_writer;
  tile_writer.setCopyright(options.copyright);
  writer::StoredTileHeader& header = tile_writer.header();
  // Overwrites the whole header through the reference, so values of this tile must be set after
  // this line or they are lost.
  header = common;
  header.size_per_AP_record = static_cast<uint16_t>(RecordSize(options));
  return writer::WritePlannedTile(
      aps, plan, tile, HoldsHepeReliability(options), &tile_writer, bytes);
}

// The grid's tiles as one set: each written new into a staging folder
// beside --out-dir and synced, the folder synced once for the set, then
// swapped in whole for the old set. Reports its failure itself.
int WriteTileSet(const BuildOptions& options,
                 const writer::StoredTileHeader& common,
                 const std::vector<ListedAp>& aps, const TilePlan& plan,
                 bool progress) {
  // Tested before the staging folder is made: committing an empty set would replace the old tiles
  // with nothing.
  if (plan.tiles.empty()) {
    return common::ReportError(options.out_dir,
                               "no AP falls in any cell; the set is left as "
                               "it was");
  }
  common::FolderReplacement set;
  std::string error;
  if (!set.Create(options.out_dir, ".tile", &error)) {
    return common::ReportError(options.out_dir, error);
  }
  // Commit is reached only after every tile has been encoded and written; the first failure
  // returns before it, so a partial set is never swapped in.
  for (size_t t = 0; t < plan.tiles.size(); ++t) {
    const PlannedTile& tile = plan.tiles[t];
    std::vector<unsigned char> bytes;
    error = EncodeTile(options, common, aps, plan, tile, &bytes);
    const std::string path =
        (std::filesystem::path(set.staging()) / tile.name).string();
    if (error.empty()) {
      error = common::WriteNewFile(path, bytes.data(), bytes.size());
    }
    if (!error.empty()) {
      // Names the tile by its place in --out-dir, the path the user knows, not by the staging path
      // where the write failed.
      return common::ReportError(
          (std::filesystem::path(options.out_dir) / tile.name).string(), error);
    }
    // The carriage return redraws one line in place. With 200 tiles it shows 64, 128 and 192; a
    // set of 64 or fewer shows nothing.
    if (progress && plan.tiles.size() > kTileProgressEvery &&
        (t + 1) % kTileProgressEvery == 0) {
      std::fprintf(stderr, "\rtelvar-tile: wrote %zu of %zu tiles", t + 1,
                   plan.tiles.size());
    }
  }
  // More than 64 tiles means that at least one progress line was drawn, and it still lacks its
  // line end. The condition must match the one in the loop.
  if (progress && plan.tiles.size() > kTileProgressEvery) {
    std::fputc('\n', stderr);
  }
  if (!set.Commit(&error)) return common::ReportError(options.out_dir, error);
  return 0;
}

// The single tile of -o, replaced complete or not at all.
int WriteSingleTile(const BuildOptions& options,
                    const writer::StoredTileHeader& common,
                    const std::vector<ListedAp>& aps, const TilePlan& plan) {
  std::vector<unsigned char> bytes;
  // front() needs a tile in the plan; PlanSingleTile adds exactly one whenever it succeeds. The
  // bytes are complete in memory before the output is touched, so an encoding error leaves an
  // existing file alone.
  std::string error =
      EncodeTile(options, common, aps, plan, plan.tiles.front(), &bytes);
  if (error.empty()) error = common::ReplaceFile(options.output, bytes);
  return error.empty() ? 0 : common::ReportError(options.output, error);
}

// Prints what was skipped; returns true when anything was.
bool ReportSkipped(const std::string& file, const SkippedRows& rows,
                   const char* what, bool strict) {
  // The result does not depend on `strict`, which changes just the wording: RunBuild decides
  // whether skipped rows end the run. For the same reason the status that ReportError returns is
  // dropped below.
  if (rows.count == 0) return false;
  common::ReportError(file, rows.Describe() + " " + what +
                                " (first: " + rows.first_reason + ")" +
                                (strict ? "" : ", skipped"));
  return true;
}

// Returns the complaint, or an empty string when the options fit together. It holds the rules that
// span several options, which the CLI11 checks on single options cannot express.
std::string CheckUsage(const BuildOptions& options) {
  const bool single = !options.output.empty();
  const bool grid = !options.out_dir.empty();
  // Equal flags mean both outputs or neither, so one comparison refuses the two cases.
  if (single == grid) return "give either -o FILE or --grid with --out-dir";
  if (single && (options.origin.size() != 2 || options.step.size() != 2)) {
    return "-o needs --origin LAT,LON and --step DLAT,DLON";
  }
  if (grid && options.grid.size() != 2)
    return "--out-dir needs --grid DLAT,DLON";
  // Indexing steps[0] and steps[1] relies on the size tests above, which have already returned for
  // a list of any other length.
  const std::vector<double>& steps = single ? options.step : options.grid;
  const std::string steps_error = writer::CheckGridSteps(steps[0], steps[1]);
  if (!steps_error.empty()) return steps_error;
  // The smallest record has the codes and the AP error code but no HEPE/reliability byte, so it
  // grows with --distance-bytes. A size at this minimum passes, and RunBuild then warns if the
  // list has values it cannot hold.
  const int minimum =
      std::max(3, writer::ApRecordSize(options.distance_bytes, false));
  if (options.record_size != 0 && options.record_size < minimum) {
    return "--record-size must be at least " + std::to_string(minimum);
  }
  return "";
}

// Returns the exit status: 2 for unusable options, what ReportError gives for a failure in the
// work, 0 for success. Options are checked before the list is read, so a mistyped one fails
// without consuming the input.
int RunBuild(const BuildOptions& options) {
  std::string error = CheckUsage(options);
  if (!error.empty()) {
    common::ReportError("build", error);
    return 2;
  }
  writer::StoredTileHeader common;
  if (!FillCommonHeader(options, &common)) {
    common::ReportError(
        "build",
        "--created is not \"now\", milliseconds or a date (nor is "
        "SOURCE_DATE_EPOCH seconds)");
    return 2;
  }
  // Has to come before any writing, since -o naming the AP list would destroy the input. The grid
  // mode has no single output file to compare.
  if (!options.output.empty() &&
      !common::InputOverwrittenBy(options.output, {options.aps}).empty()) {
    return common::ReportError(options.output,
                               "output would replace the AP list read");
  }
  // Progress is drawn only when standard error is a terminal, which keeps carriage returns out of
  // logs.
  const bool progress = isatty(STDERR_FILENO) != 0;
  ApList list;
  error = ReadApList(options.aps, progress, &list);
  if (!error.empty()) return common::ReportError(options.aps, error);

  TilePlan plan;
  error = options.output.empty()
              ? writer::PlanGrid(TileGrid(options.grid[0], options.grid[1]),
                                 list.aps, options.distance_bytes,
                                 options.distance_unit, &plan)
              : PlanSingleTile(options, list.aps, &plan);
  if (!error.empty()) return common::ReportError(options.aps, error);

  // The three calls are joined with |= and not ||, because a short circuit would suppress the
  // later reports once the first had found something. Strict mode therefore lists all three kinds
  // before it stops.
  bool skipped = ReportSkipped(options.aps, list.unparsable, "do not parse",
                               options.strict);
  skipped |= ReportSkipped(options.aps, list.duplicates, "repeat a MAC",
                           options.strict);
  skipped |= ReportSkipped(options.aps, plan.outside, "lie outside their tile",
                           options.strict);
  if (skipped && options.strict) {
    return common::ReportError(options.aps, "--strict: no tile written");
  }
  // A warning, not a failure: the tiles are built without these values, and the status from
  // ReportError is ignored. The whole list is searched, including APs that were left out of the
  // plan, but nothing is said when no row has such a value.
  if (!HoldsHepeReliability(options) &&
      std::any_of(list.aps.begin(), list.aps.end(), [](const ListedAp& ap) {
        return ap.has_hepe || ap.has_reliability;
      })) {
    common::ReportError(options.aps,
                        "records of " + std::to_string(RecordSize(options)) +
                            " bytes hold no HEPE/reliability; hepe_m and "
                            "reliability dropped");
  }

  const int status =
      options.out_dir.empty()
          ? WriteSingleTile(options, common, list.aps, plan)
          : WriteTileSet(options, common, list.aps, plan, progress);
  if (status != 0) return status;
  // A tile on standard output leaves it to the tile alone.
  std::FILE* report =
      common::WritesStandardOutput(options.output) ? stderr : stdout;
  // `order` has an entry for each AP placed in a tile, so its size is the number of APs written,
  // not the number of rows read.
  std::fprintf(report, "built %zu %s with %zu %s\n", plan.tiles.size(),
               plan.tiles.size() == 1 ? "tile" : "tiles", plan.order.size(),
               plan.order.size() == 1 ? "AP" : "APs");
  return 0;
}

}  // namespace

// The options live in a shared_ptr because CLI11 writes to them and runs the callback after this
// function has returned; the copy in the callback keeps them alive. `exit_status` is held by
// reference, so the caller's variable must outlive the parsing.
void AddBuildCommand(CLI::App* build, int& exit_status) {
  auto options = std::make_shared<BuildOptions>();
  build->footer(
      "Build stored tiles from an AP list (CSV: mac,lat,lon,mar_m,hepe_m,"
      "reliability): one tile with -o, or one per grid cell with --grid");
  build->add_option("--aps", options->aps, "AP list, CSV ('-' for stdin)")
      ->required();
  build->add_option("-o,--output", options->output,
                    "the tile to write ('-' for stdout)");
  // The delimiter splits one argument such as 47.5,8.25 into the two values that expected(2)
  // demands; the first is the latitude. --step and --grid work the same way.
  build
      ->add_option("--origin", options->origin,
                   "tile origin LAT,LON (south-west corner, degrees)")
      ->delimiter(',')
      ->expected(2);
  build
      ->add_option(
          "--step", options->step,
          "tile extent DLAT,DLON (degrees); the tile holds the APs from "
          "its origin up to, not including, origin + step")
      ->delimiter(',')
      ->expected(2);
  build
      ->add_option("--grid", options->grid,
                   "cell size DLAT,DLON: one tile per cell holding an AP, "
                   "cells aligned on multiples of it from 0,0")
      ->delimiter(',')
      ->expected(2);
  build->add_option("--out-dir", options->out_dir,
                    "directory of the grid's tiles, named LAT_LON.tile");
  // CLI11 takes an empty string from a check as acceptance and other text as the error. The limit
  // counts bytes, so a UTF-8 letter such as ä counts twice.
  build->add_option("--copyright", options->copyright, "copyright text")
      ->check([](const std::string& text) {
        return text.size() <= 9999 ? "" : "at most 9999 bytes";
      });
  build->add_option("--created", options->created,
                    "creation time: now (default), ms since 1970, or a UTC "
                    "date YYYY-MM-DD[THH:MM:SS]; now is SOURCE_DATE_EPOCH "
                    "where it is set");
  build->add_option("--max-age", options->max_age_hour, "maximum age, hours")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  build
      ->add_option("--format-version", options->format_version,
                   "version of the tile format")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  // The bounds are unsigned literals because the upper one, the largest uint32_t, does not fit a
  // 32-bit int.
  build
      ->add_option("--content-version", options->content_version,
                   "version of the tile's content")
      ->check(CLI::Range(1u, 4294967295u))
      ->capture_default_str();
  build
      ->add_option("--level-of-detail", options->level_of_detail,
                   "level of detail")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  build
      ->add_option("--distance-bytes", options->distance_bytes,
                   "bytes of each north and east code")
      ->check(CLI::Range(1, 4))
      ->capture_default_str();
  // No default is captured for the help: the stored 0 stands for an automatic choice and is itself
  // outside the range, so a user cannot type it.
  build
      ->add_option("--distance-unit", options->distance_unit,
                   "metres per code unit (default: 1, or the smallest "
                   "that spans the tile)")
      ->check(CLI::Range(1, 255));
  // This range is just the outer bound. The true minimum depends on --distance-bytes, which may
  // come later on the command line, so CheckUsage tests it after parsing.
  build
      ->add_option("--record-size", options->record_size,
                   "bytes per AP record (default: codes, AP error code "
                   "and HEPE/reliability code)")
      ->check(CLI::Range(3, 65535));
  build->add_flag("--strict", options->strict,
                  "fail on rows that do not parse, repeated MACs and APs "
                  "outside their tile instead of skipping them");
  build->callback(
      [options, &exit_status] { exit_status = RunBuild(*options); });
}

}  // namespace cli
}  // namespace telvar
