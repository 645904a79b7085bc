// The demo of telvar-tile: the whole road on a synthetic town, from a drive
// log to located scans recorded as usage; see demo_run.cc.

#ifndef TOOLS_DEMO_DEMO_RUN_H_
#define TOOLS_DEMO_DEMO_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

namespace telvar {
namespace demo {

struct DemoArgs {
  std::string dir;  // empty: a new folder under the temporary directory
  uint64_t seed = 1;
  std::string scenario = "default";  // or "hard"
  std::vector<std::string> without;  // phenomena of the hard town left out
  // Keep the drive logs, the bulky input (tens of MB), once learned from;
  // without it they are removed when the demo completes.
  bool keep_inputs = false;
};

// Runs the demo in `args.dir`, prints its report and writes its files.
// Returns the exit status: 0 when every check passed, 1 otherwise or when
// the demo stopped (reported on standard error).
int RunDemo(const DemoArgs& args);

}  // namespace demo
}  // namespace telvar

#endif  // TOOLS_DEMO_DEMO_RUN_H_
