// ScratchTile: a stored tile written by the tile writer into a scratch
// directory for the benchmarks, removed with the directory at the end.
//
// The APs have distinct MACs spread over the whole MAC space, north and east
// codes of 2 bytes and a HEPE/reliability code, so every AP record is
// 2 × 2 + 2 = 6 bytes. TileMac(i) names AP i for i below the AP count; MACs
// of larger i are in no such tile.

#ifndef BENCH_SCRATCH_TILE_H_
#define BENCH_SCRATCH_TILE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <telvar/host/mac_address.h>

#include "tools/writer/stored_tile_writer.h"

namespace telvar_bench {

// The MAC of AP `i`: (i + 1) times an odd constant, modulo 2^48, so distinct
// for distinct i and never all zeros.
telvar::writer::Mac TileMac(size_t i);

telvar::MacAddress ToMacAddress(const telvar::writer::Mac& mac);

class ScratchTile {
 public:
  // Writes a tile of `apCount` APs. Null, with `*error` set, when the
  // scratch directory or the file cannot be made or the writer refuses.
  static std::unique_ptr<ScratchTile> Create(size_t apCount,
                                             std::string* error);

  // The tile for `apCount` APs, written on first use and kept until the
  // program ends; null when it cannot be made (`*error` tells why).
  static const ScratchTile* Shared(size_t apCount, std::string* error);

  ~ScratchTile();
  ScratchTile(const ScratchTile&) = delete;
  ScratchTile& operator=(const ScratchTile&) = delete;

  const std::string& path() const { return path_; }
  // Where the parts of the file lie; aps are in MAC section order.
  const telvar::writer::StoredTileLayout& layout() const { return layout_; }

 private:
  ScratchTile() = default;

  std::string directory_;
  std::string path_;
  telvar::writer::StoredTileLayout layout_;
};

// Searched MACs for a lookup benchmark: `count` hits (MACs of the tile, at
// pseudo-random MAC section positions) or misses (MACs of no AP).
struct LookupQueries {
  std::vector<telvar::MacAddress> macs;
  // For hits: the MAC section position of each searched MAC.
  std::vector<unsigned> entries;
};

LookupQueries MakeQueries(const ScratchTile& tile, bool hits, size_t count);

}  // namespace telvar_bench

#endif  // BENCH_SCRATCH_TILE_H_
