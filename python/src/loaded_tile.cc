/*
 * Loads a stored tile once and answers from it: the header as a dict, lookups and the AP list as
 * structured numpy arrays, and a CSV dump. The constructor either leaves a loaded tile or throws,
 * so the other methods use the tile without a null check. Lookups and the dump share one pattern:
 * the library runs with the GIL released and the mutex held, a failure is kept in locals, and it
 * is thrown once that block has ended.
 */
#include "python/src/loaded_tile.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>

#include "python/src/mac_arguments.h"
#include "python/src/tile_failure.h"
#include "tools/common/file_io.h"
#include "tools/common/header_fields.h"
#include "tools/common/mac_text.h"
#include "tools/common/output_file.h"
#include "tools/common/scratch_file.h"
#include "tools/positioning/tile_loader.h"
#include "util/angles.h"

namespace telvar {
namespace python {

namespace py = pybind11;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Packs the six bytes with byte 0 most significant, so 00:00:00:00:01:02 becomes 258 and keys sort
// as their MACs do.
uint64_t MacKey(const MacAddress& mac) {
  common::MacBytes bytes;
  for (int b = 0; b < MacAddress::kLength; ++b) bytes[b] = mac[b];
  return common::MacKey(bytes);
}

// Point2DER holds radians; dividing by the factor the lookup multiplied
// with gives back its degrees to the last bit, as the tool prints them.
void SetPosition(const Point2DER& position, double* lat, double* lon) {
  *lat = position.lat / kDegreeToRadian;
  *lon = position.lon / kDegreeToRadian;
}

}  // namespace

LoadedTile::LoadedTile(std::string path, bool verify) : path_(std::move(path)) {
  positioning::LoadedTile loaded;
  {
    py::gil_scoped_release unlocked;
    loaded = positioning::LoadTile(path_, verify);
  }
  if (loaded.result != 0) {
    throw TileFailure(path_, loaded.operation, loaded.result);
  }
  // Reached only after a successful load; a throw above means that no object with an empty tile_
  // reaches Python.
  tile_ = std::move(loaded.tile);
}

py::dict LoadedTile::Header() const {
  py::dict header;
  // The generic lambda takes whatever type a field has, and the assignment converts it to a Python
  // object, which needs the GIL.
  common::VisitHeaderFields(*tile_, [&header](const char* name, auto value) {
    header[name] = value;
  });
  return header;
}

py::array_t<LookupRow> LoadedTile::Lookup(py::handle macs) {
  // Reads Python objects, so it must come before the GIL is released; the loop below touches only
  // C++ values and the raw row memory.
  const std::vector<MacAddress> wanted = MacsFromPython(macs);
  py::array_t<LookupRow> rows(static_cast<py::ssize_t>(wanted.size()));
  LookupRow* out = rows.mutable_data();
  int failed_code = 0;
  size_t failed_at = 0;
  {
    // The GIL must go before the mutex is taken. Destructors run in reverse, so the mutex is freed
    // before the GIL is taken back; in the other order, a thread waiting for the mutex with the
    // GIL held would deadlock with the mutex's owner waiting for the GIL.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(calls_);
    for (size_t i = 0; i < wanted.size(); ++i) {
      LookupRow& row = out[i];
      // The new array's memory is uninitialised, so each row starts as a complete miss; a MAC not
      // found keeps it as it is.
      row =
          LookupRow{MacKey(wanted[i]), false, -1, kNaN, kNaN, kNaNf, kNaNf, 0};
      bool found = false;
      Point2DER position;
      unsigned int index = 0;
      const int result = tile_->lookup(found, wanted[i], position, &index, 0);
      if (result != 0) {
        failed_code = result;
        failed_at = i;
        break;
      }
      if (!found) continue;
      row.found = true;
      row.index = index;
      SetPosition(position, &row.lat, &row.lon);
      row.mar_m = position.mar;
      row.hepe_m = position.error;
      row.reliability = static_cast<uint8_t>(position.reliability);
    }
  }
  // One failing lookup fails the whole call: the loop stopped there, and the rows after it were
  // never filled.
  if (failed_code != 0) {
    throw TileFailure(path_, "lookup", failed_code,
                      "MAC " + common::MacText(wanted[failed_at]));
  }
  return rows;
}

py::array_t<ApRow> LoadedTile::Aps() {
  const unsigned count = tile_->accessPointCount();
  py::array_t<ApRow> rows(static_cast<py::ssize_t>(count));
  ApRow* out = rows.mutable_data();
  bool failed = false;
  int failed_code = 0;
  unsigned failed_at = 0;
  unsigned failed_entry = 0;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(calls_);
    for (unsigned i = 0; i < count; ++i) {
      MacAddress mac;
      tile_->accessPointMac(i, &mac);
      bool found = false;
      Point2DER position;
      unsigned entry = 0;
      const int result = tile_->lookup(found, mac, position, &entry, i);
      // Looking up entry i's own MAC must lead back to i. If entries 4 and 5 held the same MAC and
      // the lookup for 5 delivered 4, the call would fail naming index 5 and entry 4.
      if (result != 0 || !found || entry != i) {
        failed = true;
        failed_code = result;
        failed_at = i;
        // Valid entries run from 0 to count - 1, so count itself can stand for "no entry" in the
        // message below.
        failed_entry = found ? entry : count;
        break;
      }
      ApRow& row = out[i];
      row.mac = MacKey(mac);
      SetPosition(position, &row.lat, &row.lon);
      row.mar_m = position.mar;
      row.hepe_m = position.error;
      row.reliability = static_cast<uint8_t>(position.reliability);
    }
  }
  const std::string where = "AP at index " + std::to_string(failed_at);
  if (failed && failed_code != 0) {
    throw TileFailure(path_, "lookup", failed_code, where);
  }
  if (failed) {
    // The lookup succeeded but answered for another entry, or none: the
    // index repeats a MAC.
    throw std::runtime_error(path_ + ": " + where + ": lookup delivers " +
                             (failed_entry == count
                                  ? std::string("no entry")
                                  : "entry " + std::to_string(failed_entry)));
  }
  return rows;
}

void LoadedTile::WriteCsv(const std::string& output) {
  if (!common::InputOverwrittenBy(output, {path_}).empty()) {
    throw FileFailure(output, "output would replace the tile read");
  }
  // The dump writes a file it opens by name; the output is written from it
  // as the tool writes its outputs.
  common::ScratchFile scratch;
  std::string error;
  if (!scratch.Create(&error)) throw FileFailure(output, error);
  int result = 0;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(calls_);
    result = tile_->writeCsv(scratch.path().c_str());
  }
  if (result != 0) throw TileFailure(path_, "writeCsv", result);
  common::Bytes text;
  if (!scratch.Read(&text, &error)) throw FileFailure(output, error);
  // The dump is complete in memory by now, so a failure in any earlier step leaves an existing
  // output untouched. An empty string means success.
  error = common::ReplaceFile(output, text);
  if (!error.empty()) throw FileFailure(output, error);
}

void BindLoadedTile(py::module_& module) {
  // pybind11 needs these dtypes registered before the first array of either row type is made; the
  // member names become the field names seen in numpy.
  PYBIND11_NUMPY_DTYPE(LookupRow, mac, found, index, lat, lon, mar_m, hepe_m,
                       reliability);
  PYBIND11_NUMPY_DTYPE(ApRow, mac, lat, lon, mar_m, hepe_m, reliability);
  py::class_<LoadedTile>(module, "LoadedTile",
                         "A stored tile loaded by the library (see Tile).")
      .def(py::init<std::string, bool>(), py::arg("path"),
           py::arg("verify") = true)
      .def_property_readonly("path", &LoadedTile::path)
      .def("header", &LoadedTile::Header)
      .def("lookup", &LoadedTile::Lookup, py::arg("macs"))
      .def("aps", &LoadedTile::Aps)
      .def("write_csv", &LoadedTile::WriteCsv, py::arg("output"));
}

}  // namespace python
}  // namespace telvar
