// telvar-tile lookup: where a tile places access points.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>

#include "tools/cli/commands.h"
#include "tools/cli/header_json.h"
#include "tools/cli/json_output.h"
#include "tools/common/mac_text.h"
#include "tools/common/number_text.h"
#include "tools/common/result_text.h"
#include "tools/positioning/tile_loader.h"
#include "util/angles.h"

namespace telvar {
namespace cli {
namespace {

struct LookupOptions {
  std::string tile;
  std::vector<std::string> macs;
  bool json = false;
};

// One MAC's answer. Sets `*status` to 1 when the lookup fails.
Json LookupOne(const std::string& tile_path, TileFile* tile,
               const MacAddress& mac, int* status) {
  Json answer;
  answer["mac"] = common::MacText(mac);
  bool found = false;
  Point2DER position;
  unsigned int index = 0;
  // The code and `found` answer different questions: a non-zero code is a failed lookup, while
  // code 0 with `found` false is a MAC the tile does not have, which leaves `*status` alone.
  const int result = tile->lookup(found, mac, position, &index, 0);
  if (result != 0) {
    *status = common::ReportFailure(tile_path, "lookup", result);
    // A failed lookup also says found: false; the members result and meaning tell it apart from a
    // MAC that is absent.
    answer["found"] = false;
    answer["result"] = result;
    answer["meaning"] = common::ResultText("lookup", result);
    return answer;
  }
  answer["found"] = found;
  // `position` and `index` hold an answer just when the MAC was found, so their members are left
  // out otherwise.
  if (!found) return answer;
  answer["index"] = index;
  // The library turned degrees into radians with this factor; dividing
  // by it gives back the degrees it computed.
  answer["lat"] = position.lat / kDegreeToRadian;
  answer["lon"] = position.lon / kDegreeToRadian;
  answer["mar_m"] = position.mar;
  answer["hepe_m"] = position.error;
  answer["reliability"] = position.reliability;
  return answer;
}

// The answer as it is printed, as text or JSON: the derived position to
// 1e-7 degrees and the distances to 0.1 m, without the noise of their
// arithmetic.
Json Readable(Json answer) {
  // Answers without a position lack these keys. Indexing a missing key would add it as null, and
  // get<double>() on null throws, hence the contains tests.
  for (const char* key : {"lat", "lon"}) {
    if (answer.contains(key)) {
      answer[key] = common::PrintedDegrees(answer[key].get<double>());
    }
  }
  for (const char* key : {"mar_m", "hepe_m"}) {
    if (answer.contains(key)) {
      answer[key] = common::PrintedMetres(answer[key].get<double>());
    }
  }
  return answer;
}

// All MACs are parsed before the tile is loaded, so a malformed one ends the run with a usage
// error and no partial output.
int RunLookup(const LookupOptions& options) {
  std::vector<MacAddress> macs;
  for (const std::string& text : options.macs) {
    common::MacBytes bytes;
    MacAddress mac;
    if (!common::ParseMac(text, &bytes)) {
      return common::ReportUsageError(
          "malformed MAC '" + text +
          "' (expected 12 hex digits, optionally as "
          "pairs separated by ':' or '-')");
    }
    // Text that parses can still be refused here, as twelve zeros are.
    if (mac.setMac(bytes.data()) != 0) {
      return common::ReportUsageError(
          "MAC '" + text + "' names no access point (all 00 or all FF)");
    }
    macs.push_back(mac);
  }
  positioning::LoadedTile loaded = positioning::LoadTile(options.tile);
  if (loaded.result != 0) {
    return common::ReportFailure(options.tile, loaded.operation, loaded.result);
  }
  int status = 0;
  Json answers = Json::array();
  for (const MacAddress& mac : macs) {
    // One `status` is shared by all lookups and not reset between them: a single failure makes the
    // run fail, while the other MACs still get their answers.
    answers.push_back(
        Readable(LookupOne(options.tile, loaded.tile.get(), mac, &status)));
  }
  if (options.json) {
    PrintJson(answers);
  } else {
    for (const Json& answer : answers) {
      // Puts a blank line between answers but not before the first. Comparing addresses works
      // because `answer` is a reference into the array; a copy would have an address of its own.
      if (&answer != &answers.front()) std::printf("\n");
      PrintFields(answer);
    }
  }
  return status;
}

}  // namespace

// The shared options outlive this function through the callback, since parsing fills them and
// RunLookup reads them later.
void AddLookupCommand(CLI::App* lookup, int& exit_status) {
  auto options = std::make_shared<LookupOptions>();
  lookup->footer(
      "Load a stored tile (digest checked) and look up access points. Per "
      "MAC prints mac, found and, when found, index (in the MAC index), lat "
      "and lon (degrees), mar_m, hepe_m and reliability. MACs are 12 hex "
      "digits in any case, bare or as pairs separated by ':' or '-'.");
  lookup->add_option("TILE", options->tile, "stored tile file")->required();
  lookup->add_option("MAC", options->macs, "MAC addresses")->required();
  lookup->add_flag("--json", options->json, "one JSON array, one object a MAC");
  lookup->callback(
      [options, &exit_status] { exit_status = RunLookup(*options); });
}

}  // namespace cli
}  // namespace telvar
