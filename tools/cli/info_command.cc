// telvar-tile info: stored tiles loaded with the digest check, their header
// copies, rectangles and lifetimes.

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/header_json.h"
#include "tools/cli/json_output.h"
#include "tools/common/number_text.h"
#include "tools/common/result_text.h"
#include "tools/common/utc_time.h"
#include "tools/positioning/tile_loader.h"

namespace telvar {
namespace cli {
namespace {

// loadHeaderAndIndex computes and compares the digest before it reads any
// other field, so a code of a later step means the digest matched, 12
// means it did not, and an earlier code means it was never compared.
Json DigestOk(const positioning::LoadedTile& loaded) {
  constexpr int kDigestMismatch = 12;
  if (loaded.result == 0) return true;
  if (loaded.operation != "loadHeaderAndIndex") return nullptr;
  if (loaded.result == kDigestMismatch) return false;
  return loaded.result > kDigestMismatch ? Json(true) : Json(nullptr);
}

Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

Json TileInfo(const std::string& path, const positioning::LoadedTile& loaded) {
  Json info;
  info["file"] = path;
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    info["size_bytes"] = static_cast<int64_t>(status.st_size);
  }
  if (loaded.result != 0) info["operation"] = loaded.operation;
  info["result"] = loaded.result;
  info["meaning"] = common::ResultText(loaded.operation, loaded.result);
  info["digest_ok"] = DigestOk(loaded);
  if (loaded.result != 0) return info;

  const TileFile& t = *loaded.tile;
  AppendHeaderJson(t, &info);
  info["rectangle"] = {{"south_deg", t.latitude_deg},
                       {"west_deg", t.longitude_deg},
                       {"north_deg", t.latitude_deg + t.step_in_latitude_deg},
                       {"east_deg", t.longitude_deg + t.step_in_longitude_deg}};
  const int64_t expiry =
      common::ExpirySecond(t.time_of_file_creation_msec, t.max_age_hour);
  info["creation_utc"] =
      TextOrNull(common::UtcTextFromMillis(t.time_of_file_creation_msec));
  info["expiry_second"] = expiry;
  info["expiry_utc"] = TextOrNull(common::UtcTextFromSeconds(expiry));
  return info;
}

int RunInfo(const std::vector<std::string>& paths, bool json) {
  int status = 0;
  int printed = 0;
  Json all = Json::array();
  for (const std::string& path : paths) {
    positioning::LoadedTile loaded = positioning::LoadTile(path);
    if (loaded.result != 0) {
      status = common::ReportFailure(path, loaded.operation, loaded.result);
    }
    Json info = TileInfo(path, loaded);
    // The far edges are sums: printed as positions, to 1e-7 degrees. The
    // header members keep every digit.
    if (info.contains("rectangle")) {
      for (const char* edge : {"north_deg", "east_deg"}) {
        Json& value = info["rectangle"][edge];
        value = common::PrintedDegrees(value.get<double>());
      }
    }
    if (json) {
      all.push_back(std::move(info));
    } else if (loaded.result == 0) {
      // A tile that failed is its error line alone.
      if (printed++ > 0) std::printf("\n");
      PrintFields(info);
    }
  }
  if (json) PrintJson(paths.size() == 1 ? all[0] : all);
  return status;
}

}  // namespace

void AddInfoCommand(CLI::App* info, int& exit_status) {
  auto paths = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  info->footer(
      "Load stored tiles with the digest check and print, per tile: file, "
      "size_bytes, result (the load's code) and its meaning, digest_ok, the "
      "header members by name (the OPTIONAL ones only when present) with "
      "their ...Present flags, the rectangle in degrees, creation_utc and "
      "expiry_utc (creation + max_age_hour) as ISO 8601 UTC. A tile that "
      "fails to load is one error line on standard error (and with --json "
      "an entry with its code); the exit status is then 1.");
  info->add_option("TILE", *paths, "stored tile files")->required();
  info->add_flag("--json", *json,
                 "one JSON document: an object, or an array for several "
                 "tiles");
  info->callback(
      [paths, json, &exit_status] { exit_status = RunInfo(*paths, *json); });
}

}  // namespace cli
}  // namespace telvar
