// Locating scans for Python, as `telvar-tile locate` does: every *.tile of
// a directory loaded in name order, each scan located with the tool's
// locator.

#ifndef PYTHON_SRC_LOCATING_H_
#define PYTHON_SRC_LOCATING_H_

#include <pybind11/pybind11.h>

namespace telvar {
namespace python {

// Registers locate_scans.
void BindLocating(pybind11::module_& module);

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_LOCATING_H_
