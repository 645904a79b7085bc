// ScanLocator: locates scans with the access points of loaded tiles.
//
// A heard MAC is looked for in the tiles in turn with the in-memory presence
// lookup; the first tile that holds it answers with the library's position
// lookup (position, MAR, HEPE).

#ifndef TOOLS_POSITIONING_SCAN_LOCATOR_H_
#define TOOLS_POSITIONING_SCAN_LOCATOR_H_

#include <cstdint>
#include <vector>

#include "tools/positioning/position_estimator.h"
#include "tools/positioning/scan_csv.h"

namespace telvar {
class TileFile;

namespace positioning {

struct ScanFix {
  PositionFix fix;
  int aps_heard = 0;
  int aps_known = 0;
  // The known APs, in the order heard, for comparisons.
  std::vector<KnownAp> known;
};

class ScanLocator {
 public:
  // Borrows the tiles, which must be loaded and outlive the locator.
  explicit ScanLocator(std::vector<TileFile*> tiles)
      : tiles_(std::move(tiles)) {}

  // The AP with `mac` from the first tile that holds it. False when no tile
  // does, or when the tile's lookup fails (counted in lookup_failures()).
  bool Find(const common::MacBytes& mac, KnownAp* ap);

  ScanFix Locate(const Scan& scan);

  uint64_t lookup_failures() const { return lookup_failures_; }

 private:
  std::vector<TileFile*> tiles_;
  uint64_t lookup_failures_ = 0;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_SCAN_LOCATOR_H_
