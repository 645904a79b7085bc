// FolderReplacement: a new version of a folder of files (a tile set),
// built beside it and swapped in whole, so that a reader finds the old set
// or the new one in its place, never files of both.
//
// The new files go into a staging folder ".<name>.staging.XXXXXX" in the
// same parent, held locked (flock) by this run. Commit syncs it and swaps
// it with the folder (renameat2 RENAME_EXCHANGE; where the file system
// cannot exchange, the old folder is renamed aside first and the new one
// renamed in), then removes the old set. A symlink to the folder is
// followed and kept. Staging folders that a dead run left and that no live
// run holds are removed first. Since the whole folder is replaced, a folder
// that holds anything but the set's own files (regular files ending in the
// set's suffix) is refused rather than lost.

#ifndef TOOLS_COMMON_FOLDER_REPLACEMENT_H_
#define TOOLS_COMMON_FOLDER_REPLACEMENT_H_

#include <string>

namespace telvar {
namespace common {

class FolderReplacement {
 public:
  FolderReplacement() = default;
  // An uncommitted replacement removes its staging folder; the folder stays
  // as it was.
  ~FolderReplacement();
  FolderReplacement(const FolderReplacement&) = delete;
  FolderReplacement& operator=(const FolderReplacement&) = delete;

  // Prepares a new version of the folder `path` (made with its parents
  // when missing) whose files end in `suffix`. Call once.
  bool Create(const std::string& path, const std::string& suffix,
              std::string* error);
  // Where the new files go; valid after Create.
  const std::string& staging() const { return staging_; }
  // Puts the new version in place of the folder and removes the old one.
  bool Commit(std::string* error);

 private:
  void RemoveStaging();

  std::string target_;
  std::string staging_;
  // The staging folder, open and locked; -1 when none.
  int lock_ = -1;
  bool target_exists_ = false;
};

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_FOLDER_REPLACEMENT_H_
