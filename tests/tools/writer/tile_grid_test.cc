#include "tools/writer/tile_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using telvar::writer::CellFrame;
using telvar::writer::GridCell;
using telvar::writer::TileContains;
using telvar::writer::TileGrid;

// The cell of a position holds it: origin included, next origin excluded.
void ExpectInItsCell(const TileGrid& grid, double lat, double lon) {
  const int64_t row = grid.RowOf(lat);
  const int64_t column = grid.ColumnOf(lon);
  EXPECT_LE(grid.CellLatitude(row), lat) << lat;
  EXPECT_LT(lat, grid.CellLatitude(row + 1)) << lat;
  EXPECT_LE(grid.CellLongitude(column), lon) << lon;
  EXPECT_LT(lon, grid.CellLongitude(column + 1)) << lon;
}

TEST(TileGrid, PositionsOnCellEdgesBelongToTheCellTheyStart) {
  const TileGrid grid(0.01, 0.01);
  // 45.04 / 0.01 is 4503.999... in doubles; the cell is still 4504.
  EXPECT_EQ(grid.RowOf(45.04), 4504);
  EXPECT_EQ(grid.ColumnOf(7.64), 764);
  EXPECT_EQ(grid.RowOf(std::nextafter(45.04, 0.0)), 4503);
  EXPECT_EQ(grid.RowOf(0.0), 0);
  EXPECT_EQ(grid.RowOf(-0.0001), -1);
  EXPECT_EQ(grid.RowOf(-0.01), -1);
  EXPECT_EQ(grid.ColumnOf(-180.0), -18000);
  for (int k = -9000; k <= 9000; k += 7) {
    const double edge = k / 100.0;
    ExpectInItsCell(grid, edge, edge / 2.0);
    ExpectInItsCell(grid, std::nextafter(edge, -100.0), edge);
  }
}

TEST(TileGrid, OddStepsStillPutEachPositionInOneCell) {
  const TileGrid grid(0.003, 1.0 / 3.0);
  for (int i = -2000; i < 2000; ++i) {
    const double value = i * 0.00137;
    ExpectInItsCell(grid, value, value);
    ExpectInItsCell(grid, grid.CellLatitude(i), grid.CellLongitude(i));
  }
}

// A cell's frame holds the positions the grid puts in the cell and no
// others: its far edge is the next cell's origin, on every target.
TEST(TileGrid, CellFramesHoldTheirCellsPositions) {
  for (double step : {0.01, 0.0025, 0.003}) {
    SCOPED_TRACE(step);
    const TileGrid grid(step, step);
    for (int k = -3000; k <= 3000; k += 11) {
      const double edge = grid.CellLatitude(k);
      for (double lat : {edge, std::nextafter(edge, -100.0)}) {
        const GridCell cell{grid.RowOf(lat), grid.ColumnOf(lat), 0, 0};
        const GridCell north{cell.row + 1, cell.column, 0, 0};
        const GridCell east{cell.row, cell.column + 1, 0, 0};
        EXPECT_TRUE(TileContains(CellFrame(grid, cell, 2), lat, lat)) << lat;
        EXPECT_FALSE(TileContains(CellFrame(grid, north, 2), lat, lat)) << lat;
        EXPECT_FALSE(TileContains(CellFrame(grid, east, 2), lat, lat)) << lat;
      }
    }
  }
}

TEST(TileGrid, FileNamesGiveTheCellOrigin) {
  const TileGrid town(0.01, 0.01);
  EXPECT_EQ(town.TileFileName(town.RowOf(45.0423), town.ColumnOf(7.6401)),
            "+45.0400_+007.6400.tile");
  EXPECT_EQ(town.CellLatitude(4504), 45.04);
  EXPECT_EQ(town.TileFileName(town.RowOf(-33.9249), town.ColumnOf(-18.4241)),
            "-33.9300_-018.4300.tile");
  EXPECT_EQ(town.TileFileName(0, 0), "+00.0000_+000.0000.tile");
  // A finer step gets the decimals it needs.
  const TileGrid fine(0.00025, 0.0005);
  EXPECT_EQ(fine.TileFileName(fine.RowOf(45.04013), fine.ColumnOf(7.64)),
            "+45.04000_+007.64000.tile");
}

}  // namespace

// A list spread over more cells than one plan makes is refused before any
// tile is planned, naming the bound.
TEST(PlanGrid, RefusesMoreTilesThanOnePlanMakes) {
  using telvar::common::ListedAp;
  const TileGrid grid(0.001, 0.001);
  std::vector<ListedAp> aps(telvar::writer::kMaxGridTiles + 1);
  for (size_t i = 0; i < aps.size(); ++i) {
    // Cell centres, one AP in each cell of a 1001-column band.
    aps[i].lat_deg = (static_cast<double>(i / 1001) + 0.5) * 0.001;
    aps[i].lon_deg = (static_cast<double>(i % 1001) + 0.5) * 0.001;
    aps[i].mar_m = 20.0;
  }
  telvar::writer::TilePlan plan;
  const std::string error = PlanGrid(grid, aps, 2, 0, &plan);
  EXPECT_NE(error.find("1000001 tiles"), std::string::npos) << error;
  EXPECT_NE(error.find("1000000"), std::string::npos) << error;
  EXPECT_TRUE(plan.tiles.empty());
  EXPECT_TRUE(plan.order.empty());

  aps.resize(3);
  EXPECT_EQ(PlanGrid(grid, aps, 2, 0, &plan), "");
  EXPECT_EQ(plan.tiles.size(), 3u);
}
