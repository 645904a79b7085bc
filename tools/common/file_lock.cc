/*
 * Takes an exclusive flock on a companion lock file by polling until it succeeds or a deadline
 * passes. Acquire stores the descriptor in the object, and the destructor closes it, so the lock
 * lasts as long as the FileLock does.
 */
#include "tools/common/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace telvar {
namespace common {
namespace {

// How often a waiting run tries again: short against the runs it waits
// for, long enough not to spin.
constexpr long kRetryNanoseconds = 10 * 1000 * 1000;

}  // namespace

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

std::string FileLock::LockPathOf(const std::string& path) {
  return path + ".lock";
}

bool FileLock::Acquire(const std::string& path, double wait_seconds,
                       std::string* error) {
  const std::string lock_path = LockPathOf(path);
  fd_ = open(lock_path.c_str(),
             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // With O_CREAT, ENOENT points to a missing folder on the way rather than to a missing lock
    // file.
    folder_missing_ = errno == ENOENT;
    *error = "cannot open its lock file " + lock_path + ": " + strerror(errno);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(wait_seconds);
  // Non-blocking tries keep the deadline in force. The clock is checked only after a failed try,
  // so a wait of 0 still makes one attempt.
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *error = "cannot lock " + lock_path + ": " + strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      char waited[32];
      std::snprintf(waited, sizeof(waited), "%g", wait_seconds);
      *error = "another run holds " + lock_path + "; gave up after " + waited +
               " s (--wait SECONDS waits longer)";
      return false;
    }
    const struct timespec pause = {0, kRetryNanoseconds};
    nanosleep(&pause, nullptr);
  }
  return true;
}

}  // namespace common
}  // namespace telvar
