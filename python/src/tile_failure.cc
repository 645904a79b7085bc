/*
 * Carries C++ failures over to Python. TileFailure builds its message and keeps the parts
 * separately, so that the translator can pass them one by one to the Python exception class, while
 * FileFailure needs only its text. The translator must be registered before a bound function
 * throws either of them.
 */
#include "python/src/tile_failure.h"

#include <Python.h>

#include <exception>
#include <utility>

#include "tools/common/result_text.h"

namespace telvar {
namespace python {

namespace py = pybind11;

// The base class is initialised first, so the message is built from file and operation before the
// members move them away.
TileFailure::TileFailure(std::string file, std::string operation, int code,
                         std::string detail)
    : std::runtime_error(file + ": " + operation + " failed: code " +
                         std::to_string(code)),
      file_(std::move(file)),
      operation_(std::move(operation)),
      code_(code),
      detail_(std::move(detail)) {}

void RegisterFailureTranslators() {
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      // An exception of another type passes through both handlers and leaves the lambda, and
      // pybind11 then offers it to the next translator.
      if (thrown) std::rethrow_exception(thrown);
    } catch (const TileFailure& failure) {
      // The exception class is plain Python, so that it pickles and
      // subclasses like any other; it is looked up when first needed.
      py::object error_class =
          py::module_::import("telvar_tile.errors").attr("TileError");
      py::object detail = failure.detail().empty()
                              ? py::object(py::none())
                              : py::object(py::str(failure.detail()));
      // An empty string means there is no file to name, which Python sees as None.
      py::object file = failure.file().empty()
                            ? py::object(py::none())
                            : py::object(py::str(failure.file()));
      py::object error = error_class(
          file, failure.operation(), failure.code(),
          common::ResultText(failure.operation(), failure.code()), detail);
      PyErr_SetObject(error_class.ptr(), error.ptr());
    } catch (const FileFailure& failure) {
      PyErr_SetString(PyExc_OSError, failure.what());
    }
  });
}

}  // namespace python
}  // namespace telvar
