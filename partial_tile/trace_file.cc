#include "partial_tile/trace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "partial_tile/trace_record.h"

namespace telvar {
namespace partial_tile {

namespace {

// The path installed by SetTraceFilePath (malloc'd), or null for the
// default.
char* installed_path = nullptr;

}  // namespace

const char* TraceFilePath() {
  return installed_path != nullptr ? installed_path : kDefaultTraceFilePath;
}

void SetTraceFilePath(const char* path) {
  char* copy = nullptr;
  if (path != nullptr) {
    copy = strdup(path);
    if (copy == nullptr) return;
  }
  std::free(installed_path);
  installed_path = copy;
}

bool TruncateToRecordBoundary(std::FILE* file) {
  int fd = fileno(file);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return false;
  off_t fragment =
      status.st_size % static_cast<off_t>(kTraceRecordEncodedLength);
  if (fragment == 0) return true;
  if (ftruncate(fd, status.st_size - fragment) != 0) return false;
  // Let the stream learn the new end of the file.
  return std::fseek(file, 0, SEEK_END) == 0;
}

}  // namespace partial_tile
}  // namespace telvar
