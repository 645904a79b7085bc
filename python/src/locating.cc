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
#include "tools/positioning/position_estimator.h"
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

// A scan file open for reading, closed when it goes.
class ScanFile {
 public:
  explicit ScanFile(const std::string& path)
      : path_(path), in_(std::fopen(path.c_str(), "rb")) {
    if (in_ == nullptr) throw FileFailure(path, "cannot be read");
  }
  // Read only: nothing is lost if closing fails.
  ~ScanFile() { (void)std::fclose(in_); }
  ScanFile(const ScanFile&) = delete;
  ScanFile& operator=(const ScanFile&) = delete;

  // Surveys the file, for its bad lines and where its scans end.
  positioning::ScanSurvey Survey() const {
    positioning::ScanSurvey survey = positioning::SurveyScans(in_);
    if (survey.read_failed) throw FileFailure(path_, "cannot be read");
    return survey;
  }
  // The file again from its start, for a stream when the survey kept no
  // runs.
  std::FILE* Rewound() const {
    if (std::fseek(in_, 0, SEEK_SET) != 0) {
      throw FileFailure(path_, "cannot be read");
    }
    return in_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* in_;
};

// What is kept of a scan's fix for the result: not the known APs, which
// would hold as much as the scan's lines.
struct Located {
  positioning::PositionFix fix;
  int aps_heard;
  int aps_known;
};

// The fixes of the scans in `scans_path` with the tiles of `tiles_dir`:
// per scan its id, position (NaN when no AP of it is known), accuracy and
// the APs heard, known and used; beside them the tiles that failed to
// load, the scan lines skipped (their count and the first ten's numbers,
// as the tool reports them) and the AP records that could not be read.
py::dict LocateScans(const std::string& tiles_dir,
                     const std::string& scans_path) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  positioning::UsageTileSet tiles;
  std::vector<TileLoadFailure> failures;
  // Only the results are held: the scans are streamed, each located and
  // let go once complete.
  std::vector<std::string> scan_ids;
  std::vector<Located> fixes;
  uint64_t bad_lines = 0;
  std::vector<uint64_t> first_bad_lines;
  uint64_t lookup_failures = 0;
  {
    py::gil_scoped_release unlocked;
    const ScanFile file(scans_path);
    const positioning::ScanSurvey survey = file.Survey();
    bad_lines = survey.bad_lines;
    first_bad_lines = survey.first_bad_lines;
    LoadTiles(tiles_dir, &tiles, &failures);
    positioning::ScanLocator locator(tiles.files());
    positioning::ScanStream stream(
        survey.runs.is_open() ? nullptr : file.Rewound(), &survey);
    positioning::Scan scan;
    while (stream.Next(&scan)) {
      const positioning::ScanFix f = locator.Locate(scan);
      fixes.push_back({f.fix, f.aps_heard, f.aps_known});
      scan_ids.push_back(std::move(scan.id));
    }
    if (stream.failed()) throw FileFailure(file.path(), "cannot be read");
    lookup_failures = locator.lookup_failures();
  }
  const auto count = static_cast<py::ssize_t>(fixes.size());
  py::list ids;
  py::array_t<double> lat(count), lon(count), accuracy(count);
  py::array_t<int32_t> heard(count), known(count), used(count);
  for (py::ssize_t i = 0; i < count; ++i) {
    const Located& f = fixes[i];
    ids.append(scan_ids[i]);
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
  result["bad_lines"] = bad_lines;
  result["first_bad_lines"] = first_bad_lines;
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
