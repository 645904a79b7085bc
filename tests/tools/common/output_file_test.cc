// OutputFile: what a name given as an output becomes. Files are replaced
// whole and keep their mode, symlinks are followed and kept, FIFOs and
// devices are written and never replaced, leftovers of dead writers go.

#include "tools/common/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using telvar::common::InputOverwrittenBy;
using telvar::common::OutputFile;
using telvar::common::OutputTarget;
using telvar::common::ResolveOutput;
using telvar::common::WriteOutputFile;
using telvar_test::DirectoryEntries;
using telvar_test::ReadFileBytes;
using telvar_test::TempDir;
using Kind = telvar::common::OutputTarget::Kind;

std::string TextOf(const std::string& path) {
  const telvar_test::Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Gives the error text, empty on success, so tests compare the result with "".
std::string Write(const std::string& path, const std::string& text) {
  return WriteOutputFile(path, text.data(), text.size());
}

// Zero stands for a name that cannot be examined; no S_IS macro accepts it, so such a check fails
// instead of reading an unset status. With follow false a symlink is reported as itself, not as
// its target.
mode_t ModeOf(const std::string& path, bool follow = true) {
  struct stat status;
  if ((follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) !=
      0) {
    return 0;
  }
  return status.st_mode;
}

// A device node of the given numbers in `dir`, or empty where this process
// may not make one.
std::string MakeDevice(const TempDir& dir, const char* name, int major_number,
                       int minor_number) {
  const std::string path = dir.file(name);
  // Making a device node usually needs privilege, so failure is an expected answer here and the
  // caller skips its test.
  if (mknod(path.c_str(), S_IFCHR | 0666,
            makedev(major_number, minor_number)) != 0) {
    return "";
  }
  return path;
}

TEST(ResolveOutput, EachKindOfName) {
  TempDir dir;
  ASSERT_EQ(Write(dir.file("file"), "x"), "");
  ASSERT_EQ(symlink("file", dir.file("link").c_str()), 0);
  // Two hops, link2 to link to file, each with a relative target that counts from the folder of
  // the link, not from the working directory.
  ASSERT_EQ(symlink("link", dir.file("link2").c_str()), 0);
  // The target does not exist, yet the name resolves: the output is to be created at the target's
  // path, with the link left in place.
  ASSERT_EQ(symlink("missing", dir.file("dangling").c_str()), 0);
  // A link to itself never reaches a file, so resolving it has to end in an error.
  ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/stdout", dir.file("to_stdout").c_str()), 0);
  struct Case {
    std::string name;
    bool ok;
    Kind kind;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"-", true, Kind::kStandardOutput, ""},
      {"/dev/stdout", true, Kind::kStandardOutput, ""},
      {"/proc/self/fd/1", true, Kind::kStandardOutput, ""},
      {dir.file("to_stdout"), true, Kind::kStandardOutput, ""},
      {"/dev/fd/2", true, Kind::kDescriptor, ""},
      {dir.file("file"), true, Kind::kReplaced, dir.file("file")},
      {dir.file("new"), true, Kind::kReplaced, dir.file("new")},
      {dir.file("link2"), true, Kind::kReplaced, dir.file("file")},
      {dir.file("dangling"), true, Kind::kReplaced, dir.file("missing")},
      {dir.file("fifo"), true, Kind::kDirect, dir.file("fifo")},
      {"/dev/null", true, Kind::kDirect, "/dev/null"},
      {dir.path(), false, Kind::kReplaced, ""},
      {dir.file("loop"), false, Kind::kReplaced, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputTarget target;
    std::string error;
    ASSERT_EQ(ResolveOutput(c.name, &target, &error), c.ok) << error;
    // In refused rows the kind and path are only fillers; what counts is that an error text was
    // set.
    if (!c.ok) {
      EXPECT_NE(error, "");
      continue;
    }
    EXPECT_EQ(static_cast<int>(target.kind), static_cast<int>(c.kind));
    // An empty path in a row means it is not compared, as for standard output and descriptors.
    if (!c.path.empty()) {
      EXPECT_EQ(target.path, c.path);
    }
  }
}

TEST(OutputFile, ReplacesAFileWholeAndKeepsItsMode) {
  TempDir dir;
  const std::string path = dir.file("tile");
  ASSERT_EQ(Write(path, "old"), "");
  // Narrower than the mode a new file commonly gets, so a replacement that did not take over the
  // old mode would show.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  {
    // Abandoned halfway: the old file stays and nothing else is left.
    OutputFile output;
    std::string error;
    ASSERT_TRUE(output.Open(path, &error)) << error;
    // The object goes out of scope with nothing called to complete the output, so its destructor
    // has to discard these eight bytes.
    ASSERT_TRUE(output.Write("new, cut", 8, &error)) << error;
  }
  EXPECT_EQ(TextOf(path), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"tile"});
  ASSERT_EQ(Write(path, "new"), "");
  EXPECT_EQ(TextOf(path), "new");
  // The mask drops the file type bits and leaves the permissions with the set-id and sticky bits.
  EXPECT_EQ(ModeOf(path) & 07777, 0600u);
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"tile"});
}

TEST(OutputFile, FollowsASymlinkAndKeepsIt) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
  const std::string target = dir.file("real/list.csv");
  ASSERT_EQ(Write(target, "old"), "");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // Link and target lie in different folders, so a writer that replaced the name it was given
  // would leave a plain file here and the old text in real.
  ASSERT_EQ(symlink("real/list.csv", dir.file("link").c_str()), 0);
  ASSERT_EQ(Write(dir.file("link"), "new"), "");
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.file("link"), false)));
  EXPECT_EQ(TextOf(target), "new");
  EXPECT_EQ(ModeOf(target) & 07777, 0640u);
  EXPECT_EQ(DirectoryEntries(dir.file("real")),
            std::vector<std::string>{"list.csv"});
}

TEST(OutputFile, WritesAFifoAndLeavesItAFifo) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  // Opening a FIFO to write normally waits for a reader, so the reading end needs a thread of its
  // own. Its read ends once the writer has closed.
  std::thread reader([&fifo, &read] { read = TextOf(fifo); });
  EXPECT_EQ(Write(fifo, "through the pipe"), "");
  // The join must come before the check of read, which the other thread fills.
  reader.join();
  EXPECT_EQ(read, "through the pipe");
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo, false)));
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(OutputFile, WritesADeviceAndReportsWhatItRefused) {
  TempDir dir;
  // Nodes of the null and the full device made here, so that a fault that
  // replaced them turns no system device into a file.
  const std::string null_device = MakeDevice(dir, "null", 1, 3);
  const std::string full_device = MakeDevice(dir, "full", 1, 7);
  if (null_device.empty() || full_device.empty()) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  EXPECT_EQ(Write(null_device, "gone"), "");
  // The full device answers every write with "no space left", so an empty result would mean that a
  // failed write was lost.
  EXPECT_NE(Write(full_device, "no room"), "");
  EXPECT_TRUE(S_ISCHR(ModeOf(null_device)));
  EXPECT_TRUE(S_ISCHR(ModeOf(full_device)));
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::vector<std::string>{"full", "null"}));
}

TEST(OutputFile, WritesAnOpenDescriptorAtItsPlace) {
  TempDir dir;
  const std::string path = dir.file("log");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  // The text already there and the text added are both five bytes: truncating, replacing or
  // writing from the start would each leave just "added".
  ASSERT_EQ(write(fd, "kept,", 5), 5);
  EXPECT_EQ(Write("/dev/fd/" + std::to_string(fd), "added"), "");
  // Closed only after the write, since the name /dev/fd/N means something only while N is open.
  close(fd);
  EXPECT_EQ(TextOf(path), "kept,added");
}

TEST(OutputFile, NextWriterRemovesLeftoversThatNoWriterHolds) {
  TempDir dir;
  const std::string path = dir.file("x.tile");
  const std::string stale = dir.file("x.tile.tmp.AbCdEf");
  const std::string live = dir.file("x.tile.tmp.GhIjKl");
  // What earlier versions of the tool left when killed.
  const std::string earlier = dir.file(".x.tile.tmp-IIYDYC");
  ASSERT_EQ(Write(earlier, "killed run of an earlier version"), "");
  ASSERT_EQ(Write(stale, "killed run"), "");
  ASSERT_EQ(Write(live, "running"), "");
  // A writer in another process holds its new file locked.
  const int held = open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file, not to the process, so a second open of the same file
  // in this process meets it as another process would. That lets one test play both writers.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_EQ(Write(path, "tile"), "");
  // Closing drops the lock, so it has to wait until the write, and the clean-up that goes with it,
  // is over.
  close(held);
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::vector<std::string>{"x.tile", "x.tile.tmp.GhIjKl"}));
}

TEST(InputOverwrittenBy, SameFileByAnyNameButNoDevice) {
  TempDir dir;
  const std::string log = dir.file("log.csv");
  ASSERT_EQ(Write(log, "log"), "");
  ASSERT_EQ(symlink("log.csv", dir.file("link").c_str()), 0);
  // A hard link has no target to follow, so comparing resolved paths would miss it; the file's
  // identity has to be compared.
  ASSERT_EQ(link(log.c_str(), dir.file("hard").c_str()), 0);
  // The first input does not exist and must be passed over without hiding the match after it.
  const std::vector<std::string> inputs = {dir.file("other"), log};
  EXPECT_EQ(InputOverwrittenBy(dir.file("link"), inputs), log);
  EXPECT_EQ(InputOverwrittenBy(dir.file("hard"), inputs), log);
  // The answer is the input as the caller spelled it, here the link and not the file behind it.
  EXPECT_EQ(InputOverwrittenBy(log, {dir.file("link")}), dir.file("link"));
  EXPECT_EQ(InputOverwrittenBy(dir.file("new"), inputs), "");
  // A terminal or pipe read and written is no file to protect.
  EXPECT_EQ(InputOverwrittenBy("/dev/null", {"/dev/null"}), "");
}

}  // namespace
