#include "util/file_replacement.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace telvar {

namespace {

// A new file is "<name>" kNewFileInfix followed by kSuffixLength characters
// of kSuffixAlphabet. Earlier versions wrote "<name>" kLegacyNewFileSuffix.
constexpr char kNewFileInfix[] = ".tmp.";
constexpr char kLegacyNewFileSuffix[] = ".tmp";
constexpr size_t kSuffixLength = 6;
constexpr char kSuffixAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kAlphabetSize = sizeof(kSuffixAlphabet) - 1;
// Names taken by someone else are skipped; this many tries find a free one
// unless the directory is being flooded.
constexpr int kCreateAttempts = 100;

// A malloc'd copy of the first n bytes of s; null when out of memory.
char* CopyPrefix(const char* s, size_t n) {
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, n);
  copy[n] = '\0';
  return copy;
}

// Opens the directory that holds `path` for the *at calls. Without read
// permission on it a file can still be created there; the directory is then
// reached by path only, and neither listed nor synced.
int OpenParentDirectory(const char* path, const char** name) {
  const char* slash = std::strrchr(path, '/');
  *name = slash == nullptr ? path : slash + 1;
  char* directory = slash == nullptr ? CopyPrefix(".", 1)
                    : slash == path  ? CopyPrefix("/", 1)
                                     : CopyPrefix(path, slash - path);
  if (directory == nullptr) return -1;
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0) fd = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  std::free(directory);
  return fd;
}

bool IsSuffixCharacter(char c) {
  return c != '\0' && std::strchr(kSuffixAlphabet, c) != nullptr;
}

// Whether `entry` is a new file of `name` that a replacement left behind.
bool IsNewFileOf(const char* entry, const char* name) {
  const size_t name_length = std::strlen(name);
  if (std::strncmp(entry, name, name_length) != 0) return false;
  const char* rest = entry + name_length;
  if (std::strcmp(rest, kLegacyNewFileSuffix) == 0) return true;
  const size_t infix_length = sizeof(kNewFileInfix) - 1;
  if (std::strncmp(rest, kNewFileInfix, infix_length) != 0) return false;
  const char* suffix = rest + infix_length;
  if (std::strlen(suffix) != kSuffixLength) return false;
  for (size_t i = 0; i < kSuffixLength; ++i) {
    if (!IsSuffixCharacter(suffix[i])) return false;
  }
  return true;
}

// Whether `name` in `directory` is, right now, the file open as `fd`.
bool NameHoldsFile(int directory, const char* name, int fd) {
  struct stat by_name;
  struct stat by_descriptor;
  return fstatat(directory, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &by_descriptor) == 0 &&
         by_name.st_dev == by_descriptor.st_dev &&
         by_name.st_ino == by_descriptor.st_ino;
}

// Opens the regular file `name` for locking, without following a symlink
// and without blocking. A file that its owner may only write (a replaced
// file's mode can say so) is opened for writing; nothing is written.
int OpenForLocking(int directory, const char* name) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = openat(directory, name, O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES)
    fd = openat(directory, name, O_WRONLY | kFlags);
  return fd;
}

// Removes the regular file `name` unless a replacement still writes it:
// a writer holds its new file locked until the file is renamed or removed,
// so a file that cannot be locked here is in use, or on a file system
// without locks, and stays. The lock is held while the name is checked and
// removed, so that a writer that has just created the file sees it go and
// takes another name.
void RemoveIfUnheld(int directory, const char* name) {
  const int fd = OpenForLocking(directory, name);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && NameHoldsFile(directory, name, fd)) {
    unlinkat(directory, name, 0);
  }
  close(fd);
}

// Removes the new files of `name` left by replacements that never finished
// (a crash between creation and rename), but none that a live replacement
// holds. Only files and symlinks go, never what a symlink points to;
// anything else with such a name stays and is simply not used. Best
// effort: a directory that cannot be listed keeps them.
void RemoveLeftovers(int directory, const char* name) {
  int listing_fd = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return;
  }
  while (const struct dirent* entry = readdir(listing)) {
    if (!IsNewFileOf(entry->d_name, name)) continue;
    struct stat status;
    if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    // No replacement writes through a symlink: one under such a name is
    // planted or stale, and goes without a lock.
    if (S_ISLNK(status.st_mode)) {
      unlinkat(directory, entry->d_name, 0);
    } else if (S_ISREG(status.st_mode)) {
      RemoveIfUnheld(directory, entry->d_name);
    }
  }
  closedir(listing);
}

// Fills `suffix` with kSuffixLength random characters. The names need to be
// hard to guess, not secret: without the kernel's generator, the clock, the
// process and the attempt are mixed instead.
void RandomSuffix(char* suffix, int attempt) {
  unsigned char bytes[kSuffixLength];
  if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof(bytes))) {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(now.tv_sec) << 20) ^
                     (static_cast<uint64_t>(getpid()) << 40) ^
                     static_cast<uint64_t>(attempt);
    for (unsigned char& byte : bytes) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(state >> 56);
    }
  }
  for (size_t i = 0; i < kSuffixLength; ++i) {
    suffix[i] = kSuffixAlphabet[bytes[i] % kAlphabetSize];
  }
}

// Locks the new file `name`, open as `fd`, for as long as the replacement
// holds it, so that the clean-up of another replacement passes it by.
// False when the name must be given up: another replacement's clean-up
// holds the lock or has already removed the file (it locked it in the
// moment between creation and this lock). A file system without locks
// leaves the file unlocked, as before locks were used.
bool LockNewFile(int directory, const char* name, int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  return NameHoldsFile(directory, name, fd);
}

// Creates a file of a fresh name "<name>.tmp.XXXXXX" in `directory`, new
// and exclusively (O_EXCL refuses every existing entry, a symlink
// included), and locks it. Stores the name in `new_name` (malloc'd) and
// returns the descriptor, or -1.
int CreateNewFile(int directory, const char* name, int access,
                  char** new_name) {
  const size_t name_length = std::strlen(name);
  const size_t infix_length = sizeof(kNewFileInfix) - 1;
  char* candidate = static_cast<char*>(
      std::malloc(name_length + infix_length + kSuffixLength + 1));
  if (candidate == nullptr) return -1;
  // The name is terminated after the suffix is drawn, below.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(candidate, name, name_length);
  std::memcpy(candidate + name_length, kNewFileInfix, infix_length);
  char* suffix = candidate + name_length + infix_length;
  suffix[kSuffixLength] = '\0';
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    RandomSuffix(suffix, attempt);
    // The mode is that of any new file (umask applied); Create gives it the
    // bits of the file it replaces.
    int fd = openat(directory, candidate,
                    access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    if (LockNewFile(directory, candidate, fd)) {
      *new_name = candidate;
      return fd;
    }
    // Whichever of the two removes the file first, it goes.
    if (NameHoldsFile(directory, candidate, fd)) {
      unlinkat(directory, candidate, 0);
    }
    close(fd);
  }
  std::free(candidate);
  return -1;
}

// The file being replaced keeps its permission bits.
void CopyPermissionsOfTarget(int directory, const char* name, int fd) {
  struct stat status;
  if (fstatat(directory, name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
    fchmod(fd, status.st_mode & 07777);
  }
}

}  // namespace

FileReplacement::~FileReplacement() { Discard(); }

std::FILE* FileReplacement::Create(const char* path, const char* mode) {
  directory_ = OpenParentDirectory(path, &name_);
  if (directory_ < 0) return nullptr;
  RemoveLeftovers(directory_, name_);

  const int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
  char* new_name = nullptr;
  int fd = CreateNewFile(directory_, name_, access, &new_name);
  if (fd < 0) {
    CloseDirectory();
    return nullptr;
  }
  new_name_.reset(new_name);
  // The lock belongs to the open file, not to one descriptor: a second
  // descriptor keeps it past the stream's close, up to the rename.
  lock_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_ < 0) {
    close(fd);
    Discard();
    return nullptr;
  }
  CopyPermissionsOfTarget(directory_, name_, fd);
  file_ = fdopen(fd, mode);
  if (file_ == nullptr) {
    close(fd);
    Discard();
  }
  return file_;
}

bool FileReplacement::Commit(DirectorySync sync) {
  if (file_ == nullptr) return false;
  bool written = !std::ferror(file_) && std::fflush(file_) == 0 &&
                 fsync(fileno(file_)) == 0;
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed ||
      renameat(directory_, new_name_.get(), directory_, name_) != 0) {
    Discard();
    return false;
  }
  new_name_.reset();
  ReleaseLock();
  // Makes the rename durable. Best effort: the new file is in place.
  if (sync == DirectorySync::kNow) fsync(directory_);
  CloseDirectory();
  return true;
}

void FileReplacement::Discard() {
  if (file_ != nullptr) {
    // The new file is abandoned: what its close says does not matter.
    (void)std::fclose(file_);
    file_ = nullptr;
  }
  if (new_name_ != nullptr) {
    unlinkat(directory_, new_name_.get(), 0);
    new_name_.reset();
  }
  ReleaseLock();
  CloseDirectory();
}

void FileReplacement::ReleaseLock() {
  if (lock_ >= 0) {
    close(lock_);
    lock_ = -1;
  }
}

void FileReplacement::CloseDirectory() {
  if (directory_ >= 0) {
    close(directory_);
    directory_ = -1;
  }
}

}  // namespace telvar
