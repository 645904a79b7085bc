// A new version of the usage history file, written beside it and put in
// its place only once it is complete and on disk, so that a save that
// fails part-way (a full disk, a crash) leaves the previous file intact.

#ifndef USAGE_HISTORY_FILE_REPLACEMENT_H_
#define USAGE_HISTORY_FILE_REPLACEMENT_H_

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace telvar {
namespace usage {

class HistoryFileReplacement {
 public:
  HistoryFileReplacement() = default;
  // Discards a replacement that was not committed.
  ~HistoryFileReplacement();
  HistoryFileReplacement(const HistoryFileReplacement&) = delete;
  HistoryFileReplacement& operator=(const HistoryFileReplacement&) = delete;

  // Creates "<path>.tmp" for reading and writing, truncated, and returns
  // its stream; null when it cannot be created. `path` must outlive the
  // replacement.
  std::FILE* Create(const char* path);

  // Flushes, syncs and closes the new file, renames it over `path` and
  // syncs the directory. Returns false when any step up to the rename
  // fails; the new file is then removed and `path` is as it was.
  bool Commit();

 private:
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };

  // Closes the new file if it is open and removes it.
  void Discard();

  const char* path_ = nullptr;
  std::unique_ptr<char, FreeDeleter> new_path_;
  std::FILE* file_ = nullptr;
};

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_HISTORY_FILE_REPLACEMENT_H_
