// FileReplacement: the new version appears whole or not at all, is written
// only into a file of its own, keeps the old file's permission bits, and no
// leftover of a crash or of someone else blocks it or lingers.

#include "util/file_replacement.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <telvar/partial_tile.h>

#include "gtest/gtest.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/usage/usage_test_support.h"
#include "usage/tile_usage_recorder_impl.h"

namespace {

using telvar::FileReplacement;
using telvar_test::Bytes;
using telvar_test::DirectoryEntries;
using telvar_test::ReadFileBytes;
using telvar_test::TempDir;
using telvar_test::WriteFileBytes;
using Names = std::vector<std::string>;

constexpr uid_t kNobody = 65534;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes `content` through a replacement of `path`; true once committed.
bool Replace(const std::string& path, const std::string& content,
             const char* mode = "wb") {
  FileReplacement replacement;
  std::FILE* file = replacement.Create(path.c_str(), mode);
  if (file == nullptr) return false;
  std::fwrite(content.data(), 1, content.size(), file);
  return replacement.Commit();
}

mode_t PermissionBits(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Runs `body` in a child process under umask 022 and returns its exit
// status (128 + signal when it died). With `unprivileged`, a root parent
// hands `directory` to nobody and the child becomes nobody first, so that
// permissions are enforced as on the device's service account. The body
// reports the first failed check by a nonzero number.
int RunInChild(const std::function<int()>& body, bool unprivileged = false,
               const std::string& directory = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (unprivileged && geteuid() == 0) {
      if (chown(directory.c_str(), kNobody, kNobody) != 0) _exit(120);
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
          setuid(kNobody) != 0) {
        _exit(121);
      }
    }
    umask(022);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 125;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A replacement of a path in a child process that stays open until the
// parent lets it commit or kills it: the live new file of another writer.
class ReplacementInChild {
 public:
  ~ReplacementInChild() { Kill(); }

  // Starts the child and waits until its new file holds `content`.
  bool Start(const std::string& path, const std::string& content) {
    int ready[2];
    int go[2];
    if (pipe(ready) != 0) return false;
    if (pipe(go) != 0) {
      close(ready[0]);
      close(ready[1]);
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      FileReplacement replacement;
      std::FILE* file = replacement.Create(path.c_str(), "wb");
      if (file == nullptr) _exit(1);
      std::fwrite(content.data(), 1, content.size(), file);
      if (std::fflush(file) != 0 || write(ready[1], "r", 1) != 1) _exit(2);
      char order = 0;
      if (read(go[0], &order, 1) != 1) _exit(3);
      _exit(replacement.Commit() ? 0 : 4);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char answer = 0;
    const bool started = pid_ > 0 && read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    return started;
  }

  // Lets the child commit; its exit status (0 once committed).
  int Commit() {
    if (write(go_, "c", 1) != 1) return 125;
    return Wait();
  }

  // Ends the child as a crash would, leaving its new file behind.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  int Wait() {
    close(go_);
    go_ = -1;
    int status = 0;
    const bool waited = waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    if (!waited) return 125;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int go_ = -1;
};

class FileReplacementTest : public testing::Test {
 protected:
  FileReplacementTest() : path_(dir_.file("data")) {}
  Names Entries() const { return DirectoryEntries(dir_.path()); }

  TempDir dir_;
  std::string path_;
};

TEST_F(FileReplacementTest, ReplacesTheFileAndLeavesNothingElse) {
  ASSERT_TRUE(WriteFileBytes(path_, Text("old content")));
  ASSERT_TRUE(Replace(path_, "new"));
  EXPECT_EQ(ReadFileBytes(path_), Text("new"));
  EXPECT_EQ(Entries(), Names{"data"});

  // A read-write stream, as the history save uses it, and a file that did
  // not exist before.
  const std::string other = dir_.file("other");
  ASSERT_TRUE(Replace(other, "created", "w+"));
  EXPECT_EQ(ReadFileBytes(other), Text("created"));
  EXPECT_EQ(Entries(), (Names{"data", "other"}));
}

TEST_F(FileReplacementTest, UncommittedReplacementLeavesTheFileAsItWas) {
  ASSERT_TRUE(WriteFileBytes(path_, Text("old content")));
  {
    FileReplacement replacement;
    std::FILE* file = replacement.Create(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("half of it", file);
    std::fflush(file);
    EXPECT_EQ(Entries().size(), 2u);  // the new file exists meanwhile
  }
  EXPECT_EQ(ReadFileBytes(path_), Text("old content"));
  EXPECT_EQ(Entries(), Names{"data"});
}

TEST_F(FileReplacementTest, MissingDirectoryFailsWithoutCreatingAnything) {
  FileReplacement replacement;
  EXPECT_EQ(replacement.Create(dir_.file("absent/data").c_str(), "wb"),
            nullptr);
  EXPECT_FALSE(replacement.Commit());
  EXPECT_TRUE(Entries().empty());
}

// Symlinks planted where a new file could be looked for, each pointing at
// a victim outside the directory: none of them is written through, and the
// target ends up a regular file of its own.
TEST_F(FileReplacementTest, PlantedSymlinksDoNotRedirectTheWrite) {
  TempDir elsewhere;
  const std::string victim = elsewhere.file("victim");
  ASSERT_TRUE(WriteFileBytes(victim, Text("precious")));
  ASSERT_TRUE(WriteFileBytes(path_, Text("old")));
  const Names planted = {"data.tmp", "data.tmp.aaaaaa", "data.tmp.Zz0123"};
  for (const std::string& name : planted) {
    ASSERT_EQ(symlink(victim.c_str(), dir_.file(name).c_str()), 0) << name;
  }

  ASSERT_TRUE(Replace(path_, "new"));

  EXPECT_EQ(ReadFileBytes(victim), Text("precious"));
  EXPECT_TRUE(IsRegularFile(path_));
  EXPECT_EQ(ReadFileBytes(path_), Text("new"));
  // Symlinks under the names of new files are leftovers like any other.
  EXPECT_EQ(Entries(), Names{"data"});
}

// Whatever stands under the old fixed name or a new file's name, and
// cannot be removed as a leftover, is passed by: the replacement still
// succeeds and leaves it as it is.
TEST_F(FileReplacementTest, LeftoversThatAreNoFilesDoNotBlock) {
  ASSERT_TRUE(WriteFileBytes(path_, Text("old")));
  ASSERT_EQ(mkdir(dir_.file("data.tmp").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(dir_.file("data.tmp/inside"), Text("kept")));
  ASSERT_EQ(mkdir(dir_.file("data.tmp.abcdef").c_str(), 0700), 0);
  // A FIFO would block a writer that opened it.
  ASSERT_EQ(mkfifo(dir_.file("data.tmp.fifo00").c_str(), 0600), 0);

  ASSERT_TRUE(Replace(path_, "new"));
  ASSERT_TRUE(Replace(path_, "newer"));

  EXPECT_EQ(ReadFileBytes(path_), Text("newer"));
  EXPECT_EQ(ReadFileBytes(dir_.file("data.tmp/inside")), Text("kept"));
  EXPECT_EQ(Entries(),
            (Names{"data", "data.tmp", "data.tmp.abcdef", "data.tmp.fifo00"}));
}

// A crash between creation and rename leaves a new file behind; the next
// replacement of the same path removes it. Files that only look similar,
// or belong to another path, stay.
TEST_F(FileReplacementTest, NextReplacementRemovesStaleNewFiles) {
  ASSERT_TRUE(WriteFileBytes(path_, Text("old")));
  const Names stale = {"data.tmp", "data.tmp.Ab3dE9", "data.tmp.000000"};
  const Names unrelated = {"data.tmp.abc",    "data.tmp.abcdefg",
                           "data.tmp.ab-def", "data.tmpabcdef",
                           "datb.tmp.abcdef", "other.tmp.abcdef"};
  for (const auto* names : {&stale, &unrelated}) {
    for (const std::string& name : *names) {
      ASSERT_TRUE(WriteFileBytes(dir_.file(name), Text(name)));
    }
  }

  ASSERT_TRUE(Replace(path_, "new"));

  Names expected = unrelated;
  expected.push_back("data");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
  for (const std::string& name : unrelated) {
    EXPECT_EQ(ReadFileBytes(dir_.file(name)), Text(name));
  }
}

// Another process's replacement of the same path is under way: this one
// leaves its new file alone, so that the other one still commits. Once that
// process is killed, its new file is a leftover like any other.
TEST_F(FileReplacementTest, LeavesTheLiveNewFileOfAnotherProcess) {
  ASSERT_TRUE(WriteFileBytes(path_, Text("old")));
  {
    ReplacementInChild other;
    ASSERT_TRUE(other.Start(path_, "theirs"));
    ASSERT_TRUE(Replace(path_, "ours"));
    EXPECT_EQ(ReadFileBytes(path_), Text("ours"));
    EXPECT_EQ(Entries().size(), 2u);
    EXPECT_EQ(other.Commit(), 0);
  }
  EXPECT_EQ(ReadFileBytes(path_), Text("theirs"));
  EXPECT_EQ(Entries(), Names{"data"});

  {
    ReplacementInChild crashed;
    ASSERT_TRUE(crashed.Start(path_, "torn"));
    crashed.Kill();
  }
  EXPECT_EQ(Entries().size(), 2u);
  ASSERT_TRUE(Replace(path_, "after the crash"));
  EXPECT_EQ(Entries(), Names{"data"});
  EXPECT_EQ(ReadFileBytes(path_), Text("after the crash"));
}

// Two processes replace the same path over and over: every replacement
// commits, whatever moment the other one's clean-up meets its new file in.
TEST_F(FileReplacementTest, ConcurrentReplacementsOfOnePathAllCommit) {
  constexpr int kRounds = 100;
  auto replace_rounds = [&](const char* who) {
    return [this, who] {
      int failed = 0;
      for (int round = 0; round < kRounds; ++round) {
        if (!Replace(path_, std::string(who) + std::to_string(round))) {
          ++failed;
        }
      }
      return failed;
    };
  };
  const pid_t first = fork();
  if (first == 0) _exit(replace_rounds("first")());
  const int second_failures = RunInChild(replace_rounds("second"));
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed replacements of the first";
  EXPECT_EQ(second_failures, 0) << "failed replacements of the second";
  EXPECT_EQ(Entries(), Names{"data"});
}

// Writes fail beyond `limit` bytes (EFBIG, SIGXFSZ ignored).
bool LimitFileSize(rlim_t limit) {
  signal(SIGXFSZ, SIG_IGN);
  const struct rlimit lowered = {limit, limit};
  return setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

TEST_F(FileReplacementTest, FailedWriteKeepsTheOldFileAndLeavesNoNewFile) {
  const Bytes old = Text(std::string(3000, 'o'));
  ASSERT_TRUE(WriteFileBytes(path_, old));
  const int status = RunInChild([&] {
    if (!LimitFileSize(1024)) return 1;
    FileReplacement replacement;
    std::FILE* file = replacement.Create(path_.c_str(), "wb");
    if (file == nullptr) return 2;
    const std::string content(8192, 'n');
    std::fwrite(content.data(), 1, content.size(), file);
    return replacement.Commit() ? 3 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(path_), old);
  EXPECT_EQ(Entries(), Names{"data"});
}

// ---- permissions, checked as an unprivileged user ----

TEST_F(FileReplacementTest, KeepsThePermissionBitsOfTheReplacedFile) {
  for (mode_t mode : {0600, 0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(WriteFileBytes(path_, Text("old")));
    ASSERT_EQ(chmod(path_.c_str(), mode), 0);
    const int status = RunInChild(
        [&] {
          // The child may not be the file's owner: it works on a copy.
          const std::string own = dir_.file("own");
          if (!WriteFileBytes(own, Text("old"))) return 1;
          if (chmod(own.c_str(), mode) != 0) return 2;
          if (!Replace(own, "new")) return 3;
          if (PermissionBits(own) != mode) return 4;
          if (ReadFileBytes(own) != Text("new")) return 5;
          return 0;
        },
        true, dir_.path());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Entries(), (Names{"data", "own"}));
    unlink(dir_.file("own").c_str());
  }
}

TEST_F(FileReplacementTest, NewFileGetsTheModeOfAnyNewFile) {
  const int status = RunInChild(
      [&] {
        if (!Replace(path_, "new")) return 1;
        return PermissionBits(path_) == 0644 ? 0 : 2;
      },
      true, dir_.path());
  EXPECT_EQ(status, 0);
}

// Under the old fixed name stands a file that the writer may not open.
TEST_F(FileReplacementTest, UnwritableLeftoverDoesNotBlock) {
  ASSERT_TRUE(WriteFileBytes(path_, Text("old")));
  ASSERT_TRUE(WriteFileBytes(dir_.file("data.tmp"), Text("stale")));
  ASSERT_EQ(chmod(dir_.file("data.tmp").c_str(), 0444), 0);
  const int status = RunInChild(
      [&] {
        // Opening it for writing fails here, as it did for the old writer.
        if (std::fopen(dir_.file("data.tmp").c_str(), "wb") != nullptr) {
          return 1;
        }
        return Replace(path_, "new") ? 0 : 2;
      },
      true, dir_.path());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(path_), Text("new"));
}

// ---- the two users of the replacement ----

constexpr int32_t kNow = 1700000000;

class HistorySave : public FileReplacementTest {
 protected:
  HistorySave() {
    controller_->usageRecordMaxAgeSec = 30 * 86400;
    tile_ = tiles_.Add(45.0, 7.0, 0.5, 0.5);
  }

  // A save of one record stamped `stamp`; the recorder's result code.
  int Save(int32_t stamp) {
    telvar_test::SetHistory(tile_, {telvar_test::Record(stamp, 1)});
    telvar::TileUsageRecorderImpl recorder;
    recorder.associateWithTileList(tiles_.list());
    return recorder.saveToFileIfDirty(path_.c_str());
  }

  telvar_test::LogCapture log_;
  telvar_test::ScopedController controller_;
  telvar_test::ScopedClock clock_{kNow};
  telvar_test::TileList tiles_;
  telvar::TileWithUsage* tile_ = nullptr;
};

TEST_F(HistorySave, KeepsTheFileMode) {
  const int status = RunInChild(
      [&] {
        if (Save(kNow) != 0) return 1;
        if (chmod(path_.c_str(), 0600) != 0) return 2;
        if (Save(kNow - 1) != 0) return 3;
        return PermissionBits(path_) == 0600 ? 0 : 4;
      },
      true, dir_.path());
  EXPECT_EQ(status, 0);
}

// While another process writes a new history file, saves here leave that
// file alone, round after round, so that its commit still succeeds.
TEST_F(HistorySave, LeavesTheLiveNewFileOfAnotherProcess) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ReplacementInChild other;
    const std::string theirs = "their history " + std::to_string(round);
    ASSERT_TRUE(other.Start(path_, theirs));
    ASSERT_EQ(Save(kNow - round), 0);
    EXPECT_EQ(Entries().size(), 2u);
    ASSERT_EQ(other.Commit(), 0);
    EXPECT_EQ(ReadFileBytes(path_), Text(theirs));
  }
  EXPECT_EQ(Entries(), Names{"data"});
}

TEST_F(HistorySave, PlantedSymlinkAndDirectoryDoNotRedirectOrBlock) {
  TempDir elsewhere;
  const std::string victim = elsewhere.file("victim");
  ASSERT_TRUE(WriteFileBytes(victim, Text("precious")));
  ASSERT_EQ(symlink(victim.c_str(), (path_ + ".tmp").c_str()), 0);
  ASSERT_EQ(Save(kNow), 0);
  EXPECT_EQ(ReadFileBytes(victim), Text("precious"));
  EXPECT_TRUE(IsRegularFile(path_));

  ASSERT_EQ(mkdir((path_ + ".tmp").c_str(), 0700), 0);
  const Bytes first = ReadFileBytes(path_);
  EXPECT_EQ(Save(kNow - 5), 0);
  EXPECT_NE(ReadFileBytes(path_), first);
  EXPECT_EQ(Entries(), (Names{"data", "data.tmp"}));
}

TEST_F(FileReplacementTest, TraceRewriteIsNotRedirectedAndKeepsItsMode) {
  const std::string trace = dir_.file("trace.dat");
  TempDir elsewhere;
  const std::string victim = elsewhere.file("victim");
  ASSERT_TRUE(WriteFileBytes(victim, Text("precious")));
  ASSERT_EQ(symlink(victim.c_str(), (trace + ".tmp").c_str()), 0);
  // One expired record (age 0) and a torn fragment.
  Bytes image(24 + 5, 0);
  ASSERT_TRUE(WriteFileBytes(trace, image));
  ASSERT_EQ(chmod(trace.c_str(), 0600), 0);

  telvar_test::LogCapture log;
  PartialTileSetFilePath(trace.c_str());
  EXPECT_EQ(removeExpiredTileTrace(), 0);
  PartialTileSetFilePath(nullptr);

  EXPECT_EQ(ReadFileBytes(victim), Text("precious"));
  EXPECT_TRUE(IsRegularFile(trace));
  EXPECT_EQ(ReadFileBytes(trace), Bytes());
  EXPECT_EQ(PermissionBits(trace), 0600u);
  EXPECT_TRUE(log.contains(
      telvar_test::Info("PartialTile", "Orig 1 Deleted 1 Remaining 0\n")));
  EXPECT_EQ(Entries(), Names{"trace.dat"});
}

}  // namespace
