// telvar-tile-reference: writes telvar-tile's manual page or its bash
// completion, made from the command table, for the build to install.
//   telvar-tile-reference man|bash OUTPUT

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/cli/commands.h"
#include "tools/cli/reference.h"
#include "tools/common/file_io.h"

int main(int argc, char** argv) {
  if (argc != 3 ||
      (std::strcmp(argv[1], "man") != 0 && std::strcmp(argv[1], "bash") != 0)) {
    std::fprintf(stderr, "usage: telvar-tile-reference man|bash OUTPUT\n");
    return 2;
  }
  // The tool as main() sets it up: its tool-wide options, then the table.
  CLI::App tool{"make, inspect and use Wi-Fi positioning tiles", "telvar-tile"};
  tool.set_version_flag("--version", "telvar-tile " TELVAR_VERSION);
  tool.add_flag("-v,--verbose",
                "show the library's log lines on standard error");
  int exit_status = 0;
  telvar::cli::AddCommands(tool, exit_status);

  const std::string text = std::strcmp(argv[1], "man") == 0
                               ? telvar::cli::ManPage(tool, TELVAR_VERSION)
                               : telvar::cli::BashCompletion(tool);
  const std::string failure = telvar::common::ReplaceFile(argv[2], text);
  if (!failure.empty()) {
    std::fprintf(stderr, "telvar-tile-reference: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
