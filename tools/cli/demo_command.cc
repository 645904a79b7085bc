// telvar-tile demo: registers the demo of tools/demo/ as a command.

#include <CLI/CLI.hpp>
#include <memory>

#include "tools/cli/commands.h"
#include "tools/demo/demo_run.h"

namespace telvar {
namespace cli {

void AddDemoCommand(CLI::App* demo, int& exit_status) {
  auto args = std::make_shared<demo::DemoArgs>();
  demo->add_option("--dir", args->dir,
                   "directory for the files (default: a new folder under the "
                   "system's temporary directory)");
  demo->add_option("--seed", args->seed, "seed of the synthetic town")
      ->capture_default_str();
  demo->callback([args, &exit_status] { exit_status = demo::RunDemo(*args); });
}

}  // namespace cli
}  // namespace telvar
