// Runs the telvar-tile executable and collects what it printed.

#ifndef TESTS_TOOLS_CLI_TOOL_RUNNER_H_
#define TESTS_TOOLS_CLI_TOOL_RUNNER_H_

#include <string>
#include <vector>

namespace telvar_test {

struct ToolRun {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with `args` (no shell: each is one argument), standard
// input from `stdin_path` when not empty.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& stdin_path = "");

// The same with standard output sent to `stdout_path` (opened for writing,
// created if missing); `out` stays empty.
ToolRun RunToolWithStdout(const std::vector<std::string>& args,
                          const std::string& stdout_path);

// Starts the tool with standard input, output and error on /dev/null and
// returns its process id (-1 when it cannot start); WaitTool waits for it and
// returns its exit status, or -1 when it did not exit normally (killed).
int StartTool(const std::vector<std::string>& args);
int WaitTool(int pid);

}  // namespace telvar_test

#endif  // TESTS_TOOLS_CLI_TOOL_RUNNER_H_
