#include "tools/positioning/ap_table.h"

#include <utility>

namespace telvar {
namespace positioning {
namespace {

constexpr size_t kFirstSlots = 1024;

}  // namespace

size_t ApTable::Home(uint64_t key) const {
  // MACs of one vendor share their upper half: a multiplicative hash lets
  // every bit of the key decide the slot.
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

size_t ApTable::Probe(uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  size_t i = Home(key);
  while (slots_[i] != kNoSlot && KeyIn(i) != key) i = (i + 1) & mask;
  return i;
}

void ApTable::Grow() {
  std::vector<uint32_t> old = std::move(slots_);
  const size_t size = old.empty() ? kFirstSlots : 2 * old.size();
  slots_.assign(size, kNoSlot);
  shift_ = 64;
  for (size_t s = size; s > 1; s >>= 1) --shift_;
  const size_t mask = size - 1;
  for (const uint32_t slot : old) {
    if (slot == kNoSlot) continue;
    size_t i = Home(EntryAt(slot - 1).key);
    while (slots_[i] != kNoSlot) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

uint32_t ApTable::NewEntry(uint64_t key) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
    EntryAt(index).accumulator = TieredApAccumulator();
  } else {
    if ((made_ & (kBlockSize - 1)) == 0) {
      blocks_.emplace_back(new Entry[kBlockSize]());
    }
    index = made_++;
  }
  EntryAt(index).key = key;
  return index;
}

TieredApAccumulator& ApTable::operator[](uint64_t key) {
  if (2 * (count_ + 1) > slots_.size()) Grow();
  const size_t i = Probe(key);
  if (slots_[i] == kNoSlot) {
    slots_[i] = NewEntry(key) + 1;
    ++count_;
  }
  return EntryAt(slots_[i] - 1).accumulator;
}

void ApTable::Erase(uint64_t key) {
  if (slots_.empty()) return;
  size_t hole = Probe(key);
  if (slots_[hole] == kNoSlot) return;
  EntryAt(slots_[hole] - 1).key = kEmpty;
  free_.push_back(slots_[hole] - 1);
  --count_;
  // Backward shift: pull later entries of the run into the hole whenever
  // their home does not lie between the hole and them, so that no probe
  // meets an empty slot before its key.
  const size_t mask = slots_.size() - 1;
  for (size_t j = (hole + 1) & mask; slots_[j] != kNoSlot; j = (j + 1) & mask) {
    const size_t home = Home(KeyIn(j));
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = kNoSlot;
}

}  // namespace positioning
}  // namespace telvar
