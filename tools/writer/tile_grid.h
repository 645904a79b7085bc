// The grid of tiles over a region: cells aligned on whole multiples of the
// step from 0,0, each named by its origin.

#ifndef TOOLS_WRITER_TILE_GRID_H_
#define TOOLS_WRITER_TILE_GRID_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/ap_list.h"
#include "tools/writer/ap_encoding.h"

namespace telvar {
namespace common {

// A grid with steps in degrees. Cell (row, column) spans latitudes from
// CellLatitude(row) (included) to CellLatitude(row + 1) (excluded), and
// likewise in longitude, so that every position lies in exactly one cell.
class TileGrid {
 public:
  // REQUIRES: both steps positive and finite.
  TileGrid(double step_lat_deg, double step_lon_deg);

  double step_lat_deg() const { return step_lat_deg_; }
  double step_lon_deg() const { return step_lon_deg_; }

  // The cell holding a position.
  int64_t RowOf(double lat_deg) const;
  int64_t ColumnOf(double lon_deg) const;

  // Cell origins: the multiple of the step, rounded to the decimals of the
  // file names, so that a cell's origin reads as its name says.
  double CellLatitude(int64_t row) const;
  double CellLongitude(int64_t column) const;

  // "+45.0400_+007.6400.tile": signed, zero-padded, with four decimals or
  // as many as the steps need (up to nine).
  std::string TileFileName(int64_t row, int64_t column) const;

 private:
  double step_lat_deg_;
  double step_lon_deg_;
  int decimals_;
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
                                  const std::vector<ListedAp>& aps,
                                  std::vector<uint32_t>* order);

// The frame of a cell with codes of `num_bytes` bytes; its distance unit is
// left for the caller to choose.
TileFrame CellFrame(const TileGrid& grid, const GridCell& cell, int num_bytes);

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
std::string BuildGridTiles(const std::vector<ListedAp>& aps,
                           const GridTileOptions& options,
                           std::vector<GridTile>* tiles);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_WRITER_TILE_GRID_H_
