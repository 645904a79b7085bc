// telvar-tile geojson: tiles and their APs as an RFC 7946 FeatureCollection,
// for a browser map or a GIS tool.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/tile_aps.h"
#include "tools/common/file_io.h"
#include "tools/common/geo_point.h"
#include "tools/common/mac_text.h"
#include "tools/common/map_geojson.h"
#include "tools/common/output_file.h"
#include "tools/common/result_text.h"
#include "tools/common/utc_time.h"
#include "tools/writer/stored_tile_writer.h"

namespace telvar {
namespace cli {
namespace {

using common::GeoJsonFeature;
using common::Json;

// Whole seconds: a map shows no milliseconds.
std::string UtcText(int64_t msec) {
  // Integer division drops the fraction: 1999 ms gives second 1.
  return common::UtcTextFromSeconds(msec / 1000);
}

// The tile as a rectangle with its header members as properties. It dereferences `contents.tile`,
// so the caller must have ruled out null first.
Json TileFeature(const TileContents& contents) {
  const TileFile& t = *contents.tile;
  common::GeoBox box;
  box.west = t.longitude_deg;
  box.south = t.latitude_deg;
  // The header stores the south-west corner and the steps, so the far edges are sums: longitude
  // 13.0 with a step of 0.5 gives an east edge of 13.5.
  box.east = box.west + t.step_in_longitude_deg;
  box.north = box.south + t.step_in_latitude_deg;
  Json properties = {
      {"file", BaseName(contents.path)},
      {"formatVersion", t.formatVersion},
      {"latitude_deg", t.latitude_deg},
      {"longitude_deg", t.longitude_deg},
      {"step_in_latitude_deg", t.step_in_latitude_deg},
      {"step_in_longitude_deg", t.step_in_longitude_deg},
      {"time_of_file_creation_msec", t.time_of_file_creation_msec},
      {"created", UtcText(t.time_of_file_creation_msec)},
      {"contentVersion", t.contentVersion},
      {"max_age_hour", t.max_age_hour},
      {"level_of_detail", t.level_of_detail},
      {"num_access_points", t.num_access_points},
      {"num_bytes_for_distance", t.num_bytes_for_distance},
      {"distance_unit_in_meters", t.distance_unit_in_meters},
  };
  // The key is left out when the header does not hold the member, so a reader can tell an absent
  // size from a stored number.
  if (t.size_per_AP_recordPresent) {
    properties["size_per_AP_record"] = t.size_per_AP_record;
  }
  return GeoJsonFeature(common::GeoJsonRectangle(box), properties);
}

// One point per AP. All tiles share a single collection, so each AP carries its tile's file name
// to show where it came from.
Json ApFeature(const TileAp& ap, const std::string& tile) {
  return GeoJsonFeature(common::GeoJsonPoint(ap.position),
                        {{"mac", common::MacText(ap.mac)},
                         {"mar_m", ap.mar_m},
                         {"hepe_m", ap.hepe_m},
                         {"reliability", ap.reliability},
                         {"tile", tile}});
}

// Merges all tiles into one collection and writes it only if every tile was read without a
// failure; a partial map is never written.
int RunGeojson(const std::vector<std::string>& paths,
               const std::string& output) {
  // Tested before any tile is read, so a mistyped output path ends the command while the tiles are
  // still untouched.
  const std::string overwritten = common::InputOverwrittenBy(output, paths);
  if (!overwritten.empty()) {
    return common::ReportError(output,
                               "output would replace the tile " + overwritten);
  }
  int status = 0;
  common::GeoJsonCollection collection;
  for (const std::string& path : paths) {
    TileContents contents;
    // The OR keeps an earlier failure when a later tile succeeds, and the loop goes on so that the
    // remaining tiles are read too.
    status |= ReadTileContents(path, &contents);
    // Without a tile there is no header to draw. A tile that is there despite a nonzero status is
    // still added, but the status test after the loop then withholds the whole output.
    if (contents.tile == nullptr) continue;
    collection.Add(TileFeature(contents));
    const std::string tile = BaseName(path);
    for (const TileAp& ap : contents.aps) collection.Add(ApFeature(ap, tile));
  }
  const std::string text = collection.Finish();
  // This must come before WriteOutput: returning here leaves an existing output file as it was.
  if (status != 0) return status;
  const std::string error = common::WriteOutput(output, text);
  return error.empty() ? 0 : common::ReportError(output, error);
}

}  // namespace

void AddGeojsonCommand(CLI::App* geojson, int& exit_status) {
  // Shared ownership lets the paths and the output name outlive this function; the callback reads
  // them once the parse has filled them.
  auto paths = std::make_shared<std::vector<std::string>>();
  auto output = std::make_shared<std::string>();
  geojson->add_option("TILE", *paths, "stored tile files")->required();
  geojson->add_option("-o,--output", *output, "GeoJSON file ('-' for stdout)")
      ->required();
  geojson->callback([paths, output, &exit_status] {
    exit_status = RunGeojson(*paths, *output);
  });
}

}  // namespace cli
}  // namespace telvar
