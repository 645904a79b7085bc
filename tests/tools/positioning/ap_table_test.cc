// The learner's AP table against a std::unordered_map through the same
// inserts and erasures: keys that crowd one run of slots, erasures in the
// middle of runs, growth, and accumulators handed on after an erasure.

#include "tools/positioning/ap_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace {

using telvar::positioning::ApTable;

// Adds `n` observations to the AP, so its count tells which AP it is.
void Observe(ApTable* table, uint64_t key, int n) {
  for (int i = 0; i < n; ++i) {
    (*table)[key].Add(45.0, 7.0, 5.0, -60, 1714557600 + i);
  }
}

void ExpectSame(const ApTable& table,
                const std::map<uint64_t, uint32_t>& want) {
  std::map<uint64_t, uint32_t> got;
  table.ForEach([&got](uint64_t key, const auto& accumulator) {
    EXPECT_TRUE(got.emplace(key, accumulator.observations()).second);
  });
  EXPECT_EQ(got, want);
  EXPECT_EQ(table.size(), want.size());
}

TEST(ApTable, KeepsWhatAMapKeepsThroughInsertsAndErasures) {
  struct Case {
    const char* name;
    uint64_t key_mask;  // a few bits only: keys crowd and collide
    int operations;
  } cases[] = {{"crowded", 0x3FF, 20000},
               {"vendor prefix", 0x1C0000000FFFull, 60000},
               {"spread", 0xFFFFFFFFFFFFull, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(7);
    ApTable table;
    std::map<uint64_t, uint32_t> want;
    for (int op = 0; op < c.operations; ++op) {
      const uint64_t key = random() & c.key_mask;
      if (random() % 4 == 0) {
        table.Erase(key);
        want.erase(key);
      } else {
        const int n = 1 + static_cast<int>(random() % 3);
        Observe(&table, key, n);
        want[key] += n;
      }
    }
    ExpectSame(table, want);
    // Every AP still found where it is, not made anew.
    for (const auto& [key, count] : want) {
      EXPECT_EQ(table[key].observations(), count);
    }
    ExpectSame(table, want);
  }
}

TEST(ApTable, AnErasedApComesBackEmpty) {
  ApTable table;
  Observe(&table, 0x001122334455, 5);
  table.Erase(0x001122334455);
  table.Erase(0x001122334455);  // not there: nothing happens
  EXPECT_EQ(table.size(), 0u);
  Observe(&table, 0x66778899AABB, 1);  // takes the erased AP's accumulator
  Observe(&table, 0x001122334455, 2);
  ExpectSame(table, {{0x001122334455, 2}, {0x66778899AABB, 1}});
}

TEST(ApTable, DrainVisitsEveryApOnceAndLeavesTheTableEmpty) {
  // More APs than one block holds, some erased, so that blocks are freed
  // with free accumulators among them.
  ApTable table;
  std::map<uint64_t, uint32_t> want;
  for (uint64_t key = 0; key < 10000; ++key) {
    const int n = 1 + static_cast<int>(key % 6);
    Observe(&table, key * 0x10001, n);
    want[key * 0x10001] = n;
  }
  for (uint64_t key = 0; key < 10000; key += 7) {
    table.Erase(key * 0x10001);
    want.erase(key * 0x10001);
  }
  std::map<uint64_t, uint32_t> got;
  table.Drain([&got](uint64_t key, const auto& accumulator) {
    EXPECT_TRUE(got.emplace(key, accumulator.observations()).second);
  });
  EXPECT_EQ(got, want);
  ExpectSame(table, {});
  Observe(&table, 0x001122334455, 2);
  ExpectSame(table, {{0x001122334455, 2}});
}

}  // namespace
