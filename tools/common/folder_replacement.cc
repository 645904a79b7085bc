#include "tools/common/folder_replacement.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace telvar {
namespace common {
namespace {

namespace fs = std::filesystem;

// A staging folder is the target's name between these and a mkdtemp
// suffix; the old set waits for removal under the staging name plus
// kOldSuffix where the file system cannot exchange names.
constexpr char kStagingInfix[] = ".staging.";
constexpr char kOldSuffix[] = ".old";

std::string ErrnoText(const char* what, int error) {
  return std::string(what) + ": " + strerror(error);
}

std::string StagingPrefix(const fs::path& target) {
  return "." + target.filename().string() + kStagingInfix;
}

// Removes a folder and what it holds; what cannot go stays.
void RemoveTree(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Removes the staging folders of `target` that runs which died left: those
// that no live run holds locked.
void RemoveDeadStagings(const fs::path& target) {
  const std::string parent = target.parent_path().string();
  const std::string prefix = StagingPrefix(target);
  DIR* listing = opendir(parent.c_str());
  if (listing == nullptr) return;
  while (const struct dirent* entry = readdir(listing)) {
    if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string path = parent + "/" + entry->d_name;
    const int fd =
        open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveTree(path);
    close(fd);
  }
  closedir(listing);
}

// Whether the existing folder holds only regular files ending in
// `suffix`; else the first entry that is something else, in `*stranger`.
bool HoldsOnlySetFiles(const std::string& folder, const std::string& suffix,
                       std::string* stranger, std::string* error) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    *error = ErrnoText("cannot list it", errno);
    return false;
  }
  bool only_set_files = true;
  while (const struct dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    const bool is_file = fstatat(dirfd(listing), entry->d_name, &status,
                                 AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(status.st_mode);
    const bool has_suffix =
        name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!is_file || !has_suffix) {
      *stranger = name;
      only_set_files = false;
      break;
    }
  }
  closedir(listing);
  return only_set_files;
}

// Swaps the two folders' names; false with errno when the file system (or
// the system) cannot.
bool ExchangeNames(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) ==
         0;
#else
  errno = ENOSYS;
  return false;
#endif
}

void SyncFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FolderReplacement::~FolderReplacement() { RemoveStaging(); }

bool FolderReplacement::Create(const std::string& path,
                               const std::string& suffix, std::string* error) {
  std::error_code code;
  // Symlinks are followed to the folder they name, and stay.
  const fs::path target = fs::weakly_canonical(fs::absolute(path), code);
  if (code) {
    *error = "cannot look at it: " + code.message();
    return false;
  }
  struct stat status;
  target_exists_ = stat(target.c_str(), &status) == 0;
  if (target_exists_ && !S_ISDIR(status.st_mode)) {
    *error = "is not a folder";
    return false;
  }
  if (!target_exists_ && lstat(target.c_str(), &status) == 0) {
    *error = "is a symlink to nothing";
    return false;
  }
  std::string stranger;
  if (target_exists_ && !HoldsOnlySetFiles(target, suffix, &stranger, error)) {
    if (error->empty()) {
      *error = "holds " + stranger + ", which is no " + suffix +
               " file; not replaced";
    }
    return false;
  }
  fs::create_directories(target.parent_path(), code);
  target_ = target.string();
  RemoveDeadStagings(target);

  std::string pattern =
      (target.parent_path() / (StagingPrefix(target) + "XXXXXX")).string();
  if (mkdtemp(&pattern[0]) == nullptr) {
    *error = ErrnoText("cannot make a staging folder beside it", errno);
    return false;
  }
  staging_ = pattern;
  lock_ = open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Held from here to the swap, so that another run's clean-up passes it.
  if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
    *error = ErrnoText("cannot lock its staging folder", errno);
    RemoveStaging();
    return false;
  }
  // The new set keeps the old folder's permission bits; a new folder gets
  // those of any new folder.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(lock_, target_exists_ ? (status.st_mode & 07777) : (0777 & ~mask));
  return true;
}

bool FolderReplacement::Commit(std::string* error) {
  if (fsync(lock_) != 0) {
    *error = ErrnoText("cannot sync its staging folder", errno);
    return false;
  }
  const std::string parent = fs::path(target_).parent_path().string();
  if (!target_exists_) {
    if (rename(staging_.c_str(), target_.c_str()) != 0) {
      *error = ErrnoText("cannot rename its staging folder", errno);
      return false;
    }
  } else if (ExchangeNames(staging_, target_)) {
    // The staging name now holds the old set.
  } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    const std::string old = staging_ + kOldSuffix;
    if (rename(target_.c_str(), old.c_str()) != 0) {
      *error = ErrnoText("cannot rename it aside", errno);
      return false;
    }
    if (rename(staging_.c_str(), target_.c_str()) != 0) {
      *error = ErrnoText("cannot rename its staging folder", errno);
      rename(old.c_str(), target_.c_str());
      return false;
    }
    RemoveTree(old);
    staging_.clear();
  } else {
    *error = ErrnoText("cannot swap it with its staging folder", errno);
    return false;
  }
  SyncFolder(parent);
  if (target_exists_ && !staging_.empty()) RemoveTree(staging_);
  staging_.clear();
  close(lock_);
  lock_ = -1;
  return true;
}

void FolderReplacement::RemoveStaging() {
  if (!staging_.empty()) RemoveTree(staging_);
  staging_.clear();
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

}  // namespace common
}  // namespace telvar
