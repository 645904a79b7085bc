/*
 * Loads one tile and reads every access point back through the tile's own lookup, so that callers
 * get the values a lookup delivers. A failed load ends the work at once. After it, each index
 * entry stands alone: one that lookup does not return is reported and skipped while the rest are
 * still collected.
 */
#include "tools/cli/tile_aps.h"

#include <telvar/host/log.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file.h>

#include "tools/common/mac_text.h"
#include "tools/common/result_text.h"
#include "tools/positioning/tile_loader.h"
#include "tools/writer/stored_tile_writer.h"
#include "util/angles.h"

namespace telvar {
namespace cli {

int ReadTileContents(const std::string& path, TileContents* contents) {
  contents->path = path;
  contents->aps.clear();
  positioning::LoadedTile loaded = positioning::LoadTile(path);
  if (loaded.result != 0) {
    // A reused `contents` may still hold an earlier tile; the null pointer is how callers see that
    // this load failed.
    contents->tile.reset();
    return common::ReportFailure(path, loaded.operation, loaded.result);
  }
  contents->tile = std::move(loaded.tile);
  TileFile& tile = *contents->tile;

  int status = 0;
  const unsigned count = tile.accessPointCount();
  contents->aps.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    MacAddress mac;
    tile.accessPointMac(i, &mac);
    TileAp ap;
    for (int b = 0; b < MacAddress::kLength; ++b) ap.mac[b] = mac[b];
    bool found = false;
    Point2DER position;
    unsigned entry = 0;
    const int result = tile.lookup(found, mac, position, &entry, i);
    // The answer must also come from entry i itself. A MAC that lookup resolves to another entry
    // is reported here too, and the message then shows code 0.
    if (result != 0 || !found || entry != i) {
      status = common::ReportError(
          path, "AP " + common::MacText(ap.mac) + " (index " +
                    std::to_string(i) + ") not delivered by lookup: code " +
                    std::to_string(result));
      continue;
    }
    // The lookup multiplied degrees by this factor; dividing gives the
    // degrees back to the last bit.
    ap.position =
        common::GeoPoint(common::Latitude{position.lat / kDegreeToRadian},
                         common::Longitude{position.lon / kDegreeToRadian});
    ap.mar_m = position.mar;
    ap.hepe_m = position.error;
    ap.reliability = position.reliability;
    contents->aps.push_back(ap);
  }
  // Stays nonzero after one bad entry even if later ones succeed.
  return status;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace cli
}  // namespace telvar
