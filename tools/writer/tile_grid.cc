/*
 * Divides a list of APs into the cells of a latitude/longitude grid and builds one stored tile per
 * occupied cell. Grid arithmetic runs on whole decimal units, so the cell test, the tile origin
 * and the file name all come from the same number. PlanGrid groups the APs by cell, gives each
 * cell a frame and a distance unit, and records which APs have codes there; WritePlannedTile then
 * feeds one planned run to a StoredTileWriter. The plan refers to APs by index, so the same
 * unchanged list must be passed to both steps. Failures travel back as text, with an empty string
 * for success.
 */
#include "tools/writer/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/writer/decimal_degrees.h"
#include "tools/writer/stored_tile_writer.h"

namespace telvar {
namespace writer {

namespace {

std::string Meters(double meters) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f m", meters);
  return text;
}

// The index i with origin(i) <= value < origin(i + 1). The floor of the
// quotient is only a first guess, off by one where rounding of either side
// crosses a boundary; the exact origins settle it.
template <typename Origin>
int64_t IndexOf(double value, double step, Origin origin) {
  // For example, 0.3 / 0.1 gives 2.9999999999999996, so the guess is 2; origin(3) is 0.3, which is
  // not above the value, and the second loop moves on to 3. Floor rather than truncation puts
  // -0.005 with step 0.01 in cell -1, not 0.
  int64_t index = static_cast<int64_t>(std::floor(value / step));
  while (value < origin(index)) --index;
  while (value >= origin(index + 1)) ++index;
  return index;
}

}  // namespace

std::string CheckGridSteps(double step_lat_deg, double step_lon_deg) {
  // Negated comparisons so that NaN fails them too.
  if (!(step_lat_deg >= kMinGridStepDeg &&
        step_lat_deg <= kMaxGridStepLatDeg) ||
      !(step_lon_deg >= kMinGridStepDeg &&
        step_lon_deg <= kMaxGridStepLonDeg)) {
    // The bounds are spelled out by hand here, so this text has to change together with the
    // constants.
    return "steps must be from 0.000001 degrees up to 180 (latitude) and "
           "360 (longitude)";
  }
  return "";
}

// Both steps share the larger decimal count, so 0.01 with 0.00125 becomes 1000 and 125 units of
// 10^-5. The initializers depend on member declaration order: decimals first, then units, then
// degrees. The degrees are derived back from the units so that they agree with the cell origins.
TileGrid::TileGrid(double step_lat_deg, double step_lon_deg)
    : decimals_(std::max(DecimalsOf(step_lat_deg), DecimalsOf(step_lon_deg))),
      step_lat_units_(DegreeUnits(step_lat_deg, decimals_)),
      step_lon_units_(DegreeUnits(step_lon_deg, decimals_)),
      step_lat_deg_(DegreesOfUnits(step_lat_units_, decimals_)),
      step_lon_deg_(DegreesOfUnits(step_lon_units_, decimals_)) {}

int64_t TileGrid::RowOf(double lat_deg) const {
  return IndexOf(lat_deg, step_lat_deg_,
                 [this](int64_t row) { return CellLatitude(row); });
}

int64_t TileGrid::ColumnOf(double lon_deg) const {
  return IndexOf(lon_deg, step_lon_deg_,
                 [this](int64_t column) { return CellLongitude(column); });
}

// The multiplication is done in integers, so no rounding error builds up with distance from 0: row
// 4504 of 100 units at four decimals is 450400, or 45.04 degrees.
double TileGrid::CellLatitude(int64_t row) const {
  return DegreesOfUnits(row * step_lat_units_, decimals_);
}

double TileGrid::CellLongitude(int64_t column) const {
  return DegreesOfUnits(column * step_lon_units_, decimals_);
}

std::string TileGrid::TileFileName(int64_t row, int64_t column) const {
  char name[96];
  // The widths count sign, point and integer digits besides the decimals: 4 for latitude (two
  // digits) and 5 for longitude (three). With four decimals that makes 8 and 9 characters.
  std::snprintf(name, sizeof(name), "%+0*.*f_%+0*.*f.tile", decimals_ + 4,
                decimals_, CellLatitude(row), decimals_ + 5, decimals_,
                CellLongitude(column));
  return name;
}

std::vector<GridCell> GroupByCell(const TileGrid& grid,
                                  const std::vector<common::ListedAp>& aps,
                                  std::vector<uint32_t>* order) {
  struct CellOfAp {
    int64_t row;
    int64_t column;
    uint32_t index;
    bool operator<(const CellOfAp& other) const {
      if (row != other.row) return row < other.row;
      if (column != other.column) return column < other.column;
      // The list index breaks ties because std::sort is not stable; without it the APs of a cell
      // could lose their list order.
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
  // Sorting has made each cell contiguous, so comparing with the last cell is enough. APs 0, 1, 2
  // in cells A, B, A, with A sorting first, give the order 0, 2, 1 and the runs [0, 2) for A and
  // [2, 3) for B.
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

std::string ChooseDistanceUnit(int wanted, TileFrame* frame) {
  const int needed = SmallestDistanceUnit(*frame);
  const double extent =
      std::max(NorthExtentMeters(*frame), EastExtentMeters(*frame));
  const std::string bytes =
      std::to_string(frame->num_bytes_for_distance) + "-byte";
  // This must come before the comparison with the wanted unit: a needed value of 0 means that no
  // unit fits, and no positive wanted unit would be below it.
  if (needed == 0) {
    return "the tile spans " + Meters(extent) + ", beyond " + bytes +
           " codes in units of up to 255 m; use more --distance-bytes";
  }
  if (wanted == 0) {
    frame->distance_unit_in_meters = needed;
    return "";
  }
  if (wanted < needed) {
    return "the tile spans " + Meters(extent) + "; " + bytes +
           " codes need a --distance-unit of at least " +
           std::to_string(needed) + " m";
  }
  frame->distance_unit_in_meters = wanted;
  return "";
}

// Expects an empty plan, since it appends to it. After an error the plan may hold the cells
// handled so far and must not be used.
std::string PlanGrid(const TileGrid& grid,
                     const std::vector<common::ListedAp>& aps, int num_bytes,
                     int distance_unit, TilePlan* plan) {
  std::vector<uint32_t> by_cell;
  const std::vector<GridCell> cells = GroupByCell(grid, aps, &by_cell);
  if (cells.size() > kMaxGridTiles) {
    return "the grid would make " + std::to_string(cells.size()) +
           " tiles, more than the " + std::to_string(kMaxGridTiles) +
           " one run makes; choose larger steps";
  }
  plan->order.reserve(aps.size());
  std::vector<uint32_t> outside_lines;
  for (const GridCell& cell : cells) {
    PlannedTile tile;
    tile.frame = CellFrame(grid, cell, num_bytes);
    tile.name = grid.TileFileName(cell.row, cell.column);
    // The unit has to be settled before the APs are encoded, because their codes count in it.
    std::string error = ChooseDistanceUnit(distance_unit, &tile.frame);
    if (!error.empty()) return tile.name + ": " + error;
    // Runs index the plan's order, not by_cell, and the two drift apart once an AP is left out: if
    // the first cell has two APs and loses one, the next starts at 1 here but at 2 in by_cell.
    tile.first = plan->order.size();
    for (size_t k = cell.first; k < cell.end; ++k) {
      const common::ListedAp& ap = aps[by_cell[k]];
      // By construction the AP lies in its cell; a code that still does
      // not fit is reported like an AP outside its tile.
      uint32_t north;
      uint32_t east;
      if (EncodeOffsets(tile.frame, ap.lat_deg, ap.lon_deg, &north, &east)) {
        plan->order.push_back(by_cell[k]);
      } else {
        outside_lines.push_back(ap.line);
      }
    }
    tile.end = plan->order.size();
    // A cell whose APs were all left out yields no tile.
    if (tile.end > tile.first) plan->tiles.push_back(tile);
  }
  // Cells were visited in grid order, so the lines are sorted to report them in list order.
  std::sort(outside_lines.begin(), outside_lines.end());
  for (uint32_t line : outside_lines) {
    plan->outside.Add(line, "outside its tile");
  }
  return "";
}

std::string WritePlannedTile(const std::vector<common::ListedAp>& aps,
                             const TilePlan& plan, const PlannedTile& tile,
                             bool with_hepe_reliability,
                             StoredTileWriter* tile_writer,
                             std::vector<unsigned char>* stored) {
  SetFrame(tile.frame, &tile_writer->header());
  for (size_t k = tile.first; k < tile.end; ++k) {
    // The plan holds only APs that have codes in their tile.
    AddAp(tile.frame, aps[plan.order[k]], with_hepe_reliability, tile_writer);
  }
  return tile_writer->write(stored);
}

std::string BuildGridTiles(const std::vector<common::ListedAp>& aps,
                           const GridTileOptions& options,
                           std::vector<GridTile>* tiles) {
  constexpr int kDistanceBytes = 2;
  const TileGrid grid(options.step_deg, options.step_deg);
  TilePlan plan;
  std::string error = PlanGrid(grid, aps, kDistanceBytes, 0, &plan);
  if (!error.empty()) return error;
  // PlanGrid merely records such APs; here one is enough to fail, before any tile has been
  // appended.
  if (plan.outside.count != 0) {
    return "an AP has no codes in its tile: " + plan.outside.Describe();
  }
  for (const PlannedTile& planned : plan.tiles) {
    StoredTileWriter tile_writer;
    tile_writer.setCopyright(options.copyright);
    StoredTileHeader& header = tile_writer.header();
    header.time_of_file_creation_msec = options.creation_msec;
    header.max_age_hour = options.max_age_hour;
    // Left at 0, the writer would choose 5-byte records (2 × 2 + 1) for a tile where no AP carries
    // a HEPE/reliability code; setting the size keeps it equal across tiles.
    header.size_per_AP_record =
        static_cast<uint16_t>(ApRecordSize(kDistanceBytes, true));
    GridTile tile;
    tile.name = planned.name;
    tile.lat_deg = planned.frame.latitude_deg;
    tile.lon_deg = planned.frame.longitude_deg;
    error =
        WritePlannedTile(aps, plan, planned, true, &tile_writer, &tile.stored);
    // Tiles finished before the failing one stay in the caller's vector.
    if (!error.empty()) return tile.name + ": " + error;
    tiles->push_back(std::move(tile));
  }
  return "";
}

}  // namespace writer
}  // namespace telvar
