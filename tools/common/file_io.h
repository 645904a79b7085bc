// Reading input files whole and writing output files so that they appear
// complete or not at all.

#ifndef TOOLS_COMMON_FILE_IO_H_
#define TOOLS_COMMON_FILE_IO_H_

#include <cstddef>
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

// An output file written under a temporary name in the directory of its
// final name and renamed over that name once complete, so that readers
// never see a partial file. Destroying an uncommitted output removes the
// temporary file.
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
  bool Write(const Bytes& bytes, std::string* error) {
    return Write(bytes.data(), bytes.size(), error);
  }
  // Flushes the temporary file to storage and renames it over the final
  // name.
  bool Commit(std::string* error);

 private:
  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes `bytes` to `path` through an AtomicOutput: a reader or a crash
// sees the old file (or none) or the whole new one, never a part.
bool WriteFileAtomically(const std::string& path, const Bytes& bytes,
                         std::string* error);

// The same for callers that report by text: returns an empty string, or
// what failed (the temporary file is then gone).
std::string ReplaceFile(const std::string& path, const void* data, size_t size);

inline std::string ReplaceFile(const std::string& path,
                               const std::string& text) {
  return ReplaceFile(path, text.data(), text.size());
}

// A command's whole output: on standard output for "-", else through
// ReplaceFile. Returns an empty string or what failed.
std::string WriteOutput(const std::string& path, const std::string& text);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_FILE_IO_H_
