/*
 * Replaces a file through a temporary one: ReplaceFile creates it, WriteAll fills it, and after a
 * sync and close it is renamed into place. The first failure skips the steps that depend on it and
 * leads to the cleanup.
 */
#include "tools/cli/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace telvar {
namespace cli {

namespace {

// Reads errno, so it must be called before another library call can change it.
std::string Failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "t1" gives ".", "/t1" gives "/" and "out/t1" gives "out".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(descriptor, data, size);
    // An interrupted write is retried; a short one advances past the bytes taken and loops for the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Without the directory's sync the rename itself may not survive a crash.
void SyncDirectory(const std::string& directory) {
  int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

}  // namespace

std::string ReplaceFile(const std::string& path, const void* data,
                        size_t size) {
  std::string pattern = path + ".tmp.XXXXXX";
  // mkstemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int descriptor = mkstemp(name.data());
  if (descriptor < 0) return Failure("cannot create a temporary file");
  // mkstemp makes the file 0600; an output file gets the usual mode.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);

  std::string error;
  if (!WriteAll(descriptor, static_cast<const char*>(data), size)) {
    error = Failure("write failed");
  } else if (fsync(descriptor) != 0) {
    error = Failure("sync failed");
  }
  // The descriptor is closed even after a failure, but the earlier error is the one kept.
  if (close(descriptor) != 0 && error.empty()) error = Failure("close failed");
  if (error.empty() && rename(name.data(), path.c_str()) != 0) {
    error = Failure("cannot rename the temporary file");
  }
  if (!error.empty()) {
    unlink(name.data());
    return error;
  }
  SyncDirectory(DirectoryOf(path));
  return "";
}

}  // namespace cli
}  // namespace telvar
