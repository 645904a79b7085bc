// The learn section of the suite: the learner (ApLearner, as the learn
// command drives it: AddLog over the file, then Finish) and its floor
// (LearnFloor) over synthetic drive logs of a few sizes, each run in a
// fresh process so that its peak memory is its own. The logs are written
// to a scratch folder in the system's temporary folder and removed after.

#ifndef BENCH_LEARN_SUITE_H_
#define BENCH_LEARN_SUITE_H_

#include <string>

namespace telvar_bench {

// `telvar_bench --learn-child library|floor LOG`: runs one side over LOG
// and prints one JSON object: rows, APs, wall and CPU seconds, resident
// memory before and peak after, in KiB.
int RunLearnChild(const std::string& mode, const std::string& log);

// `telvar_bench --learn [--smoke]`: runs both sides at each size,
// interleaved, and prints the run as JSON; with `perf` at hand, also the
// learner's profile at the middle size. `self` is this program's path.
int RunLearnSuite(const std::string& self, bool smoke);

}  // namespace telvar_bench

#endif  // BENCH_LEARN_SUITE_H_
