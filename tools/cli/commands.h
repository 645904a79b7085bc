// The subcommands of telvar-tile. Each Add...Command registers one
// subcommand (with its options and --help text) on `app`; when the
// subcommand runs, it stores the process exit status in `exit_status`
// (0 success, 1 a failure it reported, 2 bad usage).

#ifndef TOOLS_CLI_COMMANDS_H_
#define TOOLS_CLI_COMMANDS_H_

namespace CLI {
class App;
}

namespace telvar {
namespace cli {

void AddInfoCommand(CLI::App& app, int& exit_status);
void AddVerifyCommand(CLI::App& app, int& exit_status);
void AddLookupCommand(CLI::App& app, int& exit_status);
void AddCsvCommand(CLI::App& app, int& exit_status);
void AddHeaderCommand(CLI::App& app, int& exit_status);
void AddBuildCommand(CLI::App& app, int& exit_status);
void AddPackCommand(CLI::App& app, int& exit_status);
void AddPreprocessCommand(CLI::App& app, int& exit_status);
void AddGeojsonCommand(CLI::App& app, int& exit_status);
void AddSvgCommand(CLI::App& app, int& exit_status);
void AddTraceCommand(CLI::App& app, int& exit_status);
void AddUsageCommand(CLI::App& app, int& exit_status);
void AddLearnCommand(CLI::App& app, int& exit_status);
void AddLocateCommand(CLI::App& app, int& exit_status);
void AddDemoCommand(CLI::App& app, int& exit_status);
void AddCodesCommand(CLI::App& app, int& exit_status);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_COMMANDS_H_
