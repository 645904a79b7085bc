#include "tools/common/file_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using telvar_test::DirectoryEntries;
using telvar_test::ReadFileBytes;
using telvar_test::TempDir;

std::string TextOf(const std::string& path) {
  const telvar_test::Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Both ways of writing an output leave the old file and nothing else when
// the new content cannot be written, and the whole new file otherwise.
TEST(ReplaceFile, WholeNewFileOrTheOldOneAndNoLeftover) {
  TempDir dir;
  const std::string path = dir.file("out.csv");
  ASSERT_EQ(telvar::common::ReplaceFile(path, std::string("old\n")), "");

  const std::string failed =
      telvar::common::ReplaceFileWith(path, [](std::FILE* out) {
        std::fputs("half a line", out);
        return false;  // the printer met a write error
      });
  EXPECT_NE(failed, "");
  EXPECT_EQ(TextOf(path), "old\n");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.csv"});

  EXPECT_EQ(
      telvar::common::ReplaceFileWith(path,
                                      [](std::FILE* out) {
                                        return std::fputs("a,b\n", out) >= 0 &&
                                               std::fputs("1,2\n", out) >= 0;
                                      }),
      "");
  EXPECT_EQ(TextOf(path), "a,b\n1,2\n");
  EXPECT_EQ(telvar::common::ReplaceFile(path, std::string("bytes")), "");
  EXPECT_EQ(TextOf(path), "bytes");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.csv"});
}

// The files of a set are written new into a folder the caller syncs once
// afterwards; one that is there already is not overwritten, and the sync
// reports a directory that is not there.
TEST(WriteNewFile, CallerSyncsTheDirectoryOnce) {
  TempDir dir;
  const std::string a = dir.file("a.tile");
  const std::string b = dir.file("b.tile");
  ASSERT_EQ(telvar::common::WriteNewFile(a, "one", 3), "");
  ASSERT_EQ(telvar::common::WriteNewFile(b, "two", 3), "");
  EXPECT_NE(telvar::common::WriteNewFile(b, "again", 5), "");
  EXPECT_EQ(TextOf(a), "one");
  EXPECT_EQ(TextOf(b), "two");
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::vector<std::string>{"a.tile", "b.tile"}));
  EXPECT_EQ(telvar::common::SyncDirectoryOf(b), "");
  EXPECT_NE(telvar::common::SyncDirectoryOf(dir.file("missing/c.tile")), "");
}

TEST(ReplaceFile, DirectoryThatDoesNotExistIsReported) {
  TempDir dir;
  const std::string path = dir.file("missing/out.csv");
  EXPECT_NE(telvar::common::ReplaceFile(path, std::string("x")), "");
  EXPECT_NE(
      telvar::common::ReplaceFileWith(path, [](std::FILE*) { return true; }),
      "");
  EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
}

}  // namespace
