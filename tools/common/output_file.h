// OutputFile: the one way the tools write an output they were given by
// name, as the standard tools treat such a name.
//
// "-" is standard output. A regular file, or a name that does not exist
// yet, is replaced complete or not at all through the library's
// FileReplacement: the new version is written beside it, synced and renamed
// over it, keeps the old file's permission bits, and leftovers of earlier
// runs that no live writer holds go first (those of earlier versions of
// the tool, ".<name>.tmp-XXXXXX", too). A symlink is followed (hop by
// hop, relative to its own folder) and what it points at is treated so, the
// link kept. A FIFO, a character or block device and the names of open
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are written
// directly: replacing them would turn them into files. A directory or a
// socket is refused.

#ifndef TOOLS_COMMON_OUTPUT_FILE_H_
#define TOOLS_COMMON_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "util/file_replacement.h"

namespace telvar {
namespace common {

// Where writing to a name lands.
struct OutputTarget {
  enum class Kind {
    kStandardOutput,  // this process's standard output
    kDescriptor,      // an open descriptor other than standard output
    kDirect,          // a FIFO or device, opened and written as it is
    kReplaced,        // a regular file or a new name, replaced
  };
  Kind kind = Kind::kReplaced;
  // The name written (kDirect) or replaced (kReplaced), symlinks followed.
  std::string path;
  // The descriptor written (kDescriptor).
  int descriptor = -1;
};

// Follows `path` to what an output of that name writes. Returns false with
// the reason in `*error` for a directory, a socket, a symlink loop or a
// name that cannot be looked at.
bool ResolveOutput(const std::string& path, OutputTarget* target,
                   std::string* error);

// Whether an output named `path` lands on this process's standard output,
// where a command's own report then must not go.
bool WritesStandardOutput(const std::string& path);

// Flushes and closes standard output, as a tool does last: a write that
// failed earlier (the stream's error flag stays set) or the flush of what
// is still buffered, such as on a full disk, fails it. Returns an empty
// string or the reason.
std::string CloseStandardOutput();

// The input among `inputs` that an output named `output` would overwrite:
// the same regular file (device and inode, symlinks followed; "-" is
// standard output, or standard input among the inputs). Empty when none.
std::string InputOverwrittenBy(const std::string& output,
                               const std::vector<std::string>& inputs);

class OutputFile {
 public:
  OutputFile() = default;
  // An output not committed is abandoned: a replaced file stays as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output named `path` as described above. Call once.
  bool Open(const std::string& path, std::string* error);
  // The stream to print to; valid after a successful Open.
  std::FILE* stream() const { return stream_; }
  // Writes to the stream; false with the reason when the write fails.
  bool Write(const void* data, size_t size, std::string* error);
  // Completes the output: flushes it and, for a replaced file, puts the new
  // version in place, syncing its folder unless `sync` leaves that to the
  // caller. False with the reason when any write failed.
  bool Commit(std::string* error, FileReplacement::DirectorySync sync =
                                      FileReplacement::DirectorySync::kNow);
  // Where the output lands; valid after a successful Open.
  const OutputTarget& target() const { return target_; }

 private:
  OutputTarget target_;
  FileReplacement replacement_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// Writes `size` bytes as the output named `path`. Returns an empty string,
// or what failed (a replaced file then stays as it was).
std::string WriteOutputFile(const std::string& path, const void* data,
                            size_t size);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_OUTPUT_FILE_H_
