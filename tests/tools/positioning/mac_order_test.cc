// SortByMac against a comparison sort on the same entries: lists below and
// above the size where the radix sort takes over, keys spread over all 48
// bits and keys of one vendor (the high digits all alike, so that their
// passes are skipped), and entries that must travel with their MAC.

#include "tools/positioning/mac_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tools/common/mac_text.h"

namespace {

using telvar::common::ListedAp;
using telvar::common::MacFromKey;
using telvar::common::MacKey;

struct Case {
  const char* name;
  size_t count;
  uint64_t fixed_high;  // bits every key shares
  uint64_t free_mask;   // bits drawn at random
};

std::vector<ListedAp> Entries(const Case& c) {
  std::mt19937_64 random(7);
  std::vector<uint64_t> keys;
  while (keys.size() < c.count) {
    const uint64_t key = c.fixed_high | (random() & c.free_mask);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(key);
    }
  }
  std::vector<ListedAp> aps;
  for (size_t i = 0; i < keys.size(); ++i) {
    ListedAp ap;
    ap.mac = MacFromKey(keys[i]);
    // A figure tied to the key, so a mix-up of entries shows.
    ap.lat_deg = static_cast<double>(keys[i] % 1000003);
    ap.line = static_cast<uint32_t>(i);
    aps.push_back(ap);
  }
  return aps;
}

TEST(MacOrderTest, SameOrderAndEntriesAsAComparisonSort) {
  const Case cases[] = {
      {"small", 300, 0, 0xFFFFFFFFFFFF},
      {"spread", 5000, 0, 0xFFFFFFFFFFFF},
      {"one vendor", 5000, 0x3C5AB4000000, 0xFFFFFF},
      {"low bits alike", 5000, 0x000000000ABC, 0xFFFFFFFFF000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ListedAp> sorted = Entries(c);
    std::vector<ListedAp> expected = sorted;
    std::sort(expected.begin(), expected.end(),
              [](const ListedAp& a, const ListedAp& b) {
                return MacKey(a.mac) < MacKey(b.mac);
              });
    telvar::positioning::SortByMac(&sorted);
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
      ASSERT_EQ(sorted[i].mac, expected[i].mac) << i;
      ASSERT_EQ(sorted[i].lat_deg, expected[i].lat_deg) << i;
      ASSERT_EQ(sorted[i].line, expected[i].line) << i;
    }
  }
}

}  // namespace
