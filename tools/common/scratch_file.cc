/*
 * Creates an empty temporary file under a unique name, lets others fill it through that name,
 * reads it back whole and unlinks it on destruction.
 */
#include "tools/common/scratch_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tools/common/file_io.h"

namespace telvar {
namespace common {

ScratchFile::~ScratchFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

bool ScratchFile::Create(std::string* error) {
  const char* folder = getenv("TMPDIR");
  std::string pattern =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
      "/telvar-tile.XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) {
    *error = std::string("cannot create a scratch file: ") + strerror(errno);
    return false;
  }
  close(fd);
  // Set only after mkstemp has replaced the X characters, so after a failed first Create the
  // destructor finds an empty path and removes nothing.
  path_ = pattern;
  return true;
}

bool ScratchFile::Read(std::vector<unsigned char>* bytes,
                       std::string* error) const {
  return ReadWholeFile(path_, bytes, error);
}

}  // namespace common
}  // namespace telvar
