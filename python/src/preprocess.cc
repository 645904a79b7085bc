/*
 * Takes the key and the download out of their Python objects, runs the library's preProcess on
 * them and hands the result back as Python bytes. The key is checked before the download is read,
 * so a bad key costs no file access. Both inputs are copied into C++ memory first, which lets the
 * library work without the interpreter lock. A file that cannot be read leaves as FileFailure and
 * a nonzero result code as TileFailure.
 */
#include "python/src/preprocess.h"

#include <pybind11/stl.h>

#include <array>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <telvar/tile_file.h>

#include "python/src/tile_failure.h"
#include "tools/common/file_io.h"
#include "tools/common/hex_text.h"

namespace telvar {
namespace python {

namespace py = pybind11;

namespace {

using AesKey = std::array<unsigned char, 16>;

// The bytes of any object with a contiguous buffer: bytes, bytearray,
// memoryview, a numpy array.
common::Bytes BufferBytes(py::handle object, const char* what) {
  Py_buffer view;
  if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_SIMPLE) != 0) {
    // PyObject_GetBuffer has set a Python error of its own; it is cleared so that the TypeError
    // thrown next, which names the argument, is the only one pending.
    PyErr_Clear();
    throw py::type_error(std::string(what) + ": expected a bytes-like object");
  }
  const auto* begin = static_cast<const unsigned char*>(view.buf);
  // The copy lets the view be released here, so no Python object stays locked and later steps need
  // no Python memory.
  common::Bytes bytes(begin, begin + view.len);
  PyBuffer_Release(&view);
  return bytes;
}

// 16 bytes, or 32 hex digits. The messages never show the key.
AesKey KeyFromPython(py::handle key) {
  AesKey aes_key{};
  std::vector<unsigned char> bytes;
  if (py::isinstance<py::str>(key)) {
    // Text that parses to another length, such as 15 bytes, gets the same message as text that
    // does not parse.
    if (!common::ParseHex(key.cast<std::string>(), &bytes) ||
        bytes.size() != aes_key.size()) {
      throw py::value_error("key: expected 32 hex digits");
    }
  } else {
    bytes = BufferBytes(key, "key");
    if (bytes.size() != aes_key.size()) {
      throw py::value_error("key: expected 16 bytes, not " +
                            std::to_string(bytes.size()));
    }
  }
  std::copy(bytes.begin(), bytes.end(), aes_key.begin());
  return aes_key;
}

// The download's bytes, and the file they came from ("" for bytes given).
common::Bytes DownloadFromPython(py::handle download, std::string* file) {
  common::Bytes data;
  // Only str and path objects name a file; a bytes object is taken as the tile's contents, never
  // as a path.
  if (py::isinstance<py::str>(download) ||
      py::hasattr(download, "__fspath__")) {
    *file =
        py::module_::import("os").attr("fspath")(download).cast<std::string>();
    std::string error;
    if (!common::ReadWholeFile(*file, &data, &error)) {
      throw FileFailure(*file, error);
    }
    return data;
  }
  file->clear();
  return BufferBytes(download, "download");
}

py::bytes Preprocess(py::handle download, py::handle key,
                     std::optional<unsigned int> expected_size,
                     bool compressed) {
  const AesKey aes_key = KeyFromPython(key);
  std::string file;
  const common::Bytes data = DownloadFromPython(download, &file);
  // preProcess takes the size as an unsigned int; without this check the cast below would turn
  // 4294967296 bytes into 0.
  if (data.size() > UINT_MAX) {
    throw py::value_error(
        "the download is too large for preProcess (over "
        "4 GiB)");
  }
  std::unique_ptr<TileFile> tile(TileFile::createInstance());
  void* stored = nullptr;
  unsigned int stored_size = 0;
  int result = 0;
  {
    // Nothing in this block may touch a Python object. The lock is taken again at the closing
    // brace, before the result bytes are made.
    py::gil_scoped_release unlocked;
    result = tile->preProcess(
        true, aes_key.data(), compressed, expected_size.has_value(),
        expected_size.value_or(0), data.data(),
        static_cast<unsigned int>(data.size()), &stored, &stored_size);
  }
  if (result != 0) throw TileFailure(file, "preProcess", result);
  // The buffer belongs to the tile file object, released with it.
  return py::bytes(static_cast<const char*>(stored), stored_size);
}

}  // namespace

void BindPreprocess(py::module_& module) {
  // An expected_size of None reaches preProcess as a false flag with size 0, and compressed can
  // only be given by name.
  module.def("preprocess", &Preprocess, py::arg("download"), py::arg("key"),
             py::arg("expected_size") = py::none(), py::kw_only(),
             py::arg("compressed") = true,
             "The stored form of a downloaded tile, as bytes.");
}

}  // namespace python
}  // namespace telvar
