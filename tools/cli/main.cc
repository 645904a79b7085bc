// telvar-tile: make, inspect and use Wi-Fi positioning tiles from the
// command line. The subcommands are the rows of the command table; see
// commands.h.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/log_sink.h"
#include "tools/common/output_file.h"
#include "tools/common/result_text.h"

namespace {

// Usage errors in one line, like the tool's other failures.
std::string OneLineFailure(const CLI::App* /*app*/, const CLI::Error& e) {
  return std::string("telvar-tile: ") + e.what() +
         " (run with --help for more information)\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "telvar-tile: make, inspect and use Wi-Fi positioning tiles.\n"
      "Run 'telvar-tile COMMAND --help' for the options of a command.",
      "telvar-tile"};
  app.require_subcommand(1);
  app.fallthrough();
  app.failure_message(OneLineFailure);
  app.set_version_flag("--version", "telvar-tile " TELVAR_VERSION);

  // The library's log lines stay off the terminal unless asked for; the
  // flag is seen while parsing, before any command runs.
  telvar::cli::ShowLibraryLog(false);
  app.add_flag_function(
      "-v,--verbose",
      [](int64_t count) { telvar::cli::ShowLibraryLog(count > 0); },
      "show the library's log lines on standard error");

  int exit_status = 0;
  telvar::cli::AddCommands(app, exit_status);

  // A mistyped command is named, with the nearest one, before CLI11 would
  // call it a missing subcommand.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::vector<std::string> words = telvar::cli::CommandWords(app, args);
  if (telvar::cli::FindCommand(app, words) == nullptr) {
    return telvar::common::ReportUsageError(
        telvar::cli::UnknownCommandText(app, words));
  }

  // No command ends on an exception: what the library does not throw, the
  // tool's own containers may (out of memory above all), and that is one
  // line and a failure like any other.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; every usage error, whatever
    // CLI11 calls it, is the tool's exit status 2.
    exit_status = app.exit(e) == 0 ? 0 : 2;
  } catch (const std::bad_alloc&) {
    std::fputs("telvar-tile: out of memory\n", stderr);
    exit_status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "telvar-tile: %s\n", e.what());
    exit_status = 1;
  }
  // Output that never reached its file is a failure, as for any tool; a
  // command that failed has reported its failure already.
  const std::string error = telvar::common::CloseStandardOutput();
  if (!error.empty() && exit_status == 0) {
    std::fprintf(stderr, "telvar-tile: standard output: %s\n", error.c_str());
    exit_status = 1;
  }
  return exit_status;
}
