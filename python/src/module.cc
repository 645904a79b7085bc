// telvar_tile._core: the C++ side of the Python module telvar_tile. The
// package's Python files build its public API on these.

#include <pybind11/pybind11.h>

#include <string>

#include "python/src/grid_building.h"
#include "python/src/learning.h"
#include "python/src/listed_aps.h"
#include "python/src/loaded_tile.h"
#include "python/src/locating.h"
#include "python/src/mac_arguments.h"
#include "python/src/preprocess.h"
#include "python/src/tile_failure.h"
#include "tools/cli/log_sink.h"
#include "tools/common/file_io.h"
#include "tools/common/result_text.h"

PYBIND11_MODULE(_core, module) {
  namespace py = pybind11;
  using namespace telvar::python;
  module.doc() = "The C++ side of telvar_tile.";
  module.attr("__version__") = TELVAR_VERSION;
  RegisterFailureTranslators();
  // As in the tool: the library's log lines stay hidden, and unformatted,
  // until asked for; the exceptions carry what failed.
  telvar::cli::ShowLibraryLog(false);
  module.def("show_library_log", &telvar::cli::ShowLibraryLog,
             py::arg("verbose") = true,
             "Show the library's log lines on standard error (or hide them "
             "again), for the whole process.");
  BindLoadedTile(module);
  BindPreprocess(module);
  BindListedAps(module);
  BindLearning(module);
  BindGridBuilding(module);
  BindLocating(module);
  module.def(
      "replace_file",
      [](const std::string& path, const py::bytes& data) {
        const std::string bytes = data;
        const std::string error = telvar::common::ReplaceFile(path, bytes);
        if (!error.empty()) throw FileFailure(path, error);
      },
      py::arg("path"), py::arg("data"),
      "Writes `data` to `path` complete or not at all.");
  module.def("mac_text", &MacTextFromKey, py::arg("key"),
             "\"AA:BB:CC:DD:EE:FF\" for a 48-bit MAC key.");
  module.def("mac_key", &MacKeyFromText, py::arg("text"),
             "The 48-bit key of a MAC written as the tool accepts it.");
  module.def("result_text", &telvar::common::ResultText, py::arg("operation"),
             py::arg("code"),
             "The meaning of a library operation's result code.");
}
