// SyntheticDriveLog: a deterministic WiGLE observation log of a given
// number of distinct APs, for measuring the learner at scale.
//
// A car drives east at 10 m/s along straight legs 2 000 s long (each leg a
// log of its own, so that each starts its own GPS track), hearing four new
// APs each second; every leg is driven kPasses times, a day apart. Each AP
// so gives kPasses usable rows, all within metres of each other, and rows
// of one second share their fix and time, as a real log's do. MACs are a
// bijection of the AP's number, spread over the address space, never
// locally administered.

#ifndef BENCH_SYNTHETIC_DRIVE_LOG_H_
#define BENCH_SYNTHETIC_DRIVE_LOG_H_

#include <cstdint>
#include <string>

namespace telvar_bench {

struct SyntheticDriveLog {
  static constexpr int kPasses = 4;

  // Writes the log of `aps` distinct APs to `path`; returns its rows, or 0
  // when it could not be written.
  static uint64_t Write(const std::string& path, uint64_t aps);
};

}  // namespace telvar_bench

#endif  // BENCH_SYNTHETIC_DRIVE_LOG_H_
