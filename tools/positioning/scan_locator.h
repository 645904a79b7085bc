// ScanLocator: locates scans with the access points of loaded tiles.
//
// The first tile (in the order given) that holds a heard MAC answers with
// the library's position lookup (position, MAR, HEPE). Which tiles hold a
// MAC comes from one index over every tile's MACs, built when the locator
// is made: a MAC costs one search of that index and one position lookup,
// however many tiles are loaded, where asking every tile in turn would
// cost one presence lookup per tile.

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

// The APs of `heard` with each MAC once, in the order first heard, each with
// its strongest reading: a MAC reported twice is one AP, which counted twice
// would weigh double. n log n in the number heard.
std::vector<HeardAp> DistinctHeard(const std::vector<HeardAp>& heard);

class ScanLocator {
 public:
  // Borrows the tiles, which must be loaded and outlive the locator, and
  // indexes their MACs.
  explicit ScanLocator(std::vector<TileFile*> tiles);

  // The AP with `mac` from the first tile that holds it. False when no tile
  // does, or when the tile's lookup fails (counted in lookup_failures()).
  bool Find(const common::MacBytes& mac, KnownAp* ap);

  ScanFix Locate(const Scan& scan);

  uint64_t lookup_failures() const { return lookup_failures_; }

 private:
  // The tiles that hold one MAC, in the tiles' order: with `count` 1 the
  // place in tiles_ of the one tile, else where the places start in
  // shared_tiles_. `count` 0 marks an unused slot.
  struct Slot {
    uint64_t key = 0;
    uint32_t tile = 0;
    uint32_t count = 0;
  };

  // The slot of `key` (a MAC's 48-bit order key), or null.
  const Slot* SlotFor(uint64_t key) const;

  std::vector<TileFile*> tiles_;
  // Open addressing over the distinct MACs of all tiles, at most half the
  // slots used: a MAC costs one or two probes, about one cache miss, however
  // many tiles are loaded.
  std::vector<Slot> slots_;
  int slot_bits_ = 0;
  // The places in tiles_ of the tiles of MACs that several tiles hold.
  std::vector<uint32_t> shared_tiles_;
  uint64_t lookup_failures_ = 0;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_SCAN_LOCATOR_H_
