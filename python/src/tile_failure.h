// The failures that the module's C++ side raises, and their translation
// into Python exceptions: a failed library operation becomes
// telvar_tile.TileError with the file, the operation, its result code and
// the code's meaning; a file the module itself cannot read or write becomes
// OSError.

#ifndef PYTHON_SRC_TILE_FAILURE_H_
#define PYTHON_SRC_TILE_FAILURE_H_

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace telvar {
namespace python {

// A library operation that returned a result code other than 0.
class TileFailure : public std::runtime_error {
 public:
  // `file` is empty for an operation on bytes in memory. `detail` names the
  // part of the file the operation worked on, when there is more than one (a
  // MAC of a lookup); it may be empty.
  TileFailure(std::string file, std::string operation, int code,
              std::string detail = "");

  const std::string& file() const { return file_; }
  const std::string& operation() const { return operation_; }
  int code() const { return code_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string file_;
  std::string operation_;
  int code_;
  std::string detail_;
};

// A file that could not be read or written, outside the library.
class FileFailure : public std::runtime_error {
 public:
  FileFailure(const std::string& file, const std::string& reason)
      : std::runtime_error(file + ": " + reason) {}
};

// Registers the translation of both into Python exceptions.
void RegisterFailureTranslators();

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_TILE_FAILURE_H_
