// HistoryPrefetcher: brings the histories of a tile list to the cache
// ahead of a walk that reads them tile by tile, as a save does.
//
// Reaching a tile's records takes a chain of dependent reads: the tile, its
// history list, then each node block of that list, whose header says where
// the next one is. Followed at the moment the records are needed, every
// link of the chain waits for memory. The prefetcher follows the chains of
// several tiles ahead of the walk instead, each link asked for a few steps
// of the walk before it is read (one step, the encoding of one tile, is
// shorter than a trip to memory), so that the reads of a step find their
// data on its way and the walk finds the records in the cache.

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
  explicit HistoryPrefetcher(const TileNode* first)
      : object_(first), list_(first), started_(first) {
    for (const void*& cursor : cursors_) cursor = nullptr;
    for (const void*& end : ends_) end = nullptr;
    for (int i = 0; i < kLead; ++i) Step();
  }
  HistoryPrefetcher(const HistoryPrefetcher&) = delete;
  HistoryPrefetcher& operator=(const HistoryPrefetcher&) = delete;

  // Moves a quarter of the chains in flight on by one link and goes on by
  // one tile in each stage of a chain's start. Called once before each tile
  // of the walk, in list order.
  void Step() {
    // A chain moves every kLinkSteps steps: each link is read that many
    // tiles of the walk after it was asked for, time enough for memory to
    // answer.
    for (unsigned slot = step_ % kLinkSteps; slot < kDepth;
         slot += kLinkSteps) {
      const void*& cursor = cursors_[slot];
      if (cursor != nullptr) {
        cursor = UsageList::prefetchBlock(cursor, ends_[slot]);
        ends_[slot] = nullptr;  // the older blocks are full
      }
    }
    // The stages of a start, each kLinkSteps tiles behind the one before:
    // a tile's object, then its history list and origin, then the header
    // of its newest block, which starts its chain.
    if (step_ >= 2 * kLinkSteps && started_ != nullptr) {
      Start(started_->value->usageList);
      started_ = started_->next;
    }
    if (step_ >= kLinkSteps && list_ != nullptr) {
      const TileWithUsage* tile = list_->value;
      if (tile->usageList != nullptr) __builtin_prefetch(tile->usageList);
      __builtin_prefetch(&tile->tileFile->latitude_deg);
      list_ = list_->next;
    }
    if (object_ != nullptr) {
      __builtin_prefetch(object_->value);
      object_ = object_->next;
    }
    ++step_;
  }

 private:
  using UsageList = ostrel::List<TileUsageRecord>;

  // Steps between the request of a link and its read.
  static constexpr unsigned kLinkSteps = 4;
  // Tiles whose chains are in flight: the first kDepth / kLinkSteps - 1
  // blocks of a history are on their way to the cache before the walk
  // comes to it (of 30 records, all three blocks).
  static constexpr unsigned kDepth = 4 * kLinkSteps;
  // Steps before the walk's first tile: the chain of the tile the walk
  // takes next is kDepth steps old.
  static constexpr int kLead = static_cast<int>(kDepth + 2 * kLinkSteps);

  // Starts the chain of `history` in the next slot.
  void Start(const UsageList* history) {
    const void* block = history != nullptr ? history->newestBlock() : nullptr;
    if (block != nullptr) __builtin_prefetch(block);
    cursors_[slot_] = block;
    // Of the newest block, only the nodes in use: a history's newest block
    // is often mostly empty (of 32 nodes, 6 hold the last of 30 records).
    ends_[slot_] = history != nullptr ? history->newestBlockEnd() : nullptr;
    slot_ = (slot_ + 1) % kDepth;
  }

  const void* cursors_[kDepth];
  // For each chain still at its newest block: where its nodes in use end.
  const void* ends_[kDepth];
  unsigned slot_ = 0;
  unsigned step_ = 0;
  const TileNode* object_;
  const TileNode* list_;
  const TileNode* started_;
};

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_HISTORY_PREFETCHER_H_
