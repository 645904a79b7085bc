// The commands of telvar-tile. Each is a row of the command table
// (command_table.cc): its name, its one-line summary for --help, and the
// function in the command's own file that gives the subcommand its options,
// help text and callback. When the subcommand runs, it stores the process
// exit status in `exit_status` (0 success, 1 a failure it reported, 2 bad
// usage).

#ifndef TOOLS_CLI_COMMANDS_H_
#define TOOLS_CLI_COMMANDS_H_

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

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_COMMANDS_H_
