#include "util/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace telvar {

namespace {

constexpr char kNewFileSuffix[] = ".tmp";

// A malloc'd copy of the first n bytes of s followed by `suffix`; null
// when out of memory.
char* Concatenate(const char* s, size_t n, const char* suffix) {
  size_t suffix_length = std::strlen(suffix);
  char* copy = static_cast<char*>(std::malloc(n + suffix_length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, n);
  std::memcpy(copy + n, suffix, suffix_length + 1);
  return copy;
}

// Makes a rename inside the directory of `path` durable. Best effort: by
// now the new file is in place.
void SyncParentDirectory(const char* path) {
  const char* slash = std::strrchr(path, '/');
  char* directory = slash == nullptr ? Concatenate(".", 1, "")
                    : slash == path  ? Concatenate("/", 1, "")
                                     : Concatenate(path, slash - path, "");
  if (directory == nullptr) return;
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::free(directory);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FileReplacement::~FileReplacement() { Discard(); }

std::FILE* FileReplacement::Create(const char* path, const char* mode) {
  path_ = path;
  new_path_.reset(Concatenate(path, std::strlen(path), kNewFileSuffix));
  if (new_path_ == nullptr) return nullptr;
  file_ = std::fopen(new_path_.get(), mode);
  if (file_ == nullptr) {
    // Nothing of ours exists at the new path (it may be something else).
    new_path_.reset();
  }
  return file_;
}

void FileReplacement::CopyPermissionsFrom(std::FILE* current) {
  struct stat status;
  if (file_ != nullptr && fstat(fileno(current), &status) == 0) {
    fchmod(fileno(file_), status.st_mode & 07777);
  }
}

bool FileReplacement::Commit() {
  if (file_ == nullptr) return false;
  bool written = !std::ferror(file_) && std::fflush(file_) == 0 &&
                 fsync(fileno(file_)) == 0;
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed || std::rename(new_path_.get(), path_) != 0) {
    Discard();
    return false;
  }
  new_path_.reset();
  SyncParentDirectory(path_);
  return true;
}

void FileReplacement::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (new_path_ != nullptr) {
    std::remove(new_path_.get());
    new_path_.reset();
  }
}

}  // namespace telvar
