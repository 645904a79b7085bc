#include "tools/common/output_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace telvar {
namespace common {
namespace {

// As many hops as the kernel follows before it says ELOOP.
constexpr int kMaxSymlinkHops = 40;

std::string ErrnoText(const char* what, int error) {
  return std::string(what) + ": " + strerror(error);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The descriptor that a name of an open descriptor stands for, or -1.
int DescriptorNamed(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t length = strlen(prefix);
    if (path.compare(0, length, prefix) != 0 || path.size() == length) {
      continue;
    }
    char* end = nullptr;
    const long number = std::strtol(path.c_str() + length, &end, 10);
    if (*end == '\0' && number >= 0 && number <= INT_MAX) {
      return static_cast<int>(number);
    }
  }
  return -1;
}

// The next name on the way to what `link` points at.
bool FollowSymlink(const std::string& link, std::string* next,
                   std::string* error) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlink(link.c_str(), &target[0], target.size());
  if (length < 0 || static_cast<size_t>(length) >= target.size()) {
    *error = ErrnoText("cannot read the symlink", length < 0 ? errno : E2BIG);
    return false;
  }
  target.resize(static_cast<size_t>(length));
  *next = target[0] == '/' ? target : DirectoryOf(link) + "/" + target;
  return true;
}

// What an output of an existing name `path` (no symlink) does with it.
bool TargetOfExisting(const std::string& path, const struct stat& status,
                      OutputTarget* target, std::string* error) {
  target->path = path;
  if (S_ISREG(status.st_mode)) {
    target->kind = OutputTarget::Kind::kReplaced;
    return true;
  }
  if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) ||
      S_ISBLK(status.st_mode)) {
    target->kind = OutputTarget::Kind::kDirect;
    return true;
  }
  *error = S_ISDIR(status.st_mode) ? "is a directory"
                                   : "is not a file, FIFO or device";
  return false;
}

// Earlier versions of the tool wrote an output under ".<name>.tmp-XXXXXX"
// beside it (mkstemp's six characters) and left that file when killed.
bool IsEarlierTemporaryOf(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + ".tmp-";
  return entry.size() == prefix.size() + 6 &&
         entry.compare(0, prefix.size(), prefix) == 0;
}

// Removes the temporaries of `path` that earlier versions left, as the
// library's file replacement removes its own: only a regular file that no
// live writer holds locked.
void RemoveEarlierTemporaries(const std::string& path) {
  const std::string folder = DirectoryOf(path);
  const size_t slash = path.rfind('/');
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const struct dirent* entry = readdir(listing)) {
    if (!IsEarlierTemporaryOf(entry->d_name, name)) continue;
    const int fd = openat(dirfd(listing), entry->d_name,
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
    close(fd);
  }
  closedir(listing);
}

// The identity of the regular file that `name` reads or writes; false when
// it is no regular file. `descriptor` stands for "-".
bool RegularFileIdentity(const std::string& name, int descriptor,
                         struct stat* status) {
  const int result =
      name == "-" ? fstat(descriptor, status) : stat(name.c_str(), status);
  return result == 0 && S_ISREG(status->st_mode);
}

}  // namespace

bool ResolveOutput(const std::string& path, OutputTarget* target,
                   std::string* error) {
  if (path == "-") {
    target->kind = OutputTarget::Kind::kStandardOutput;
    return true;
  }
  std::string current = path;
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    const int descriptor = DescriptorNamed(current);
    if (descriptor == STDOUT_FILENO) {
      target->kind = OutputTarget::Kind::kStandardOutput;
      return true;
    }
    if (descriptor >= 0) {
      target->kind = OutputTarget::Kind::kDescriptor;
      target->descriptor = descriptor;
      return true;
    }
    struct stat status;
    if (lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        *error = ErrnoText("cannot look at it", errno);
        return false;
      }
      target->kind = OutputTarget::Kind::kReplaced;
      target->path = current;
      return true;
    }
    if (!S_ISLNK(status.st_mode)) {
      return TargetOfExisting(current, status, target, error);
    }
    if (!FollowSymlink(current, &current, error)) return false;
  }
  *error = ErrnoText("cannot follow it", ELOOP);
  return false;
}

bool WritesStandardOutput(const std::string& path) {
  OutputTarget target;
  std::string ignored;
  return ResolveOutput(path, &target, &ignored) &&
         target.kind == OutputTarget::Kind::kStandardOutput;
}

std::string CloseStandardOutput() {
  // A print that failed earlier has set the stream's error flag and errno,
  // and dropped what it could not write; nothing since is likely to have
  // touched errno.
  const int earlier = errno;
  const bool failed_earlier = std::ferror(stdout) != 0;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && closed && !failed_earlier) return "";
  int error =
      !flushed || !closed ? (flush_error != 0 ? flush_error : errno) : earlier;
  if (error == 0) error = EIO;
  return ErrnoText("cannot write", error);
}

std::string InputOverwrittenBy(const std::string& output,
                               const std::vector<std::string>& inputs) {
  struct stat written;
  if (!RegularFileIdentity(output, STDOUT_FILENO, &written)) return "";
  for (const std::string& input : inputs) {
    struct stat read;
    if (RegularFileIdentity(input, STDIN_FILENO, &read) &&
        read.st_dev == written.st_dev && read.st_ino == written.st_ino) {
      return input;
    }
  }
  return "";
}

OutputFile::~OutputFile() {
  // A replaced file's stream belongs to the replacement, which discards it.
  if (committed_ || stream_ == nullptr) return;
  if (target_.kind == OutputTarget::Kind::kDirect ||
      target_.kind == OutputTarget::Kind::kDescriptor) {
    (void)std::fclose(stream_);
  }
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  if (!ResolveOutput(path, &target_, error)) return false;
  int fd = -1;
  switch (target_.kind) {
    case OutputTarget::Kind::kStandardOutput:
      stream_ = stdout;
      return true;
    case OutputTarget::Kind::kDescriptor:
      fd = fcntl(target_.descriptor, F_DUPFD_CLOEXEC, 0);
      break;
    case OutputTarget::Kind::kDirect:
      // Neither created nor truncated: it exists and is no file.
      fd = open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      break;
    case OutputTarget::Kind::kReplaced:
      RemoveEarlierTemporaries(target_.path);
      errno = 0;
      stream_ = replacement_.Create(target_.path.c_str(), "wb");
      if (stream_ == nullptr) {
        *error = ErrnoText("cannot create its new version beside it",
                           errno != 0 ? errno : EIO);
      }
      return stream_ != nullptr;
  }
  if (fd < 0) {
    *error = ErrnoText("cannot open", errno);
    return false;
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    *error = ErrnoText("cannot open", errno);
    close(fd);
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
  if (size == 0 || std::fwrite(data, 1, size, stream_) == size) return true;
  *error = ErrnoText("cannot write", errno != 0 ? errno : EIO);
  return false;
}

bool OutputFile::Commit(std::string* error,
                        FileReplacement::DirectorySync sync) {
  errno = 0;
  bool ok = false;
  switch (target_.kind) {
    case OutputTarget::Kind::kStandardOutput:
      // The final close of standard output is checked when the tool ends.
      ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
      break;
    case OutputTarget::Kind::kDescriptor:
    case OutputTarget::Kind::kDirect: {
      const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
      ok = std::fclose(stream_) == 0 && written;
      break;
    }
    case OutputTarget::Kind::kReplaced:
      ok = replacement_.Commit(sync);
      break;
  }
  committed_ = true;
  if (!ok) *error = ErrnoText("cannot write", errno != 0 ? errno : EIO);
  return ok;
}

std::string WriteOutputFile(const std::string& path, const void* data,
                            size_t size) {
  OutputFile output;
  std::string error;
  if (output.Open(path, &error) && output.Write(data, size, &error) &&
      output.Commit(&error)) {
    return "";
  }
  return error;
}

}  // namespace common
}  // namespace telvar
