// Files of one set replaced together: each file is synced and each folder
// a file lands in once for the set, where a file replaced on its own syncs
// its folder every time; the files end as written.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fault/fault_injection.h"
#include "tests/support/temp_dir.h"
#include "tools/common/file_io.h"

namespace fault {
namespace {

using telvar::common::FileSetReplacement;
using telvar::common::ReplaceFile;
using telvar_test::Bytes;
using telvar_test::ReadFileBytes;
using telvar_test::TempDir;

TEST(FileSetReplacement, SyncsEachFolderOncePerSet) {
  TempDir dir;
  // Three tiles in the folder and one whose name links into another.
  ASSERT_EQ(0, mkdir(dir.file("other").c_str(), 0700));
  ASSERT_EQ(0, symlink("other/d.tile", dir.file("d.tile").c_str()));
  const std::vector<std::string> names = {"a.tile", "b.tile", "c.tile",
                                          "d.tile"};
  const std::string text = "tile bytes";
  const long alone = CountCalls(Kind::kSync, [&] {
    for (const std::string& name : names) {
      EXPECT_EQ("", ReplaceFile(dir.file(name), text));
    }
  });
  const std::string second = "new tile bytes";
  const long together = CountCalls(Kind::kSync, [&] {
    FileSetReplacement set;
    for (const std::string& name : names) {
      EXPECT_EQ("", set.Replace(dir.file(name), second.data(), second.size()));
    }
    set.Finish();
  });
  EXPECT_EQ(8, alone);     // each file and its folder
  EXPECT_EQ(6, together);  // each file, then the two folders once
  for (const std::string& name : names) {
    EXPECT_EQ(Bytes(second.begin(), second.end()),
              ReadFileBytes(dir.file(name)))
        << name;
  }
  struct stat link;
  ASSERT_EQ(0, lstat(dir.file("d.tile").c_str(), &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

}  // namespace
}  // namespace fault
