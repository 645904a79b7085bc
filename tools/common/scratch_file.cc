#include "tools/common/scratch_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tools/common/file_io.h"

namespace telvar {
namespace common {
namespace {

// Creates a new empty file readable by its owner only and names it in
// `path`; returns its descriptor, or -1 with errno set.
int CreateScratchFile(std::string* path) {
  const char* folder = getenv("TMPDIR");
  *path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
          "/telvar-tile.XXXXXX";
  return mkstemp(&(*path)[0]);
}

}  // namespace

ScratchFile::~ScratchFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

bool ScratchFile::Create(std::string* error) {
  std::string path;
  const int fd = CreateScratchFile(&path);
  if (fd < 0) {
    *error = std::string("cannot create a scratch file: ") + strerror(errno);
    return false;
  }
  close(fd);
  path_ = path;
  return true;
}

bool ScratchFile::Read(std::vector<unsigned char>* bytes,
                       std::string* error) const {
  return ReadWholeFile(path_, bytes, error);
}

std::FILE* OpenUnnamedScratchFile() {
  std::string path;
  const int fd = CreateScratchFile(&path);
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    const int reason = errno;
    close(fd);
    errno = reason;
  }
  return file;
}

}  // namespace common
}  // namespace telvar
