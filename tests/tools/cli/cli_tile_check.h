// Helpers of the telvar-tile tests: looking APs up in a tile through the
// library, the way a positioning host would, and running the tool.

#ifndef TESTS_TOOLS_CLI_CLI_TILE_CHECK_H_
#define TESTS_TOOLS_CLI_CLI_TILE_CHECK_H_

#include <optional>
#include <string>

#include <telvar/tile_file.h>

#include "tools/writer/stored_tile_writer.h"

namespace telvar_test {

// What a position lookup delivers, in degrees.
struct LookedUpAp {
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  float mar_m = 0.0f;
  float hepe_m = 0.0f;
  unsigned reliability = 0;
};

// The AP of `mac` in a loaded tile, or nothing when the lookup does not
// find it (or fails).
std::optional<LookedUpAp> LookUp(telvar::TileFile& tile,
                                 const telvar::writer::Mac& mac);

// Metres north and east from `a` to `b` in the lookup's own scale: degrees
// of latitude × 111132.7, degrees of longitude × that × the cosine of the
// tile origin's latitude `origin_lat_deg`.
double NorthMeters(double a_lat_deg, double b_lat_deg);
double EastMeters(double origin_lat_deg, double a_lon_deg, double b_lon_deg);

struct ToolRun {
  int status = -1;  // exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs telvar-tile with `arguments` (shell words) in `directory`.
ToolRun RunTool(const std::string& directory, const std::string& arguments);

}  // namespace telvar_test

#endif  // TESTS_TOOLS_CLI_CLI_TILE_CHECK_H_
