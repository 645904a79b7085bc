// Reading input files whole and writing output files so that they appear
// complete or not at all.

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

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

// The one way the tools write an output file: under a temporary name in
// the directory of its final name, flushed to storage and renamed over that
// name once complete, so that a reader or a crash sees the old file (or
// none) or the whole new one, never a part. Destroying an uncommitted
// output removes the temporary file.
class AtomicOutput {
 public:
  explicit AtomicOutput(std::string path);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Creates the temporary file (mode 0666 less the umask).
  bool Create(std::string* error);
  // Where to write; valid after Create.
  const std::string& temp_path() const { return temp_path_; }
  // Writes to the temporary file.
  bool Write(const void* data, size_t size, std::string* error);
  // A stdio stream onto the temporary file for writers that print, owned
  // by the output; valid after Create. Null when it cannot be opened.
  std::FILE* stream();
  // Whether Commit syncs the directory after the rename. A writer of many
  // files into one directory turns it off and calls SyncDirectoryOf once
  // after the last: each file is still complete or absent, and one sync
  // makes all the renames durable.
  enum class DirectorySync { kEach, kCallerSyncs };

  // Flushes the temporary file (and the stream) to storage and renames it
  // over the final name; then syncs the directory unless told otherwise.
  bool Commit(std::string* error, DirectorySync sync = DirectorySync::kEach);

 private:
  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// Writes `size` bytes to `path` through an AtomicOutput. Returns an empty
// string, or what failed (the temporary file is then gone).
std::string ReplaceFile(
    const std::string& path, const void* data, size_t size,
    AtomicOutput::DirectorySync sync = AtomicOutput::DirectorySync::kEach);

// Syncs the directory that holds `path`, so that the renames into it are on
// storage. Returns an empty string or what failed.
std::string SyncDirectoryOf(const std::string& path);

inline std::string ReplaceFile(const std::string& path, const Bytes& bytes) {
  return ReplaceFile(path, bytes.data(), bytes.size());
}

inline std::string ReplaceFile(const std::string& path,
                               const std::string& text) {
  return ReplaceFile(path, text.data(), text.size());
}

// The same for writers that print to a stream: `print` writes the whole
// file and returns false on a write error.
std::string ReplaceFileWith(const std::string& path,
                            const std::function<bool(std::FILE*)>& print);

// A command's whole output: on standard output for "-", else through
// ReplaceFile. Returns an empty string or what failed.
std::string WriteOutput(const std::string& path, const std::string& text);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_FILE_IO_H_
