/*
 * Looks up APs through the library, turns differences in degrees into metres and runs the tool as
 * a shell command. LookUp returns degrees, so its result can go straight into NorthMeters and
 * EastMeters. RunTool keeps both output streams under fixed names in the given directory, so runs
 * that share a directory must not overlap.
 */
#include "tests/tools/cli/cli_tile_check.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <telvar/host/log.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>

#include "tests/support/emulation.h"

namespace telvar_test {

namespace {

constexpr double kMeterPerDegreeLatitude = 111132.7;
constexpr double kDegreeToRadian = 0.017453292519943295;
constexpr double kDegreeToRadianForCosine = 0.0174532925;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Gives nullopt alike for a MAC that is refused, a lookup that fails and an AP that is not found.
// Afterwards the log level is info, whatever it was before.
std::optional<LookedUpAp> LookUp(telvar::TileFile& tile,
                                 const telvar::writer::Mac& mac) {
  telvar::MacAddress address;
  if (address.setMac(mac.data()) != 0) return std::nullopt;
  bool found = false;
  telvar::Point2DER position;
  // The lookup's info line per AP is not what these tests look at.
  ostrel::SetLogLevel(ostrel::kLogError);
  const int result = tile.lookup(found, address, position, nullptr, 0);
  ostrel::SetLogLevel(ostrel::kLogInfo);
  if (result != 0 || !found) return std::nullopt;
  LookedUpAp ap;
  ap.lat_deg = position.lat / kDegreeToRadian;
  ap.lon_deg = position.lon / kDegreeToRadian;
  ap.mar_m = position.mar;
  ap.hepe_m = position.error;
  ap.reliability = position.reliability;
  return ap;
}

double NorthMeters(double a_lat_deg, double b_lat_deg) {
  return (b_lat_deg - a_lat_deg) * kMeterPerDegreeLatitude;
}

// The cosine is taken at the origin's latitude, not at either point: at 60 degrees one degree
// counts about 55566 m.
double EastMeters(double origin_lat_deg, double a_lon_deg, double b_lon_deg) {
  return (b_lon_deg - a_lon_deg) *
         std::cos(origin_lat_deg * kDegreeToRadianForCosine) *
         kMeterPerDegreeLatitude;
}

ToolRun RunTool(const std::string& directory, const std::string& arguments) {
  const std::string out = directory + "/tool.out";
  const std::string err = directory + "/tool.err";
  // `arguments` reaches the shell as it is, so the caller quotes it; relative names are resolved
  // in `directory`.
  const std::string command = "cd '" + directory + "' && " +
                              ShellProgramRunner() + "'" TELVAR_TILE_EXE "' " +
                              arguments + " >'" + out + "' 2>'" + err + "'";
  ToolRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

}  // namespace telvar_test
