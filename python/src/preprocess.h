// preprocess(): a downloaded tile into its stored form through the
// library's preProcess, as `telvar-tile preprocess` does it.

#ifndef PYTHON_SRC_PREPROCESS_H_
#define PYTHON_SRC_PREPROCESS_H_

#include <pybind11/pybind11.h>

namespace telvar {
namespace python {

// Registers preprocess in `module`.
void BindPreprocess(pybind11::module_& module);

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_PREPROCESS_H_
