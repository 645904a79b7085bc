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
  while (slots_[i].key != key && slots_[i].key != kEmpty) i = (i + 1) & mask;
  return i;
}

void ApTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  const size_t size = old.empty() ? kFirstSlots : 2 * old.size();
  slots_.assign(size, Slot());
  shift_ = 64;
  for (size_t s = size; s > 1; s >>= 1) --shift_;
  for (const Slot& slot : old) {
    if (slot.key != kEmpty) slots_[Probe(slot.key)] = slot;
  }
}

uint32_t ApTable::NewAccumulator() {
  if (!free_.empty()) {
    const uint32_t index = free_.back();
    free_.pop_back();
    At(index) = TieredApAccumulator();
    return index;
  }
  if ((made_ & (kBlockSize - 1)) == 0) {
    blocks_.emplace_back(new TieredApAccumulator[kBlockSize]());
  }
  return made_++;
}

TieredApAccumulator& ApTable::operator[](uint64_t key) {
  if (2 * (count_ + 1) > slots_.size()) Grow();
  const size_t i = Probe(key);
  if (slots_[i].key == kEmpty) {
    slots_[i].key = key;
    slots_[i].index = NewAccumulator();
    ++count_;
  }
  return At(slots_[i].index);
}

void ApTable::Erase(uint64_t key) {
  if (slots_.empty()) return;
  size_t hole = Probe(key);
  if (slots_[hole].key == kEmpty) return;
  free_.push_back(slots_[hole].index);
  --count_;
  // Backward shift: pull later entries of the run into the hole whenever
  // their home does not lie between the hole and them, so that no probe
  // meets an empty slot before its key.
  const size_t mask = slots_.size() - 1;
  for (size_t j = (hole + 1) & mask; slots_[j].key != kEmpty;
       j = (j + 1) & mask) {
    const size_t home = Home(slots_[j].key);
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot();
}

}  // namespace positioning
}  // namespace telvar
