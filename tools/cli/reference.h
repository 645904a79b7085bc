// The tool's reference pages, made from the commands it registers: the
// manual page telvar-tile(1) and the bash completion. Both walk a CLI::App
// that holds the command table's commands (AddCommands), their
// subcommands and their options, so that they name exactly what the tool
// accepts; nothing in them is written by hand per command.

#ifndef TOOLS_CLI_REFERENCE_H_
#define TOOLS_CLI_REFERENCE_H_

#include <string>

namespace CLI {
class App;
}

namespace telvar {
namespace cli {

// The manual page in man(7) roff: name, synopsis, the tool-wide options,
// one subsection per command and subcommand (its summary, its longer text,
// its arguments and options), the exit status. `version` goes into the
// page's header line.
std::string ManPage(const CLI::App& tool, const std::string& version);

// A bash script that registers the completion of `tool`'s name: command
// and subcommand names, the options of the command being typed, and file
// names for everything else.
std::string BashCompletion(const CLI::App& tool);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_REFERENCE_H_
