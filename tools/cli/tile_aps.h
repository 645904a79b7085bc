// The APs of a stored tile as the library delivers them: each MAC of the
// MAC index looked up for its position, MAR, HEPE and reliability. What
// `geojson` and `svg` draw.

#ifndef TOOLS_CLI_TILE_APS_H_
#define TOOLS_CLI_TILE_APS_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <telvar/tile_file.h>

#include "tools/common/geo_point.h"

namespace telvar {
namespace cli {

struct TileAp {
  std::array<unsigned char, 6> mac{};
  common::GeoPoint position;
  float mar_m = 0.0f;
  float hepe_m = 0.0f;
  unsigned reliability = 0;
};

struct TileContents {
  std::string path;
  std::unique_ptr<TileFile> tile;  // loaded: its header copy
  std::vector<TileAp> aps;         // in MAC index order
};

// Loads the tile at `path` with the digest check and looks up every MAC of
// its index. Failures are reported on standard error; an AP whose record
// does not decode is reported and left out. Returns 0, or 1 when something
// was reported (`contents->tile` is null when the tile did not load).
int ReadTileContents(const std::string& path, TileContents* contents);

// The file name of `path`, without its directories.
std::string BaseName(const std::string& path);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_TILE_APS_H_
