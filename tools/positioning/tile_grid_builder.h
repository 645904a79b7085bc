// BuildGridTiles: stored tiles from an AP list, one tile per grid cell that
// holds an AP, through the tile writer.
//
// The AP figures become the codes the tile layer decodes: MAR as the AP
// error code (10 × (1.1^code − 1) metres, 0 to 127), HEPE and reliability as
// the HEPE/reliability code (HEPE 10 × (1.1^(5k) − 1) metres in the high
// four bits, reliability in the low four), each the nearest code.

#ifndef TOOLS_POSITIONING_TILE_GRID_BUILDER_H_
#define TOOLS_POSITIONING_TILE_GRID_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/positioning/ap_record.h"

namespace telvar {
namespace positioning {

struct GridTileOptions {
  double step_deg = 0.01;  // tile extent in latitude and longitude
  int64_t creation_msec = 0;
  uint16_t max_age_hour = 24 * 30;
  std::string copyright = "(c) synthetic tiles";
};

struct GridTile {
  std::string name;  // "LAT_LON.tile" of the origin, four decimals
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  std::vector<unsigned char> stored;
};

uint8_t MarToErrorCode(double mar_m);
uint8_t HepeReliabilityCode(double hepe_m, int reliability);

// Returns an empty string, or what the writer refused.
std::string BuildGridTiles(const std::vector<ApRecord>& aps,
                           const GridTileOptions& options,
                           std::vector<GridTile>* tiles);

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_TILE_GRID_BUILDER_H_
