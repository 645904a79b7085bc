/*
 * Keeps each tile in a heap object of its own, so the bare pointers in the list stay valid when
 * the owning vector grows.
 */
#include "tools/positioning/usage_tile_set.h"

#include <utility>

namespace telvar {
namespace positioning {

void UsageTileSet::Add(std::unique_ptr<TileFile> tile) {
  auto owner = std::make_unique<TileWithUsage>();
  owner->tileFile = tile.release();
  list.insertFront(owner.get());
  owned.push_back(std::move(owner));
}

std::vector<TileFile*> UsageTileSet::files() const {
  std::vector<TileFile*> files;
  for (const auto& tile : owned) files.push_back(tile->tileFile);
  return files;
}

}  // namespace positioning
}  // namespace telvar
