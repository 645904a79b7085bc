#include "tools/positioning/mac_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace telvar {
namespace positioning {
namespace {

// Four passes of 12 bits cover the 48 bits of a MAC; a pass's counts fit
// in the first-level cache.
constexpr int kDigitBits = 12;
constexpr int kPasses = 4;
constexpr size_t kBuckets = size_t{1} << kDigitBits;
constexpr uint64_t kDigitMask = kBuckets - 1;
// Below this many entries the counts cost more than a comparison sort.
constexpr size_t kRadixFrom = 1024;

struct Keyed {
  uint64_t key;
  size_t at;  // the entry's place in the unsorted list
};

uint64_t KeyOf(const common::MacBytes& mac) {
  uint64_t key = 0;
  for (unsigned char byte : mac) key = key << 8 | byte;
  return key;
}

// Least significant digit first; each pass is stable, so the pairs end in
// key order. A pass whose digit is the same for all keys is skipped, as
// the high digits of a list of few vendors often are.
void RadixSort(std::vector<Keyed>* keyed) {
  std::vector<uint32_t> counts(kPasses * kBuckets, 0);
  for (const Keyed& k : *keyed) {
    for (int pass = 0; pass < kPasses; ++pass) {
      ++counts[pass * kBuckets + (k.key >> (pass * kDigitBits) & kDigitMask)];
    }
  }
  std::vector<Keyed> scratch(keyed->size());
  for (int pass = 0; pass < kPasses; ++pass) {
    uint32_t* count = &counts[pass * kBuckets];
    const int shift = pass * kDigitBits;
    if (count[(*keyed)[0].key >> shift & kDigitMask] == keyed->size()) {
      continue;
    }
    uint32_t start = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const uint32_t n = count[b];
      count[b] = start;
      start += n;
    }
    for (const Keyed& k : *keyed)
      scratch[count[k.key >> shift & kDigitMask]++] = k;
    keyed->swap(scratch);
  }
}

}  // namespace

void SortByMac(std::vector<common::ListedAp>* aps) {
  if (aps->size() < kRadixFrom) {
    std::sort(aps->begin(), aps->end(),
              [](const common::ListedAp& a, const common::ListedAp& b) {
                return KeyOf(a.mac) < KeyOf(b.mac);
              });
    return;
  }
  std::vector<Keyed> keyed(aps->size());
  for (size_t i = 0; i < aps->size(); ++i) {
    keyed[i] = {KeyOf((*aps)[i].mac), i};
  }
  RadixSort(&keyed);
  std::vector<common::ListedAp> sorted;
  sorted.reserve(aps->size());
  for (const Keyed& k : keyed) sorted.push_back((*aps)[k.at]);
  aps->swap(sorted);
}

}  // namespace positioning
}  // namespace telvar
