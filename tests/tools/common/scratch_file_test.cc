#include "tools/common/scratch_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using telvar::common::OpenUnnamedScratchFile;
using telvar::common::ScratchFile;
using telvar_test::DirectoryEntries;
using telvar_test::TempDir;
using telvar_test::TemporaryFolder;

// A named scratch file lies in TMPDIR, private to its owner, until it is
// destroyed.
TEST(ScratchFile, NamedInTheTemporaryFolderUntilDestroyed) {
  TempDir dir;
  const TemporaryFolder folder(dir.path());
  {
    ScratchFile scratch;
    std::string error;
    ASSERT_TRUE(scratch.Create(&error)) << error;
    EXPECT_EQ(scratch.path().rfind(dir.path() + "/", 0), 0u);
    struct stat status;
    ASSERT_EQ(stat(scratch.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(DirectoryEntries(dir.path()).size(), 1u);
  }
  EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
}

// An unnamed one reads back what was written to it and leaves no name in
// the folder even while open.
TEST(ScratchFile, UnnamedReadsBackAndLeavesNoName) {
  TempDir dir;
  const TemporaryFolder folder(dir.path());
  std::FILE* file = OpenUnnamedScratchFile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
  const std::string text = "written, then read again";
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  std::rewind(file);
  std::vector<char> back(text.size() + 1);
  EXPECT_EQ(std::fread(back.data(), 1, back.size(), file), text.size());
  EXPECT_EQ(std::string(back.data(), text.size()), text);
  std::fclose(file);
}

// Without a folder to hold them neither kind can be made.
TEST(ScratchFile, NoneWithoutTheFolder) {
  TempDir dir;
  const TemporaryFolder folder(dir.file("missing"));
  ScratchFile scratch;
  std::string error;
  EXPECT_FALSE(scratch.Create(&error));
  EXPECT_EQ(error.rfind("cannot create a scratch file: ", 0), 0u) << error;
  EXPECT_EQ(OpenUnnamedScratchFile(), nullptr);
}

}  // namespace
