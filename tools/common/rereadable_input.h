// RereadableInput: an input named on the command line ('-' is standard
// input) that can be read from its start more than once, for a reader that
// takes two passes. A regular file is read in place. Standard input, a pipe
// or a device cannot seek, so it is first copied to an unnamed temporary
// file under $TMPDIR (or /tmp), gone with the process; when no such file
// can be written, the copy is held in memory instead, so that the input
// reads as it did in one pass.

#ifndef TOOLS_COMMON_REREADABLE_INPUT_H_
#define TOOLS_COMMON_REREADABLE_INPUT_H_

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace telvar {
namespace common {

class RereadableInput {
 public:
  RereadableInput() = default;
  ~RereadableInput();
  RereadableInput(const RereadableInput&) = delete;
  RereadableInput& operator=(const RereadableInput&) = delete;

  // Opens `path`, copying it when it cannot be read twice. On failure
  // returns false with "cannot open: REASON" or "cannot read: REASON".
  bool Open(const std::string& path, std::string* error);

  // The input from its start, or null when it cannot go back there. Valid
  // until the next call or the object's end.
  std::FILE* Rewound();

 private:
  // Copies `in` (read to its end) into copy_ or, failing that, copy_bytes_.
  bool Copy(std::FILE* in, std::string* error);
  // Holds the first `written` bytes of copy_ and then `rest` in memory.
  bool MoveCopyToMemory(size_t written, const char* rest, size_t size);

  std::FILE* file_ = nullptr;  // the named file, when it is read in place
  off_t start_ = 0;            // where file_ was when opened
  std::FILE* copy_ = nullptr;  // the temporary copy
  std::string copy_bytes_;     // the copy in memory
  std::FILE* memory_ = nullptr;
};

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_REREADABLE_INPUT_H_
