// UsageTileSet: the loaded tiles of a device, each owned by a TileWithUsage
// and listed as the usage recorder expects them: the list that
// associateWithTileList borrows, newest tile first.

#ifndef TOOLS_POSITIONING_USAGE_TILE_SET_H_
#define TOOLS_POSITIONING_USAGE_TILE_SET_H_

#include <memory>
#include <vector>

#include <telvar/host/list.h>
#include <telvar/tile_file.h>
#include <telvar/tile_usage_record.h>

namespace telvar {
namespace positioning {

struct UsageTileSet {
  std::vector<std::unique_ptr<TileWithUsage>> owned;  // in the order added
  ostrel::List<TileWithUsage*> list;

  // Takes `tile`, a loaded tile, into the set.
  void Add(std::unique_ptr<TileFile> tile);
  // The tiles in the order added, for a ScanLocator.
  std::vector<TileFile*> files() const;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_USAGE_TILE_SET_H_
