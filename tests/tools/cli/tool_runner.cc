/*
 * Starts the tile tool as a child process with its standard streams bound to files, and turns its
 * end into an exit status and text. Spawn launches it; Run adds a temporary folder for the
 * captured streams, waits and reads them back, and the two public run functions only choose its
 * paths. StartTool returns the bare process id so a caller can signal the child, and needs a
 * WaitTool afterwards to collect it. As the streams are files, the child cannot block on a full
 * pipe while the parent waits.
 */
#include "tests/tools/cli/tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/emulation.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace telvar_test {
namespace {

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

namespace {

// Starts the tool with `args` and the three standard streams opened from
// the given paths; returns the process id or -1.
int Spawn(const std::vector<std::string>& args, const std::string& in_path,
          const std::string& out_path, const std::string& err_path) {
  // Through the cross target's runner, if any (found on PATH).
  std::vector<std::string> argv_text = ProgramRunner();
  argv_text.push_back(TELVAR_TILE_TOOL);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must not change from here until the spawn. An empty
  // argument is passed on as an empty string.
  for (std::string& arg : argv_text) argv.push_back(&arg[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawnp returns the error instead of setting errno, and leaves the id unspecified on
  // failure, hence the reset to -1.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

ToolRun Run(const std::vector<std::string>& args, const std::string& stdin_path,
            const std::string& stdout_path) {
  TempDir capture;
  const std::string out_path =
      stdout_path.empty() ? capture.file("out") : stdout_path;
  const std::string err_path = capture.file("err");
  ToolRun run;
  const int pid = Spawn(args, stdin_path.empty() ? "/dev/null" : stdin_path,
                        out_path, err_path);
  // When nothing was started the status keeps its initial -1, the same value a killed tool gives.
  if (pid > 0) run.exit_status = WaitTool(pid);
  // A stdout path from the caller is not read back: /dev/full, for one, delivers zeros without
  // end.
  if (stdout_path.empty()) run.out = ReadText(out_path);
  run.err = ReadText(err_path);
  return run;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& stdin_path) {
  return Run(args, stdin_path, "");
}

ToolRun RunToolWithStdout(const std::vector<std::string>& args,
                          const std::string& stdout_path) {
  return Run(args, "", stdout_path);
}

int StartTool(const std::vector<std::string>& args) {
  return Spawn(args, "/dev/null", "/dev/null", "/dev/null");
}

int WaitTool(int pid) {
  int status = 0;
  // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace telvar_test
