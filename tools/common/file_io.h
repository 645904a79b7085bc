// Reading input files whole and writing whole outputs through OutputFile.

#ifndef TOOLS_COMMON_FILE_IO_H_
#define TOOLS_COMMON_FILE_IO_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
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

// Files of one set replaced one by one, each as ReplaceFile replaces it
// (complete or not at all), but with each folder they are renamed into
// synced once, after the last, where ReplaceFile syncs it for every file: a
// crash before that sync leaves each file old or new, as one between two
// ReplaceFile calls does.
class FileSetReplacement {
 public:
  FileSetReplacement() = default;
  // Syncs what Finish was not called for.
  ~FileSetReplacement() { Finish(); }
  FileSetReplacement(const FileSetReplacement&) = delete;
  FileSetReplacement& operator=(const FileSetReplacement&) = delete;

  // As ReplaceFile, its folder's sync left to Finish.
  std::string Replace(const std::string& path, const void* data, size_t size);
  // Syncs each folder a file was renamed into; best effort, as ReplaceFile's
  // folder sync is (the files are already in place).
  void Finish();

 private:
  // A replaced file of each folder still to sync, by folder.
  std::map<std::string, std::string> unsynced_;
};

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
