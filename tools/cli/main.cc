// telvar-tile: make, inspect and use Wi-Fi positioning tiles from the
// command line. Each subcommand is registered from its own file; see
// commands.h.

#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"

int main(int argc, char** argv) {
  CLI::App app{
      "telvar-tile: make, inspect and use Wi-Fi positioning tiles.\n"
      "Run 'telvar-tile COMMAND --help' for the options of a command.",
      "telvar-tile"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "telvar-tile " TELVAR_VERSION);

  int exit_status = 0;
  telvar::cli::AddInfoCommand(app, exit_status);
  telvar::cli::AddUsageCommand(app, exit_status);
  telvar::cli::AddBuildCommand(app, exit_status);
  telvar::cli::AddGeojsonCommand(app, exit_status);
  telvar::cli::AddSvgCommand(app, exit_status);
  telvar::cli::AddLearnCommand(app, exit_status);
  telvar::cli::AddLocateCommand(app, exit_status);

  CLI11_PARSE(app, argc, argv);
  return exit_status;
}
