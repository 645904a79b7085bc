/*
 * Reads whole inputs into memory and writes whole outputs, turning a failed system call into text
 * through errno. Replacements go through the output_file.h helpers, while a brand-new file is
 * written and synced directly on a descriptor. A set of replacements commits each file without its
 * folder sync, remembers one path per folder, and later hands those paths to SyncDirectoryOf. In
 * the functions that return a string, empty means success.
 */
#include "tools/common/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "tools/common/output_file.h"

namespace telvar {
namespace common {
namespace {

// Must run before any other call that could overwrite errno, such as a close during cleanup.
std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

// Purely textual: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can
// always be opened as a folder.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const void* data, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(fd, bytes + done, size - done);
    // A signal interrupted the call before any byte was written, so the same range is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write of zero bytes sets no errno; without this the caller would report a stale reason.
      if (wrote == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, Bytes* bytes, std::string* error) {
  const bool from_stdin = path == "-";
  std::FILE* file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = ErrnoText("cannot open");
    return false;
  }
  bytes->clear();
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(file) != 0;
  // Taken before fclose, which may change errno. The bytes read so far stay in `*bytes`.
  if (failed) *error = ErrnoText("cannot read");
  if (!from_stdin) std::fclose(file);
  return !failed;
}

std::string ReplaceFile(const std::string& path, const void* data,
                        size_t size) {
  return WriteOutputFile(path, data, size);
}

std::string ReplaceFileWith(const std::string& path,
                            const std::function<bool(std::FILE*)>& print) {
  OutputFile output;
  std::string error;
  if (!output.Open(path, &error)) return error;
  // Cleared so that a `print` returning false without a failed call is not blamed on an older
  // error.
  errno = 0;
  // A print that failed is not committed: the old file stays.
  if (!print(output.stream())) {
    return errno != 0 ? ErrnoText("cannot write") : "cannot write";
  }
  if (!output.Commit(&error)) return error;
  return "";
}

std::string WriteOutput(const std::string& path, const std::string& text) {
  return WriteOutputFile(path, text.data(), text.size());
}

std::string WriteNewFile(const std::string& path, const void* data,
                         size_t size) {
  // O_EXCL makes an existing path, even a dangling symbolic link, fail instead of being
  // overwritten.
  const int fd = open(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoText("cannot create");
  std::string error;
  if (!WriteAll(fd, data, size)) {
    error = ErrnoText("cannot write");
  } else if (fsync(fd) != 0) {
    error = ErrnoText("cannot sync");
  }
  // An earlier failure keeps its message; close still runs.
  if (close(fd) != 0 && error.empty()) error = ErrnoText("cannot close");
  return error;
}

std::string FileSetReplacement::Replace(const std::string& path,
                                        const void* data, size_t size) {
  OutputFile output;
  std::string error;
  if (!output.Open(path, &error) || !output.Write(data, size, &error) ||
      !output.Commit(&error, FileReplacement::DirectorySync::kByCaller)) {
    return error;
  }
  if (output.target().kind == OutputTarget::Kind::kReplaced) {
    const std::string& replaced = output.target().path;
    // Keyed by folder, so replacing "d/a" and then "d/b" leaves one entry and costs one sync.
    unsynced_[DirectoryOf(replaced)] = replaced;
  }
  return "";
}

void FileSetReplacement::Finish() {
  for (const auto& folder : unsynced_) (void)SyncDirectoryOf(folder.second);
  unsynced_.clear();
}

std::string SyncDirectoryOf(const std::string& path) {
  const int fd =
      open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoText("cannot open its folder");
  const bool synced = fsync(fd) == 0;
  // The message is built before close can change errno.
  const std::string error = synced ? "" : ErrnoText("cannot sync its folder");
  close(fd);
  return error;
}

}  // namespace common
}  // namespace telvar
