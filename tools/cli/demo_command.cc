// telvar-tile demo: registers the demo of tools/demo/ as a command.

#include <CLI/CLI.hpp>
#include <memory>

#include "tools/cli/commands.h"
#include "tools/demo/demo_run.h"
#include "tools/demo/hard_town.h"

namespace telvar {
namespace cli {

void AddDemoCommand(CLI::App* demo, int& exit_status) {
  // Parsing and the callback run after this function has returned, so the options live on the heap
  // and the callback's copy of the pointer keeps them alive. `exit_status` is captured by
  // reference and must outlive the parse.
  auto args = std::make_shared<demo::DemoArgs>();
  demo->add_option("--dir", args->dir,
                   "directory for the files (default: a new folder under the "
                   "system's temporary directory)");
  demo->add_option("--seed", args->seed, "seed of the synthetic town")
      ->capture_default_str();
  demo->add_option("--scenario", args->scenario,
                   "the town: default (an even square grid, one phone, one "
                   "log) or hard (two logs a month apart, a warped grid, "
                   "density falling 20x to the suburbs, correlated "
                   "shadowing, weak scan phones, GPS runs, moved, renamed, "
                   "mobile and dual-band APs, awkward places)")
      ->check(CLI::IsMember({"default", "hard"}))
      ->capture_default_str();
  // The delimiter splits the list before the check runs, so "a,b" is tested as two names, and one
  // unknown name fails the parse before the demo starts.
  demo->add_option(
          "--without", args->without,
          "phenomena of the hard town to leave out, comma-separated: " +
              demo::HardPhenomena::Names())
      ->delimiter(',')
      ->check([](const std::string& name) {
        // A fresh object for each name: the check asks only whether TurnOff knows it, and
        // `args->without` stays the one record of the choice. CLI11 takes an empty string as
        // success and other text as the error.
        demo::HardPhenomena phenomena;
        return phenomena.TurnOff(name) ? std::string()
                                       : "no phenomenon " + name;
      });
  demo->add_flag("--keep-inputs", args->keep_inputs,
                 "keep the drive logs (tens of MB) once learned; without it "
                 "they are removed when the demo completes");
  demo->callback([args, &exit_status] { exit_status = demo::RunDemo(*args); });
}

}  // namespace cli
}  // namespace telvar
