#include "python/src/grid_building.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "python/src/array_rows.h"
#include "python/src/listed_aps.h"
#include "python/src/tile_failure.h"
#include "tools/common/ap_list.h"
#include "tools/common/file_io.h"
#include "tools/common/utc_time.h"
#include "tools/writer/ap_encoding.h"
#include "tools/writer/stored_tile_writer.h"
#include "tools/writer/tile_grid.h"

namespace telvar {
namespace python {

namespace py = pybind11;

namespace {

// What `build --grid` gives every tile unless told otherwise.
constexpr int kDistanceBytes = 2;

py::dict SkippedDict(const common::SkippedRows& rows) {
  py::dict skipped;
  skipped["count"] = rows.count;
  skipped["first_lines"] = rows.first_lines;
  skipped["first_reason"] = rows.first_reason;
  skipped["text"] = rows.count == 0 ? std::string() : rows.Describe();
  return skipped;
}

// The AP list at `path`, as `build` reads it: its APs in list order, with
// their lines, and the rows skipped as unparsable or as repeated MACs.
py::tuple ReadApList(const std::string& path) {
  common::ApList list;
  std::string error;
  {
    py::gil_scoped_release unlocked;
    error = common::ReadApList(path, false, &list);
  }
  if (!error.empty()) throw FileFailure(path, error);
  py::dict skipped;
  skipped["unparsable"] = SkippedDict(list.unparsable);
  skipped["duplicates"] = SkippedDict(list.duplicates);
  return py::make_tuple(ListedApArray(list.aps), skipped);
}

writer::TileGrid Grid(double step_lat, double step_lon) {
  // The tool's bounds, checked before any cell index is computed.
  const std::string error = writer::CheckGridSteps(step_lat, step_lon);
  if (!error.empty()) throw py::value_error(error);
  return writer::TileGrid(step_lat, step_lon);
}

// The row and column of each AP's cell, for splitting a list by cell.
py::tuple GridCells(const py::array_t<ListedApRow>& aps, double step_lat,
                    double step_lon) {
  const writer::TileGrid grid = Grid(step_lat, step_lon);
  const std::vector<ListedApRow> in = ArrayRows(aps);
  const auto count = static_cast<py::ssize_t>(in.size());
  py::array_t<int64_t> rows(count);
  py::array_t<int64_t> columns(count);
  for (py::ssize_t i = 0; i < count; ++i) {
    rows.mutable_data()[i] = grid.RowOf(in[i].lat);
    columns.mutable_data()[i] = grid.ColumnOf(in[i].lon);
  }
  return py::make_tuple(rows, columns);
}

// The tiles of the cells that `aps` (in list order) fall into, written to
// `out_dir` as `build --grid` writes them with its default encoding. Returns
// the names of the tiles written, in cell order, the number of APs in them
// and the APs left out as outside their tile.
py::dict BuildGridTiles(const py::array_t<ListedApRow>& aps, double step_lat,
                        double step_lon, const std::string& out_dir,
                        int64_t creation_msec, const std::string& copyright,
                        int max_age_hour) {
  if (max_age_hour < 1 || max_age_hour > 65535) {
    throw py::value_error("max_age_hour must be 1 to 65535");
  }
  if (copyright.size() > 9999) {
    throw py::value_error("copyright: at most 9999 bytes");
  }
  const writer::TileGrid grid = Grid(step_lat, step_lon);
  const std::vector<common::ListedAp> list = ListedApsFromArray(aps);
  writer::TilePlan plan;
  std::vector<std::string> names;
  std::string error;
  std::string failed_file = out_dir;
  {
    py::gil_scoped_release unlocked;
    // Other parts write into the same folder: each tile is replaced on its
    // own, complete or not at all, and the folder synced once for the set.
    common::FileSetReplacement tiles;
    error = writer::PlanGrid(grid, list, kDistanceBytes, 0, &plan);
    if (error.empty()) {
      std::error_code ignored;
      std::filesystem::create_directories(out_dir, ignored);
    }
    for (size_t t = 0; error.empty() && t < plan.tiles.size(); ++t) {
      const writer::PlannedTile& tile = plan.tiles[t];
      writer::StoredTileWriter tile_writer;
      tile_writer.setCopyright(copyright);
      writer::StoredTileHeader& header = tile_writer.header();
      header.time_of_file_creation_msec = creation_msec;
      header.max_age_hour = static_cast<uint16_t>(max_age_hour);
      header.num_bytes_for_distance = kDistanceBytes;
      header.size_per_AP_record =
          static_cast<uint16_t>(writer::ApRecordSize(kDistanceBytes, true));
      std::vector<unsigned char> bytes;
      error = writer::WritePlannedTile(list, plan, tile, true, &tile_writer,
                                       &bytes);
      failed_file = (std::filesystem::path(out_dir) / tile.name).string();
      if (error.empty()) {
        error = tiles.Replace(failed_file, bytes.data(), bytes.size());
      }
      if (error.empty()) names.push_back(tile.name);
    }
    tiles.Finish();
  }
  if (!error.empty()) throw FileFailure(failed_file, error);
  py::dict built;
  built["tiles"] = names;
  built["aps"] = plan.order.size();
  built["outside"] = SkippedDict(plan.outside);
  return built;
}

int64_t ParseCreationTime(const std::string& text) {
  int64_t msec = 0;
  if (!common::ParseCreationTime(text, &msec)) {
    throw py::value_error(
        "created: not \"now\", milliseconds or a date YYYY-MM-DD[THH:MM:SS] "
        "(or SOURCE_DATE_EPOCH is not whole seconds)");
  }
  return msec;
}

}  // namespace

void BindGridBuilding(py::module_& module) {
  module.def("read_ap_list", &ReadApList, py::arg("path"));
  module.def("grid_cells", &GridCells, py::arg("aps"), py::arg("step_lat"),
             py::arg("step_lon"));
  module.def("build_grid_tiles", &BuildGridTiles, py::arg("aps"),
             py::arg("step_lat"), py::arg("step_lon"), py::arg("out_dir"),
             py::arg("creation_msec"), py::arg("copyright"),
             py::arg("max_age_hour"));
  module.def("parse_creation_time", &ParseCreationTime, py::arg("text"),
             "ms since 1970 for a creation time as `telvar-tile build "
             "--created` takes it.");
}

}  // namespace python
}  // namespace telvar
