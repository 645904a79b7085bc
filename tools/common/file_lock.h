// FileLock: an exclusive advisory lock (flock) that runs of the tool take
// on a file they load, change and save whole, so that two runs at once do
// not each save their own copy and lose the other's changes.
//
// The lock is held on "<file>.lock" beside the file, made when missing and
// never removed: the file itself is replaced by a rename on every save, and
// a lock on it would stay with the old version.

#ifndef TOOLS_COMMON_FILE_LOCK_H_
#define TOOLS_COMMON_FILE_LOCK_H_

#include <string>

namespace telvar {
namespace common {

class FileLock {
 public:
  FileLock() = default;
  // Releases the lock.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks `path`, waiting up to `wait_seconds` for another run to let go.
  // False with the reason in `*error` when the lock file cannot be made or
  // the time ran out. Call once.
  bool Acquire(const std::string& path, double wait_seconds,
               std::string* error);

  // Whether the last Acquire failed because the file's folder does not
  // exist, so that there is no file to guard either.
  bool folder_missing() const { return folder_missing_; }

  // The lock file of `path`.
  static std::string LockPathOf(const std::string& path);

 private:
  int fd_ = -1;
  bool folder_missing_ = false;
};

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_FILE_LOCK_H_
