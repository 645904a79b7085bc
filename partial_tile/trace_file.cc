#include "partial_tile/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "partial_tile/trace_record.h"

namespace telvar {
namespace partial_tile {

namespace {

// The path installed by SetTraceFilePath (malloc'd), or null for the
// default.
char* installed_path = nullptr;

constexpr char kNewFileSuffix[] = ".tmp";

// A malloc'd copy of the first n bytes of s, NUL-terminated; null when
// out of memory.
char* CopyPrefix(const char* s, size_t n, const char* suffix) {
  size_t suffix_length = std::strlen(suffix);
  char* copy = static_cast<char*>(std::malloc(n + suffix_length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, n);
  std::memcpy(copy + n, suffix, suffix_length + 1);
  return copy;
}

// Syncs the directory holding `path`, so that a rename inside it is
// durable. Best effort: the rename has already happened.
void SyncParentDirectory(const char* path) {
  const char* slash = std::strrchr(path, '/');
  char* directory = slash == nullptr ? CopyPrefix(".", 1, "")
                    : slash == path  ? CopyPrefix("/", 1, "")
                                     : CopyPrefix(path, slash - path, "");
  if (directory == nullptr) return;
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::free(directory);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

const char* TraceFilePath() {
  return installed_path != nullptr ? installed_path : kDefaultTraceFilePath;
}

void SetTraceFilePath(const char* path) {
  char* copy = nullptr;
  if (path != nullptr) {
    copy = CopyPrefix(path, std::strlen(path), "");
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

TraceFileReplacement::~TraceFileReplacement() { Discard(); }

bool TraceFileReplacement::Create(const char* trace_path, std::FILE* current) {
  trace_path_ = trace_path;
  new_path_.reset(
      CopyPrefix(trace_path, std::strlen(trace_path), kNewFileSuffix));
  if (new_path_ == nullptr) return false;
  file_ = std::fopen(new_path_.get(), "wb");
  if (file_ == nullptr) {
    // Nothing of ours exists at the new path (it may be something else).
    new_path_.reset();
    return false;
  }
  // The trace file keeps its permission bits across the replacement.
  struct stat status;
  if (fstat(fileno(current), &status) == 0) {
    fchmod(fileno(file_), status.st_mode & 07777);
  }
  return true;
}

void TraceFileReplacement::Append(const unsigned char* data, size_t n) {
  if (n == 0 || failed_) return;
  if (std::fwrite(data, 1, n, file_) != n) failed_ = true;
}

bool TraceFileReplacement::Commit() {
  bool written =
      !failed_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed || std::rename(new_path_.get(), trace_path_) != 0) {
    Discard();
    return false;
  }
  new_path_.reset();
  SyncParentDirectory(trace_path_);
  return true;
}

void TraceFileReplacement::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (new_path_ != nullptr) {
    std::remove(new_path_.get());
    new_path_.reset();
  }
}

}  // namespace partial_tile
}  // namespace telvar
