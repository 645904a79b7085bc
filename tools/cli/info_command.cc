// telvar-tile info: a stored tile's header, loaded with the digest check.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/result_text.h"
#include "tools/cli/tile_loader.h"

namespace telvar {
namespace cli {
namespace {

int RunInfo(const std::vector<std::string>& paths) {
  int status = 0;
  for (const std::string& path : paths) {
    LoadedTile loaded = LoadTile(path);
    if (loaded.result != 0) {
      status = ReportFailure(path, loaded.operation, loaded.result);
      continue;
    }
    const TileFile& t = *loaded.tile;
    std::printf(
        "file: %s\nlatitude_deg: %.17g\nlongitude_deg: %.17g\n"
        "num_access_points: %u\n",
        path.c_str(), t.latitude_deg, t.longitude_deg, t.num_access_points);
  }
  return status;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exit_status) {
  auto paths = std::make_shared<std::vector<std::string>>();
  CLI::App* info = app.add_subcommand(
      "info", "Load tiles with the digest check and show their headers");
  info->add_option("TILE", *paths, "stored tile files")->required();
  info->callback([paths, &exit_status] { exit_status = RunInfo(*paths); });
}

}  // namespace cli
}  // namespace telvar
