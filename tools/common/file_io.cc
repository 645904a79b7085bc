#include "tools/common/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace telvar {
namespace common {
namespace {

std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rename is durable only once the directory entry is on storage.
bool SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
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
  if (failed) *error = ErrnoText("cannot read");
  if (!from_stdin) std::fclose(file);
  return !failed;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

AtomicOutput::AtomicOutput(std::string path) : path_(std::move(path)) {}

AtomicOutput::~AtomicOutput() {
  if (stream_ != nullptr) {
    std::fclose(stream_);  // closes fd_ as well
  } else if (fd_ >= 0) {
    close(fd_);
  }
  if (!committed_ && !temp_path_.empty()) unlink(temp_path_.c_str());
}

bool AtomicOutput::Create(std::string* error) {
  std::string pattern =
      DirectoryOf(path_) + "/." + BaseNameOf(path_) + ".tmp-XXXXXX";
  fd_ = mkstemp(&pattern[0]);
  if (fd_ < 0) {
    *error = ErrnoText("cannot create a temporary file beside it");
    return false;
  }
  temp_path_ = pattern;
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool AtomicOutput::Write(const void* data, size_t size, std::string* error) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(fd_, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      *error = ErrnoText("cannot write");
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

std::FILE* AtomicOutput::stream() {
  if (stream_ == nullptr && fd_ >= 0) stream_ = fdopen(fd_, "w");
  return stream_;
}

bool AtomicOutput::Commit(std::string* error, DirectorySync sync) {
  if (stream_ != nullptr && std::fflush(stream_) != 0) {
    *error = ErrnoText("cannot write");
    return false;
  }
  if (stream_ != nullptr && std::ferror(stream_) != 0) {
    *error = "cannot write";
    return false;
  }
  // Whatever wrote through temp_path() wrote into the same file as fd_.
  if (fsync(fd_) != 0) {
    *error = ErrnoText("cannot sync");
    return false;
  }
  const int fd = fd_;
  std::FILE* stream = stream_;
  fd_ = -1;
  stream_ = nullptr;
  if ((stream != nullptr ? std::fclose(stream) : close(fd)) != 0) {
    *error = ErrnoText("cannot close");
    return false;
  }
  if (rename(temp_path_.c_str(), path_.c_str()) != 0) {
    *error = ErrnoText("cannot rename the temporary file");
    return false;
  }
  committed_ = true;
  if (sync == DirectorySync::kEach) SyncDirectory(DirectoryOf(path_));
  return true;
}

std::string ReplaceFile(const std::string& path, const void* data, size_t size,
                        AtomicOutput::DirectorySync sync) {
  AtomicOutput output(path);
  std::string error;
  if (output.Create(&error) && output.Write(data, size, &error) &&
      output.Commit(&error, sync)) {
    return "";
  }
  return error;
}

std::string SyncDirectoryOf(const std::string& path) {
  return SyncDirectory(DirectoryOf(path)) ? "" : ErrnoText("cannot sync");
}

std::string ReplaceFileWith(const std::string& path,
                            const std::function<bool(std::FILE*)>& print) {
  AtomicOutput output(path);
  std::string error;
  if (!output.Create(&error)) return error;
  std::FILE* stream = output.stream();
  if (stream == nullptr) return ErrnoText("cannot open a stream");
  if (!print(stream)) return "write error";
  if (!output.Commit(&error)) return error;
  return "";
}

std::string WriteOutput(const std::string& path, const std::string& text) {
  if (path != "-") return ReplaceFile(path, text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return "";
}

}  // namespace common
}  // namespace telvar
