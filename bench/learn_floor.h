// LearnFloor: the least work that reads what the learner reads from a
// WiGLE log: the columns found by name in the header, each row split at its
// commas, the Type, MAC, fix, accuracy, RSSI and FirstSeen parsed, and a few
// sums kept per distinct AP in a hash map. No quoting, no checks beyond
// what the parse needs: the floor the learner is held against.

#ifndef BENCH_LEARN_FLOOR_H_
#define BENCH_LEARN_FLOOR_H_

#include <cstdint>
#include <cstdio>

namespace telvar_bench {

struct LearnFloorResult {
  uint64_t rows = 0;  // data rows
  uint64_t aps = 0;   // distinct APs with a usable row
  double checksum = 0.0;
};

LearnFloorResult RunLearnFloor(std::FILE* in);

}  // namespace telvar_bench

#endif  // BENCH_LEARN_FLOOR_H_
