#include "tools/writer/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/writer/stored_tile_writer.h"

namespace telvar {
namespace common {

namespace {

constexpr int kMinDecimals = 4;
constexpr int kMaxDecimals = 9;

// The fewest decimals (kMinDecimals to kMaxDecimals) that write `step`
// without loss to a relative 1e-9.
int DecimalsOf(double step) {
  double scale = std::pow(10.0, kMinDecimals);
  for (int decimals = kMinDecimals; decimals < kMaxDecimals; ++decimals) {
    const double scaled = step * scale;
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) {
      return decimals;
    }
    scale *= 10.0;
  }
  return kMaxDecimals;
}

// index × step rounded to `decimals`: the double nearest to the name's
// number, as strtod would read it, since both the whole number of
// 10^-decimals and the power of ten are exact and the division rounds once.
double RoundedMultiple(int64_t index, double step, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(static_cast<double>(index) * step * scale) / scale;
}

// The index i with origin(i) <= value < origin(i + 1). The floor of the
// quotient is off by one where rounding of either side crosses a boundary.
template <typename Origin>
int64_t IndexOf(double value, double step, Origin origin) {
  int64_t index = static_cast<int64_t>(std::floor(value / step));
  while (value < origin(index)) --index;
  while (value >= origin(index + 1)) ++index;
  return index;
}

}  // namespace

TileGrid::TileGrid(double step_lat_deg, double step_lon_deg)
    : step_lat_deg_(step_lat_deg),
      step_lon_deg_(step_lon_deg),
      decimals_(std::max(DecimalsOf(step_lat_deg), DecimalsOf(step_lon_deg))) {}

int64_t TileGrid::RowOf(double lat_deg) const {
  return IndexOf(lat_deg, step_lat_deg_,
                 [this](int64_t row) { return CellLatitude(row); });
}

int64_t TileGrid::ColumnOf(double lon_deg) const {
  return IndexOf(lon_deg, step_lon_deg_,
                 [this](int64_t column) { return CellLongitude(column); });
}

double TileGrid::CellLatitude(int64_t row) const {
  return RoundedMultiple(row, step_lat_deg_, decimals_);
}

double TileGrid::CellLongitude(int64_t column) const {
  return RoundedMultiple(column, step_lon_deg_, decimals_);
}

std::string TileGrid::TileFileName(int64_t row, int64_t column) const {
  char name[96];
  std::snprintf(name, sizeof(name), "%+0*.*f_%+0*.*f.tile", decimals_ + 4,
                decimals_, CellLatitude(row), decimals_ + 5, decimals_,
                CellLongitude(column));
  return name;
}

std::vector<GridCell> GroupByCell(const TileGrid& grid,
                                  const std::vector<ListedAp>& aps,
                                  std::vector<uint32_t>* order) {
  struct CellOfAp {
    int64_t row;
    int64_t column;
    uint32_t index;
    bool operator<(const CellOfAp& other) const {
      if (row != other.row) return row < other.row;
      if (column != other.column) return column < other.column;
      return index < other.index;
    }
  };
  std::vector<CellOfAp> placed;
  placed.reserve(aps.size());
  for (size_t i = 0; i < aps.size(); ++i) {
    placed.push_back(CellOfAp{grid.RowOf(aps[i].lat_deg),
                              grid.ColumnOf(aps[i].lon_deg),
                              static_cast<uint32_t>(i)});
  }
  std::sort(placed.begin(), placed.end());
  order->clear();
  order->reserve(placed.size());
  std::vector<GridCell> cells;
  for (const CellOfAp& ap : placed) {
    if (cells.empty() || cells.back().row != ap.row ||
        cells.back().column != ap.column) {
      cells.push_back(
          GridCell{ap.row, ap.column, order->size(), order->size()});
    }
    order->push_back(ap.index);
    cells.back().end = order->size();
  }
  return cells;
}

TileFrame CellFrame(const TileGrid& grid, const GridCell& cell, int num_bytes) {
  TileFrame frame;
  frame.latitude_deg = grid.CellLatitude(cell.row);
  frame.longitude_deg = grid.CellLongitude(cell.column);
  frame.step_in_latitude_deg = grid.step_lat_deg();
  frame.step_in_longitude_deg = grid.step_lon_deg();
  frame.num_bytes_for_distance = num_bytes;
  return frame;
}

std::string BuildGridTiles(const std::vector<ListedAp>& aps,
                           const GridTileOptions& options,
                           std::vector<GridTile>* tiles) {
  constexpr int kDistanceBytes = 2;
  const TileGrid grid(options.step_deg, options.step_deg);
  std::vector<uint32_t> order;
  for (const GridCell& cell : GroupByCell(grid, aps, &order)) {
    GridTile tile;
    tile.name = grid.TileFileName(cell.row, cell.column);
    TileFrame frame = CellFrame(grid, cell, kDistanceBytes);
    frame.distance_unit_in_meters = SmallestDistanceUnit(frame);
    if (frame.distance_unit_in_meters == 0) {
      return tile.name + ": no distance unit spans the tile";
    }
    writer::StoredTileWriter writer;
    writer.setCopyright(options.copyright);
    writer::StoredTileHeader& header = writer.header();
    SetFrame(frame, &header);
    header.time_of_file_creation_msec = options.creation_msec;
    header.max_age_hour = options.max_age_hour;
    header.size_per_AP_record =
        static_cast<uint16_t>(ApRecordSize(kDistanceBytes, true));
    for (size_t k = cell.first; k < cell.end; ++k) {
      if (!AddAp(frame, aps[order[k]], true, &writer)) {
        return tile.name + ": AP " + MacText(aps[order[k]].mac) +
               " has no codes in its tile";
      }
    }
    tile.lat_deg = frame.latitude_deg;
    tile.lon_deg = frame.longitude_deg;
    const std::string error = writer.write(&tile.stored);
    if (!error.empty()) return tile.name + ": " + error;
    tiles->push_back(std::move(tile));
  }
  return "";
}

}  // namespace common
}  // namespace telvar
