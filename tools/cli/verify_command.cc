// telvar-tile verify: whether stored tiles load with the digest check.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/common/result_text.h"
#include "tools/positioning/tile_loader.h"

namespace telvar {
namespace cli {
namespace {

// Carries on after a tile that fails, so one bad file does not hide the state of those after it.
int RunVerify(const std::vector<std::string>& paths) {
  int status = 0;
  for (const std::string& path : paths) {
    positioning::LoadedTile loaded = positioning::LoadTile(path);
    if (loaded.result == 0) {
      std::printf("%s: ok\n", path.c_str());
      continue;
    }
    // A later tile that loads leaves this value alone; after several failures the last one decides
    // what is returned.
    status = common::ReportFailure(path, loaded.operation, loaded.result);
  }
  return status;
}

}  // namespace

void AddVerifyCommand(CLI::App* verify, int& exit_status) {
  // CLI11 fills this vector while parsing, after this function has returned. The callback's copy
  // of the pointer keeps it alive until then; `exit_status` is held by reference, so the caller
  // must keep it alive as long.
  auto paths = std::make_shared<std::vector<std::string>>();
  verify->footer(
      "Load stored tiles with the digest check and print 'TILE: ok' for "
      "each that loads; each that does not is one line on standard error, "
      "'telvar-tile: TILE: OPERATION failed: code N (MEANING)'. Exit status "
      "0 only when every tile loads.");
  verify->add_option("TILE", *paths, "stored tile files")->required();
  verify->callback([paths, &exit_status] { exit_status = RunVerify(*paths); });
}

}  // namespace cli
}  // namespace telvar
