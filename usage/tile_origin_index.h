// TileOriginIndex: the tiles of the host's list by origin, so that a load
// finds the tile of each stored entry without walking the whole list.
//
// A stored entry names the tile whose origin and extent lie within
// kMatchTolerance of its own; among several such tiles it names the first
// of the list. The index answers exactly that, as a walk from the head
// would: it keeps every tile in a grid of cells much wider than the
// tolerance, so that all tiles that can match lie in the 3 x 3 cells
// around the entry's origin, and picks the earliest of them that matches.

#ifndef USAGE_TILE_ORIGIN_INDEX_H_
#define USAGE_TILE_ORIGIN_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include <telvar/host/list.h>
#include <telvar/tile_usage_record.h>

namespace telvar {
namespace usage {

// Whether `desc` names `tile`: origins and extents each closer than
// kMatchTolerance, the stored single-precision steps widened to double.
bool DescribesTile(const TileDescriptor& desc, const TileWithUsage& tile);

// The first tile of `tiles`, from the head, that `desc` names; null when
// none does. Walks the list.
TileWithUsage* FirstTileNamedBy(const ostrel::List<TileWithUsage*>& tiles,
                                const TileDescriptor& desc);

class TileOriginIndex {
 public:
  // Indexes `tiles` as they stand. Neither the list nor the origins and
  // extents of its tiles may change while the index is used. When there is
  // no memory for the index, FirstTileNamedBy answers by walking the list.
  explicit TileOriginIndex(const ostrel::List<TileWithUsage*>& tiles);
  TileOriginIndex(const TileOriginIndex&) = delete;
  TileOriginIndex& operator=(const TileOriginIndex&) = delete;

  // As FirstTileNamedBy over the indexed list. Fastest when the entries come
  // in list order, as in a file saved from the same list: the tile after
  // the one named last is tried first.
  TileWithUsage* FirstTileNamedBy(const TileDescriptor& desc) const;

 private:
  struct Cell {
    int64_t latitude;
    int64_t longitude;
  };
  // A tile's origin and extent, copied from its header so that a lookup
  // touches only the index.
  struct Entry {
    double latitude;
    double longitude;
    double latitude_step;
    double longitude_step;
    TileWithUsage* tile;
    size_t next;  // the next entry of the same chain, or kNone
  };
  static constexpr size_t kNone = SIZE_MAX;

  bool Build();
  size_t BucketOf(const Cell& cell) const;
  // Lowers *best (an entry number, kNone for none yet) to the first entry
  // of the chain from `e` that `desc` names, if it comes earlier.
  void ScanChain(size_t e, const TileDescriptor& desc, size_t* best) const;

  const ostrel::List<TileWithUsage*>& tiles_;
  // Entries in list order; every chain runs in list order too.
  std::unique_ptr<Entry[]> entries_;
  std::unique_ptr<size_t[]> buckets_;  // chain heads, kNone when empty
  size_t bucket_mask_ = 0;
  size_t off_grid_ = kNone;  // chain of tiles too far out for the grid
  size_t entry_count_ = 0;
  // The entry after the one named last. A hint only: the answer is the
  // same whatever it holds.
  mutable size_t next_guess_ = 0;
  bool built_ = false;
};

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_TILE_ORIGIN_INDEX_H_
