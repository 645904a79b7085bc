/*
 * Opens a tile in two steps and stops at the first failure, naming each operation before its call
 * so that the name matches the code returned.
 */
#include "tools/positioning/tile_loader.h"

namespace telvar {
namespace positioning {

LoadedTile LoadTile(const std::string& path, bool verify_digest) {
  LoadedTile loaded;
  loaded.tile.reset(TileFile::createInstance());
  loaded.operation = "setFileNameDup";
  loaded.result = loaded.tile->setFileNameDup(path.c_str());
  if (loaded.result != 0) return loaded;
  loaded.operation = "loadHeaderAndIndex";
  loaded.result = loaded.tile->loadHeaderAndIndex(verify_digest);
  return loaded;
}

}  // namespace positioning
}  // namespace telvar
