#include "tools/positioning/tile_grid_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "tools/writer/stored_tile_writer.h"

namespace telvar {
namespace positioning {
namespace {

// Inverse of the uncertainty curve 10 × (1.1^k − 1) metres.
double CurveIndex(double meters) {
  return std::log1p(std::max(0.0, meters) / 10.0) / std::log(1.1);
}

// The grid index of the cell holding `deg`; the product of index and step
// never lies above `deg`, so no AP falls south or west of its tile's origin.
long CellIndex(double deg, double step) {
  long index = std::lround(std::floor(deg / step));
  while (index * step > deg) --index;
  return index;
}

}  // namespace

uint8_t MarToErrorCode(double mar_m) {
  return static_cast<uint8_t>(
      std::clamp(std::lround(CurveIndex(mar_m)), 0L, 127L));
}

uint8_t HepeReliabilityCode(double hepe_m, int reliability) {
  const long k = std::clamp(std::lround(CurveIndex(hepe_m) / 5.0), 0L, 15L);
  return static_cast<uint8_t>(k << 4 | std::clamp(reliability, 0, 15));
}

std::string BuildGridTiles(const std::vector<ApRecord>& aps,
                           const GridTileOptions& options,
                           std::vector<GridTile>* tiles) {
  std::map<std::pair<long, long>, std::vector<const ApRecord*>> cells;
  for (const ApRecord& ap : aps) {
    cells[{CellIndex(ap.lat_deg, options.step_deg),
           CellIndex(ap.lon_deg, options.step_deg)}]
        .push_back(&ap);
  }
  for (const auto& [cell, members] : cells) {
    writer::StoredTileWriter writer;
    writer.setCopyright(options.copyright);
    writer::StoredTileHeader& header = writer.header();
    header.latitude_deg = cell.first * options.step_deg;
    header.longitude_deg = cell.second * options.step_deg;
    header.step_in_latitude_deg = options.step_deg;
    header.step_in_longitude_deg = options.step_deg;
    header.time_of_file_creation_msec = options.creation_msec;
    header.max_age_hour = options.max_age_hour;
    // Metre codes in two bytes reach 65 km, more than any tile is wide.
    header.num_bytes_for_distance = 2;
    header.distance_unit_in_meters = 1;
    for (const ApRecord* ap : members) {
      writer.addApAtPosition(ap->mac, ap->lat_deg, ap->lon_deg,
                             MarToErrorCode(ap->mar_m),
                             HepeReliabilityCode(ap->hepe_m, ap->reliability));
    }
    GridTile tile;
    tile.lat_deg = header.latitude_deg;
    tile.lon_deg = header.longitude_deg;
    char name[64];
    std::snprintf(name, sizeof(name), "%.4f_%.4f.tile", tile.lat_deg,
                  tile.lon_deg);
    tile.name = name;
    const std::string error = writer.write(&tile.stored);
    if (!error.empty()) return tile.name + ": " + error;
    tiles->push_back(std::move(tile));
  }
  return "";
}

}  // namespace positioning
}  // namespace telvar
