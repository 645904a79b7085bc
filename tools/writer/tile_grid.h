// The grid of tiles over a region: cells aligned on whole multiples of the
// step from 0,0, each named by its origin. Steps and origins are whole
// numbers of 10^-decimals (see decimal_degrees.h), so that every target
// puts a position in the same cell.

#ifndef TOOLS_WRITER_TILE_GRID_H_
#define TOOLS_WRITER_TILE_GRID_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/ap_list.h"
#include "tools/writer/ap_encoding.h"

namespace telvar {
namespace writer {

// The steps a grid may take, in degrees. The smallest keeps cell origins
// distinct at the nine decimals of the file names and every cell index far
// inside int64_t; the largest is the whole range of the coordinate.
constexpr double kMinGridStepDeg = 1e-6;
constexpr double kMaxGridStepLatDeg = 180.0;
constexpr double kMaxGridStepLonDeg = 360.0;
// The most tiles one grid plan makes: far beyond any region a list covers,
// and a bound on the files one run writes into a directory.
constexpr size_t kMaxGridTiles = 1000000;

// Empty when both steps are within the bounds above, else why not, with
// the bounds named. Checked before a TileGrid is made from them.
std::string CheckGridSteps(double step_lat_deg, double step_lon_deg);

// A grid with steps in degrees. Cell (row, column) spans latitudes from
// CellLatitude(row) (included) to CellLatitude(row + 1) (excluded), and
// likewise in longitude, so that every position lies in exactly one cell.
class TileGrid {
 public:
  // REQUIRES: CheckGridSteps accepts both steps. A step with more than
  // nine decimals is taken to nine.
  TileGrid(double step_lat_deg, double step_lon_deg);

  double step_lat_deg() const { return step_lat_deg_; }
  double step_lon_deg() const { return step_lon_deg_; }

  // The cell holding a position.
  int64_t RowOf(double lat_deg) const;
  int64_t ColumnOf(double lon_deg) const;

  // Cell origins: the whole multiple of the step in units of the file
  // names' last decimal, as the double that the name reads as.
  double CellLatitude(int64_t row) const;
  double CellLongitude(int64_t column) const;

  // "+45.0400_+007.6400.tile": signed, zero-padded, with four decimals or
  // as many as the steps need (up to nine).
  std::string TileFileName(int64_t row, int64_t column) const;

 private:
  int decimals_;
  int64_t step_lat_units_;  // of 10^-decimals_ degrees
  int64_t step_lon_units_;
  double step_lat_deg_;
  double step_lon_deg_;
};

// The APs of one cell: a run of the order GroupByCell gives.
struct GridCell {
  int64_t row = 0;
  int64_t column = 0;
  size_t first = 0;  // into the order
  size_t end = 0;
};

// The cells that hold an AP, by row and then column, and in `*order` the
// indexes of `aps` cell by cell, each cell's in list order.
std::vector<GridCell> GroupByCell(const TileGrid& grid,
                                  const std::vector<common::ListedAp>& aps,
                                  std::vector<uint32_t>* order);

// The frame of a cell with codes of `num_bytes` bytes; its distance unit is
// left for the caller to choose.
TileFrame CellFrame(const TileGrid& grid, const GridCell& cell, int num_bytes);

// Sets the frame's distance unit: `wanted` metres, or with 0 the smallest
// that spans the tile. Returns an empty string, or why no unit fits.
std::string ChooseDistanceUnit(int wanted, TileFrame* frame);

// One tile to make: its frame, its file name and its APs, a run of the
// plan's order.
struct PlannedTile {
  TileFrame frame;
  std::string name;
  size_t first = 0;
  size_t end = 0;
};

struct TilePlan {
  std::vector<uint32_t> order;  // indexes into the AP list, tile by tile
  std::vector<PlannedTile> tiles;
  // APs left out because they have no codes in their tile, by line.
  common::SkippedRows outside;
};

// One tile per grid cell that holds an AP that has codes in it, with codes
// of `num_bytes` bytes in units of `distance_unit` metres (0: the smallest
// that spans the tile). Returns an empty string, or the first cell for
// which no unit fits and why, or that the plan would exceed kMaxGridTiles.
std::string PlanGrid(const TileGrid& grid,
                     const std::vector<common::ListedAp>& aps, int num_bytes,
                     int distance_unit, TilePlan* plan);

// The stored tile of a planned tile: the header and the copyright of
// `tile_writer` (its frame set from the plan), the APs of the run, with
// their HEPE/reliability code when asked for. Returns an empty string, or
// why the writer refused the tile.
std::string WritePlannedTile(const std::vector<common::ListedAp>& aps,
                             const TilePlan& plan, const PlannedTile& tile,
                             bool with_hepe_reliability,
                             StoredTileWriter* tile_writer,
                             std::vector<unsigned char>* stored);

// What BuildGridTiles gives every tile.
struct GridTileOptions {
  double step_deg = 0.01;  // tile extent in latitude and longitude
  int64_t creation_msec = 0;
  uint16_t max_age_hour = 24 * 30;
  std::string copyright = "(c) synthetic tiles";
};

struct GridTile {
  std::string name;  // TileFileName of its cell
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  std::vector<unsigned char> stored;
};

// Stored tiles from an AP list, one per grid cell that holds an AP, made as
// `telvar-tile build --grid` makes them by default: two-byte codes in the
// smallest unit that spans the tile, records with the HEPE/reliability
// byte. Appends to `*tiles`; returns an empty string, or what stopped it.
std::string BuildGridTiles(const std::vector<common::ListedAp>& aps,
                           const GridTileOptions& options,
                           std::vector<GridTile>* tiles);

}  // namespace writer
}  // namespace telvar

#endif  // TOOLS_WRITER_TILE_GRID_H_
