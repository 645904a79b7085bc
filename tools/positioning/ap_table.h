// ApTable: the learner's accumulators by MAC key, for millions of APs.
//
// An open-addressed table of accumulator numbers, probed linearly and kept
// at most half full; each accumulator lives beside its key in blocks that
// never move, so that the table grows by copying 4-byte numbers, not
// accumulators, costs 8 to 16 bytes per AP, and an AP heard a few times
// costs no allocation of its own. An erased AP's accumulator is handed to
// the next new AP.

#ifndef TOOLS_POSITIONING_AP_TABLE_H_
#define TOOLS_POSITIONING_AP_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/positioning/tiered_ap_accumulator.h"

namespace telvar {
namespace positioning {

class ApTable {
 public:
  // The AP's accumulator, a new one when the AP is new. `key` is a MAC
  // key (48 bits). The reference stays valid until the AP is erased.
  TieredApAccumulator& operator[](uint64_t key);

  // Hints that `key` is looked up soon, in two steps: first its home slot,
  // then, once that slot is likely in cache, the entry it names. They
  // change nothing; rows read in batches so wait for many cache misses at
  // once rather than for each in turn.
  void PrefetchSlot(uint64_t key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Home(key)]);
  }
  void PrefetchEntry(uint64_t key) const {
    if (slots_.empty()) return;
    const uint32_t slot = slots_[Home(key)];
    if (slot == kNoSlot) return;
    const Entry& entry = EntryAt(slot - 1);
    __builtin_prefetch(&entry.accumulator);
    __builtin_prefetch(&entry.key);
  }

  // Forgets the AP, if it is there.
  void Erase(uint64_t key);

  size_t size() const { return count_; }

  // Calls `visit(key, accumulator)` for every AP, in no set order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (uint32_t index = 0; index < made_; ++index) {
      const Entry& entry = EntryAt(index);
      if (entry.key != kEmpty) visit(entry.key, entry.accumulator);
    }
  }

  // As ForEach, and forgets the APs on the way: the slots first, then each
  // block of accumulators once visited, the last made first, so that the
  // memory freed lies at the top of the heap and goes back to the system.
  // The table is left empty.
  template <typename Visit>
  void Drain(Visit visit) {
    std::vector<uint32_t>().swap(slots_);
    for (size_t block = blocks_.size(); block-- > 0;) {
      const uint32_t first = static_cast<uint32_t>(block << kBlockBits);
      const uint32_t last =
          std::min<uint32_t>(made_, first + static_cast<uint32_t>(kBlockSize));
      for (uint32_t index = first; index < last; ++index) {
        const Entry& entry = EntryAt(index);
        if (entry.key != kEmpty) visit(entry.key, entry.accumulator);
      }
      blocks_[block].reset();
    }
    *this = ApTable();
  }

 private:
  // No MAC key has bits above the 48th.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static constexpr size_t kBlockBits = 12;
  static constexpr size_t kBlockSize = size_t{1} << kBlockBits;
  // A slot holds an accumulator's number plus one; 0 is an empty slot.
  static constexpr uint32_t kNoSlot = 0;

  struct Entry {
    TieredApAccumulator accumulator;
    uint64_t key = kEmpty;  // kEmpty: free
  };

  size_t Home(uint64_t key) const;
  // The slot holding `key`, or the empty slot where it would go.
  size_t Probe(uint64_t key) const;
  void Grow();
  uint32_t NewEntry(uint64_t key);
  Entry& EntryAt(uint32_t index) const {
    return blocks_[index >> kBlockBits][index & (kBlockSize - 1)];
  }
  uint64_t KeyIn(size_t slot) const { return EntryAt(slots_[slot] - 1).key; }

  std::vector<uint32_t> slots_;  // a power of two in size, or empty
  size_t count_ = 0;
  int shift_ = 64;  // 64 - log2(slots_.size())
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  uint32_t made_ = 0;  // entries handed out so far, the free included
  std::vector<uint32_t> free_;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_AP_TABLE_H_
