// telvar-tile demo: registers the demo of tools/demo/ as a command.

#include <CLI/CLI.hpp>
#include <memory>

#include "tools/cli/commands.h"
#include "tools/demo/demo_run.h"

namespace telvar {
namespace cli {

void AddDemoCommand(CLI::App& app, int& exit_status) {
  auto args = std::make_shared<demo::DemoArgs>();
  CLI::App* demo = app.add_subcommand(
      "demo",
      "Run the whole road on a synthetic town: a drive log learned into APs, "
      "tiles built, packed, pre-processed and loaded, a walk of scans "
      "located and recorded as usage, a tile removed; prints timings, "
      "errors against the truth and the demo's own checks, and writes "
      "demo.geojson, demo.svg and demo.html");
  demo->add_option("--dir", args->dir,
                   "directory for the files (default: a new folder under the "
                   "system's temporary directory)");
  demo->add_option("--seed", args->seed, "seed of the synthetic town")
      ->capture_default_str();
  demo->callback([args, &exit_status] { exit_status = demo::RunDemo(*args); });
}

}  // namespace cli
}  // namespace telvar
