// telvar-tile geojson: tiles and their APs as an RFC 7946 FeatureCollection,
// for a browser map or a GIS tool.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/result_text.h"
#include "tools/cli/tile_aps.h"
#include "tools/common/file_io.h"
#include "tools/common/mac_text.h"
#include "tools/common/utc_time.h"
#include "tools/writer/stored_tile_writer.h"

namespace telvar {
namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// Whole seconds: a map shows no milliseconds.
std::string UtcText(int64_t msec) {
  return common::UtcTextFromSeconds(msec / 1000);
}

Json Position(double lon_deg, double lat_deg) {
  return Json::array({lon_deg, lat_deg});
}

// The tile rectangle, its ring counter-clockwise from the origin (east,
// north, west, back south) and closed, as RFC 7946 asks of exterior rings.
Json TileFeature(const TileContents& contents) {
  const TileFile& t = *contents.tile;
  const double west = t.longitude_deg;
  const double south = t.latitude_deg;
  const double east = west + t.step_in_longitude_deg;
  const double north = south + t.step_in_latitude_deg;
  Json ring = Json::array({Position(west, south), Position(east, south),
                           Position(east, north), Position(west, north),
                           Position(west, south)});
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
  if (t.size_per_AP_recordPresent) {
    properties["size_per_AP_record"] = t.size_per_AP_record;
  }
  return Json{
      {"type", "Feature"},
      {"geometry", {{"type", "Polygon"}, {"coordinates", Json::array({ring})}}},
      {"properties", properties}};
}

Json ApFeature(const TileAp& ap, const std::string& tile) {
  return Json{
      {"type", "Feature"},
      {"geometry",
       {{"type", "Point"}, {"coordinates", Position(ap.lon_deg, ap.lat_deg)}}},
      {"properties",
       {{"mac", common::MacText(ap.mac)},
        {"mar_m", ap.mar_m},
        {"hepe_m", ap.hepe_m},
        {"reliability", ap.reliability},
        {"tile", tile}}}};
}

// One feature a line: the file stays readable and grows with the APs only.
void AppendFeature(const Json& feature, bool* first, std::string* text) {
  *text += *first ? "\n" : ",\n";
  *first = false;
  *text += feature.dump();
}

int RunGeojson(const std::vector<std::string>& paths,
               const std::string& output) {
  int status = 0;
  std::string text = "{\"type\": \"FeatureCollection\", \"features\": [";
  bool first = true;
  for (const std::string& path : paths) {
    TileContents contents;
    status |= ReadTileContents(path, &contents);
    if (contents.tile == nullptr) continue;
    AppendFeature(TileFeature(contents), &first, &text);
    const std::string tile = BaseName(path);
    for (const TileAp& ap : contents.aps) {
      AppendFeature(ApFeature(ap, tile), &first, &text);
    }
  }
  text += "\n]}\n";
  if (status != 0) return status;
  const std::string error = common::WriteOutput(output, text);
  return error.empty() ? 0 : ReportError(output, error);
}

}  // namespace

void AddGeojsonCommand(CLI::App& app, int& exit_status) {
  auto paths = std::make_shared<std::vector<std::string>>();
  auto output = std::make_shared<std::string>();
  CLI::App* geojson = app.add_subcommand(
      "geojson", "Write tiles as GeoJSON: a polygon per tile, a point per AP");
  geojson->add_option("TILE", *paths, "stored tile files")->required();
  geojson->add_option("-o,--output", *output, "GeoJSON file ('-' for stdout)")
      ->required();
  geojson->callback([paths, output, &exit_status] {
    exit_status = RunGeojson(*paths, *output);
  });
}

}  // namespace cli
}  // namespace telvar
