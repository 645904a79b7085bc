// Reading input files whole and writing whole outputs through OutputFile.

#ifndef TOOLS_COMMON_FILE_IO_H_
#define TOOLS_COMMON_FILE_IO_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace telvar {
namespace common {

using Bytes = std::vector<unsigned char>;

// The whole file at `path` into `*bytes`; "-" reads standard input. On
// failure returns false with the reason in `*error`.
bool ReadWholeFile(const std::string& path, Bytes* bytes, std::string* error);

// Writes `size` bytes as the output named `path` (see output_file.h: "-"
// is standard output, a file is replaced complete or not at all, a FIFO or
// device is written directly). Returns an empty string, or what failed.
std::string ReplaceFile(const std::string& path, const void* data, size_t size);

// Writes `size` bytes as the new file `path`, which must not exist, and
// syncs it, but not its directory: for the files of a set written into a
// folder of its own, which the caller syncs once (SyncDirectoryOf) before
// the folder is put in place. Returns an empty string or what failed.
std::string WriteNewFile(const std::string& path, const void* data,
                         size_t size);

// Syncs the directory that holds `path`, so that the entries made in it
// are on storage. Returns an empty string or what failed.
std::string SyncDirectoryOf(const std::string& path);

inline std::string ReplaceFile(const std::string& path, const Bytes& bytes) {
  return ReplaceFile(path, bytes.data(), bytes.size());
}

inline std::string ReplaceFile(const std::string& path,
                               const std::string& text) {
  return ReplaceFile(path, text.data(), text.size());
}

// The same for writers that print to a stream: `print` writes the whole
// output and returns false on a write error.
std::string ReplaceFileWith(const std::string& path,
                            const std::function<bool(std::FILE*)>& print);

// A command's whole output; the same as ReplaceFile.
std::string WriteOutput(const std::string& path, const std::string& text);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_FILE_IO_H_
