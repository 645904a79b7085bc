// Tiles for a grid of cells for Python, as `telvar-tile build --grid`
// makes them: the AP list read as the tool reads it, and the tiles of the
// cells that a list of APs falls into.
//
// The cells are independent: a cell's tile depends only on the APs in it
// and their list order, so the list may be split by cell and each part
// built apart into the same tiles.

#ifndef PYTHON_SRC_GRID_BUILDING_H_
#define PYTHON_SRC_GRID_BUILDING_H_

#include <pybind11/pybind11.h>

namespace telvar {
namespace python {

// Registers read_ap_list, grid_cells, build_grid_tiles and
// parse_creation_time.
void BindGridBuilding(pybind11::module_& module);

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_GRID_BUILDING_H_
