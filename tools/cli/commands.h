// The commands of telvar-tile. Each is a row of the command table
// (command_table.cc): its name, its one-line summary for --help, and the
// function in the command's own file that gives the subcommand its options,
// help text and callback. When the subcommand runs, it stores the process
// exit status in `exit_status` (0 success, 1 a failure it reported, 2 bad
// usage).

#ifndef TOOLS_CLI_COMMANDS_H_
#define TOOLS_CLI_COMMANDS_H_

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace telvar {
namespace cli {

struct Command {
  const char* name;
  const char* summary;
  void (*add)(CLI::App* command, int& exit_status);
};

// Adds every command of the table to `app` as a subcommand.
void AddCommands(CLI::App& app, int& exit_status);

// The command that `words` name below `tool` ("header", "decode"), or
// `tool` itself for no words; null when a word names no subcommand.
const CLI::App* FindCommand(const CLI::App& tool,
                            const std::vector<std::string>& words);

// "unknown command 'WORDS'", with the nearest name of the level where the
// words stop matching when one is close enough to be a slip of the keys.
std::string UnknownCommandText(const CLI::App& tool,
                               const std::vector<std::string>& words);

// The command words at the start of `args` (the arguments after the tool's
// name): the words from the first that is not an option, one per level of
// subcommands, up to the first word that names none. Empty when `args`
// give no command. The tool's own options take no values, so skipping the
// leading options is enough to find the command.
std::vector<std::string> CommandWords(const CLI::App& tool,
                                      const std::vector<std::string>& args);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_COMMANDS_H_
