// Scratch files: private files under $TMPDIR (or /tmp) that the tools write
// and read back within one run.
//  - ScratchFile, a named one for a producer that writes only to a file it
//    opens by name, such as the library's CSV dump; its bytes then go
//    wherever the output belongs. Removed when destroyed.
//  - OpenUnnamedScratchFile, an open one whose name is gone at once, for
//    data held beside a run (a copy of an input, an intermediate form);
//    nothing is left behind however the process ends.

#ifndef TOOLS_COMMON_SCRATCH_FILE_H_
#define TOOLS_COMMON_SCRATCH_FILE_H_

#include <cstdio>
#include <string>
#include <vector>

namespace telvar {
namespace common {

class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Creates the file, empty and readable by its owner only.
  bool Create(std::string* error);
  const std::string& path() const { return path_; }
  // What the producer wrote.
  bool Read(std::vector<unsigned char>* bytes, std::string* error) const;

 private:
  std::string path_;
};

// A new empty scratch file open for reading and writing ("w+b"), its name
// already removed; null (with errno set) when none can be made. The caller
// closes it.
std::FILE* OpenUnnamedScratchFile();

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_SCRATCH_FILE_H_
