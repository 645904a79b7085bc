// FileReplacement: a new version of a file, written beside it and put in
// its place only once it is complete and on disk.
//
// The new content goes to a file of its own in the same directory, named
// "<name>.tmp." followed by a random suffix and created new and exclusively
// (never through a symlink, never over anything already there), so that
// whoever can create entries in the directory cannot redirect the write and
// no leftover can block it. It gets the permission bits of the file it
// replaces. Commit flushes and syncs it, renames it over `path` and syncs
// the directory, so that a crash or a failed write at any point leaves
// either the old file or the new one, never a mix. A replacement that is
// not committed removes its file and leaves `path` as it was; the files
// that a crash leaves behind are removed by the next replacement of the
// same path. A replacement holds its new file locked (flock) from creation
// to rename, and that clean-up removes only files it can lock, so that
// replacements of one path in several processes never remove each other's
// new files. On a file system without flock the new file stays unlocked
// and leftovers stay too.

#ifndef UTIL_FILE_REPLACEMENT_H_
#define UTIL_FILE_REPLACEMENT_H_

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace telvar {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the new file for `path` with the stdio `mode` ("wb", "w+", ...)
  // and returns its stream, owned by the replacement; null when it cannot
  // be created. `path` must outlive the replacement. Call once.
  std::FILE* Create(const char* path, const char* mode);

  // Whether Commit syncs the directory after the rename, or leaves that to
  // a caller that replaces many files of one directory and syncs it once
  // after the last.
  enum class DirectorySync { kNow, kByCaller };

  // Returns true once the new file is in place. Returns false when a write
  // to the stream failed or any step up to the rename fails; the new file is
  // then removed and `path` is as it was. A failed directory sync after the
  // rename is not reported: the new file is already in place.
  bool Commit(DirectorySync sync = DirectorySync::kNow);

 private:
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };

  // Closes the new file if it is open and removes it.
  void Discard();
  void ReleaseLock();
  void CloseDirectory();

  // The last component of the path, inside the caller's string.
  const char* name_ = nullptr;
  // The directory of the path, open for the *at calls; -1 when closed.
  int directory_ = -1;
  // The new file's name inside that directory while it exists.
  std::unique_ptr<char, FreeDeleter> new_name_;
  std::FILE* file_ = nullptr;
  // A second descriptor of the new file that holds its lock; -1 when none.
  int lock_ = -1;
};

}  // namespace telvar

#endif  // UTIL_FILE_REPLACEMENT_H_
