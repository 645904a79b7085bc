// HistoryPrefetcher: brings the histories of a tile list to the cache
// ahead of a walk that reads them tile by tile, as a save does.
//
// Reaching a tile's records takes a chain of dependent reads: the tile, its
// history list, then each node block of that list, whose header says where
// the next one is. Followed at the moment the records are needed, every
// link of the chain waits for memory. The prefetcher follows the chains of
// several tiles ahead of the walk instead, one link per tile and per step,
// each link asked for one step before it is read, so that the reads of a
// step find their data on its way and the walk finds the records in the
// cache.

#ifndef USAGE_HISTORY_PREFETCHER_H_
#define USAGE_HISTORY_PREFETCHER_H_

#include <telvar/host/list.h>
#include <telvar/tile_file.h>
#include <telvar/tile_usage_record.h>

namespace telvar {
namespace usage {

class HistoryPrefetcher {
 public:
  using TileNode = ostrel::List<TileWithUsage*>::Node;

  // Starts with the tiles from `first` on. While the prefetcher is used, the
  // tiles and their history lists stay, and no history list frees its
  // blocks (records may be erased).
  explicit HistoryPrefetcher(const TileNode* first) {
    for (const void*& cursor : cursors_) cursor = nullptr;
    started_ = first;
    for (int i = 0; i < kDepth && started_ != nullptr; ++i) Step();
  }
  HistoryPrefetcher(const HistoryPrefetcher&) = delete;
  HistoryPrefetcher& operator=(const HistoryPrefetcher&) = delete;

  // Moves half of the chains in flight on by one link and starts the next
  // tile's. Called once before each tile of the walk, in list order.
  void Step() {
    // A chain moves every other step: each link is read two tiles of the
    // walk after it was asked for, time enough for memory to answer.
    for (int slot = static_cast<int>(step_ % 2); slot < kDepth; slot += 2) {
      const void*& cursor = cursors_[slot];
      if (cursor != nullptr) cursor = UsageList::prefetchBlock(cursor);
    }
    ++step_;
    if (started_ == nullptr) return;
    // The tile two ahead of the one started now: its object.
    const TileNode* later = started_->next;
    if (later != nullptr && later->next != nullptr) {
      __builtin_prefetch(later->next->value);
    }
    // The next one: its history list and its origin, read by the walk.
    if (later != nullptr) {
      const TileWithUsage* tile = later->value;
      if (tile->usageList != nullptr) __builtin_prefetch(tile->usageList);
      __builtin_prefetch(&tile->tileFile->latitude_deg);
    }
    // This one: the header of its newest block.
    const UsageList* history = started_->value->usageList;
    const void* block = history != nullptr ? history->newestBlock() : nullptr;
    if (block != nullptr) __builtin_prefetch(block);
    cursors_[slot_] = block;
    slot_ = (slot_ + 1) % kDepth;
    started_ = later;
  }

 private:
  using UsageList = ostrel::List<TileUsageRecord>;

  // Tiles whose chains are in flight: the first kDepth / 2 blocks of a
  // history are on their way to the cache before the walk comes to it.
  // Even, so that a slot's chain moves on the steps of one parity.
  static constexpr int kDepth = 8;
  static_assert(kDepth % 2 == 0, "a slot's chain moves every other step");

  const void* cursors_[kDepth];
  int slot_ = 0;
  unsigned step_ = 0;
  const TileNode* started_;
};

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_HISTORY_PREFETCHER_H_
