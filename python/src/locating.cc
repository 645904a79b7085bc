#include "python/src/locating.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "python/src/tile_failure.h"
#include "tools/common/result_text.h"
#include "tools/positioning/scan_csv.h"
#include "tools/positioning/scan_locator.h"
#include "tools/positioning/tile_loader.h"
#include "tools/positioning/usage_tile_set.h"

namespace telvar {
namespace python {

namespace py = pybind11;

namespace {

struct TileLoadFailure {
  std::string path;
  std::string operation;
  int code;
};

// Every *.tile of `dir` in name order, loaded with the digest check, as
// locate loads them; the tiles that fail are left out and listed.
void LoadTiles(const std::string& dir, positioning::UsageTileSet* set,
               std::vector<TileLoadFailure>* failures) {
  std::error_code error;
  std::vector<std::string> paths;
  for (std::filesystem::directory_iterator it(dir, error), end;
       !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".tile") paths.push_back(it->path());
  }
  if (error) throw FileFailure(dir, "cannot be read as a directory");
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    positioning::LoadedTile loaded = positioning::LoadTile(path);
    if (loaded.result != 0) {
      failures->push_back({path, loaded.operation, loaded.result});
      continue;
    }
    set->Add(std::move(loaded.tile));
  }
}

positioning::ScanReadResult ReadScanFile(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) throw FileFailure(path, "cannot be read");
  positioning::ScanReadResult scans = positioning::ReadScans(in);
  (void)std::fclose(in);  // read only: nothing is lost if closing fails
  if (scans.read_failed) throw FileFailure(path, "cannot be read");
  return scans;
}

// The fixes of the scans in `scans_path` with the tiles of `tiles_dir`:
// per scan its id, position (NaN when no AP of it is known), accuracy and
// the APs heard, known and used; beside them the tiles that failed to
// load, the scan lines skipped and the AP records that could not be read.
py::dict LocateScans(const std::string& tiles_dir,
                     const std::string& scans_path) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  positioning::ScanReadResult scans;
  positioning::UsageTileSet tiles;
  std::vector<TileLoadFailure> failures;
  std::vector<positioning::ScanFix> fixes;
  uint64_t lookup_failures = 0;
  {
    py::gil_scoped_release unlocked;
    scans = ReadScanFile(scans_path);
    LoadTiles(tiles_dir, &tiles, &failures);
    positioning::ScanLocator locator(tiles.files());
    fixes.reserve(scans.scans.size());
    for (const positioning::Scan& scan : scans.scans) {
      fixes.push_back(locator.Locate(scan));
    }
    lookup_failures = locator.lookup_failures();
  }
  const auto count = static_cast<py::ssize_t>(fixes.size());
  py::list ids;
  py::array_t<double> lat(count), lon(count), accuracy(count);
  py::array_t<int32_t> heard(count), known(count), used(count);
  for (py::ssize_t i = 0; i < count; ++i) {
    const positioning::ScanFix& f = fixes[i];
    ids.append(scans.scans[i].id);
    lat.mutable_data()[i] = f.fix.valid ? f.fix.lat_deg : kNaN;
    lon.mutable_data()[i] = f.fix.valid ? f.fix.lon_deg : kNaN;
    accuracy.mutable_data()[i] = f.fix.valid ? f.fix.accuracy_m : kNaN;
    heard.mutable_data()[i] = f.aps_heard;
    known.mutable_data()[i] = f.aps_known;
    used.mutable_data()[i] = f.fix.valid ? f.fix.aps_used : 0;
  }
  py::list failed;
  for (const TileLoadFailure& f : failures) {
    failed.append(py::make_tuple(f.path, f.operation, f.code,
                                 common::ResultText(f.operation, f.code)));
  }
  py::dict result;
  result["scan_id"] = ids;
  result["lat"] = lat;
  result["lon"] = lon;
  result["accuracy_m"] = accuracy;
  result["aps_heard"] = heard;
  result["aps_known"] = known;
  result["aps_used"] = used;
  result["tile_failures"] = failed;
  result["bad_lines"] = scans.bad_lines;
  result["lookup_failures"] = lookup_failures;
  return result;
}

}  // namespace

void BindLocating(py::module_& module) {
  module.def("locate_scans", &LocateScans, py::arg("tiles_dir"),
             py::arg("scans_path"));
}

}  // namespace python
}  // namespace telvar
