// telvar-tile help [COMMAND [SUBCOMMAND]]: the help text of the tool or of
// one of its commands, the same text that --help prints.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/common/result_text.h"

namespace telvar {
namespace cli {

void AddHelpCommand(CLI::App* command, int& exit_status) {
  auto words = std::make_shared<std::vector<std::string>>();
  command->add_option("COMMAND", *words,
                      "the command (and subcommand) to explain; none: the "
                      "tool's own help");
  command->callback([command, words, &exit_status] {
    const CLI::App* tool = command->get_parent();
    const CLI::App* app = FindCommand(*tool, *words);
    if (app == nullptr) {
      exit_status = common::ReportUsageError(UnknownCommandText(*tool, *words));
      return;
    }
    // The formatter, not help(), which would explain the command being run
    // (this one); the usage line starts with the words of the command.
    std::string usage = tool->get_name();
    for (const std::string& word : *words) usage += " " + word;
    const std::string text =
        app->get_formatter()->make_help(app, usage, CLI::AppFormatMode::Normal);
    std::fputs(text.c_str(), stdout);
    exit_status = 0;
  });
}

}  // namespace cli
}  // namespace telvar
