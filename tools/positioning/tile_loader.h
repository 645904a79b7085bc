// Opening a stored tile through the library, as every subcommand that
// reads tiles does.

#ifndef TOOLS_POSITIONING_TILE_LOADER_H_
#define TOOLS_POSITIONING_TILE_LOADER_H_

#include <memory>
#include <string>

#include <telvar/tile_file.h>

namespace telvar {
namespace positioning {

struct LoadedTile {
  std::unique_ptr<TileFile> tile;
  // The code of the step that failed, 0 when the tile is loaded.
  int result = 0;
  // The library operation that gave `result` ("setFileNameDup" or
  // "loadHeaderAndIndex").
  std::string operation;
};

// Creates a tile file object for `path` and loads its header and MAC
// index, checking the digest when `verify_digest`.
LoadedTile LoadTile(const std::string& path, bool verify_digest = true);

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_TILE_LOADER_H_
