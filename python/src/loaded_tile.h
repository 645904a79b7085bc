// A stored tile opened for Python: the library's tile file object, loaded
// the way the tool loads it, with lookups that fill numpy arrays.
//
// The GIL is released while the library reads the file, checks the digest
// or looks up MACs, so other Python threads run meanwhile. The library's
// calls on one object must not overlap; a mutex keeps two threads that
// share a tile from doing so.

#ifndef PYTHON_SRC_LOADED_TILE_H_
#define PYTHON_SRC_LOADED_TILE_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <telvar/tile_file.h>

namespace telvar {
namespace python {

// One row of a lookup's answer; `mac` is the 48-bit key, byte 0 most
// significant. A MAC the tile does not hold has found false, index -1 and
// NaN for the position and the errors.
struct LookupRow {
  uint64_t mac;
  bool found;
  int64_t index;  // in the tile's MAC index
  double lat;     // degrees
  double lon;
  float mar_m;
  float hepe_m;
  uint8_t reliability;
};

// One access point of a tile, as its lookup delivers it.
struct ApRow {
  uint64_t mac;
  double lat;  // degrees
  double lon;
  float mar_m;
  float hepe_m;
  uint8_t reliability;
};

class LoadedTile {
 public:
  // Names a new tile file object `path` and loads its header and MAC
  // index, checking the digest when `verify`. Raises TileError with the
  // step that failed.
  LoadedTile(std::string path, bool verify);

  const std::string& path() const { return path_; }

  // The header copy by its member names; the OPTIONAL members only when
  // present, their presence flags always.
  pybind11::dict Header() const;

  // Looks up each MAC; raises TileError for a lookup that fails.
  pybind11::array_t<LookupRow> Lookup(pybind11::handle macs);

  // Every AP of the tile in the order of its MAC index.
  pybind11::array_t<ApRow> Aps();

  // The library's CSV dump of the tile, written to `output` complete or
  // not at all.
  void WriteCsv(const std::string& output);

 private:
  std::string path_;
  std::unique_ptr<TileFile> tile_;
  std::mutex calls_;
};

// Registers the row dtypes and LoadedTile in `module`.
void BindLoadedTile(pybind11::module_& module);

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_LOADED_TILE_H_
