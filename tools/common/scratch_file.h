// ScratchFile: a private file under $TMPDIR (or /tmp) for a producer that
// writes only to a file it opens by name, such as the library's CSV dump;
// its bytes then go wherever the output belongs. Removed when destroyed.

#ifndef TOOLS_COMMON_SCRATCH_FILE_H_
#define TOOLS_COMMON_SCRATCH_FILE_H_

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

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_SCRATCH_FILE_H_
