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

}  // namespace telvar_test

#endif  // TESTS_TOOLS_CLI_TOOL_RUNNER_H_
