// The grid of tiles over a region: cells aligned on whole multiples of the
// step from 0,0, each named by its origin.

#ifndef TOOLS_CLI_TILE_GRID_H_
#define TOOLS_CLI_TILE_GRID_H_

#include <cstdint>
#include <string>

namespace telvar {
namespace cli {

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

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_TILE_GRID_H_
