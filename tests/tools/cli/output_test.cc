// The tool's outputs: "-o -" is standard output on every command that writes
// one file, an output that names an input is refused before anything is
// written, a failed or killed run leaves the old output, and a write to
// standard output that fails is an error.

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_key.h"
#include "tests/tools/cli/tool_runner.h"

namespace {

using telvar_test::Bytes;
using telvar_test::DirectoryEntries;
using telvar_test::FileExists;
using telvar_test::kIvHex;
using telvar_test::kKeyHex;
using telvar_test::ReadFileBytes;
using telvar_test::RunTool;
using telvar_test::RunToolWithStdout;
using telvar_test::StartTool;
using telvar_test::TempDir;
using telvar_test::ToolRun;
using telvar_test::WaitTool;
using telvar_test::WriteFileBytes;
using telvar_test::WriteText;

// A preamble line, then the column names. The rows of WigleLog fill these eleven columns in this
// order, so a change here needs the same change in its format string.
constexpr char kWigleHeader[] =
    "WigleWifi-1.4,a=b\nMAC,SSID,AuthMode,FirstSeen,Channel,RSSI,"
    "CurrentLatitude,CurrentLongitude,AltitudeMeters,AccuracyMeters,Type\n";

std::string TextOf(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Counts line ends, so a last line without one is not counted: "a\nb" gives 1.
size_t LineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// A WiGLE log of `aps` APs on a grid near (45, 7), each seen `sightings`
// times.
std::string WigleLog(int aps, int sightings) {
  std::string log = kWigleHeader;
  char row[160];
  // The sightings are the outer loop, so the rows of one AP lie `aps` rows apart instead of next
  // to each other.
  for (int s = 0; s < sightings; ++s) {
    for (int i = 0; i < aps; ++i) {
      // The index fills three bytes of the MAC, which keeps the addresses distinct up to 2^24 APs.
      // It also picks the grid place, 300 steps of latitude to each step of longitude: i = 301
      // gives 00:1a:00:01:2d:01 at 45.000500, 7.000500.
      std::snprintf(row, sizeof(row),
                    "00:1a:%02x:%02x:%02x:01,net,[WPA2],t,6,-70,%.6f,%.6f,250,"
                    "5,WIFI\n",
                    (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff,
                    45.0 + (i % 300) * 0.0005, 7.0 + (i / 300) * 0.0005);
      log += row;
    }
  }
  return log;
}

// An AP list of `aps` APs, each in a cell of its own of a 0.01-degree grid.
std::string GridApList(int aps) {
  std::string list = "mac,lat,lon,mar_m,hepe_m,reliability\n";
  char row[96];
  for (int i = 0; i < aps; ++i) {
    // The extra 0.005 puts each AP in the middle of its cell, where rounding cannot push it over
    // an edge. i = 51 gives 45.0150, 7.0150. Two bytes of the MAC hold the index, so addresses
    // would repeat from 65536 APs on.
    std::snprintf(row, sizeof(row), "02:1b:%02x:%02x:00:01,%.4f,%.4f,50,10,5\n",
                  (i >> 8) & 0xff, i & 0xff, 45.005 + (i % 50) * 0.01,
                  7.005 + (i / 50) * 0.01);
    list += row;
  }
  return list;
}

// The files of a folder by name.
std::map<std::string, Bytes> FilesIn(const std::string& folder) {
  // Comparing two of these maps compares names and contents together, so a missing tile, an extra
  // one or one with other bytes makes them differ.
  std::map<std::string, Bytes> files;
  for (const std::string& name : DirectoryEntries(folder)) {
    files[name] = ReadFileBytes(folder + "/" + name);
  }
  return files;
}

// Sleeps for `fraction` of `span`.
void SleepFor(std::chrono::steady_clock::duration span, double fraction) {
  const long nanos = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(span).count() *
      fraction);
  // nanosleep accepts only nanoseconds below one second, so the time is split: 2500000000 becomes
  // 2 s and 500000000 ns.
  struct timespec pause = {nanos / 1000000000L, nanos % 1000000000L};
  nanosleep(&pause, nullptr);
}

// Each test gets its own temporary folder with a fresh set of inputs, so a test may overwrite or
// damage them without touching another.
class OutputTest : public ::testing::Test {
 protected:
  // The inputs build on each other: aps.csv becomes tiles/t.tile, and that tile becomes t.dl, so
  // the order of the last steps matters. A failed assertion here keeps the test body from running
  // on half-made inputs.
  void SetUp() override {
    ASSERT_TRUE(WriteText(Path("drive.csv"), WigleLog(4, 3)));
    ASSERT_TRUE(WriteText(Path("aps.csv"),
                          "mac,lat,lon,mar_m,hepe_m,reliability\n"
                          "02:1a:00:01:5c:10,45.001,7.001,50,10,5\n"
                          "02:1a:00:02:5c:20,45.002,7.003,80,12,9\n"));
    ASSERT_TRUE(WriteText(Path("scans.csv"),
                          "scan_id,mac,rssi\ns1,02:1a:00:01:5c:10,-60\n"));
    // The same key that PackArgs passes as text, here as a file for the preprocess commands that
    // read t.dl.
    ASSERT_TRUE(WriteText(Path("key"), std::string(kKeyHex) + "\n"));
    ASSERT_EQ(mkdir(Path("tiles").c_str(), 0755), 0);
    const ToolRun built = RunTool(BuildArgs(Path("tiles/t.tile")));
    ASSERT_EQ(built.exit_status, 0) << built.err;
    const ToolRun packed = RunTool(PackArgs(Path("t.dl")));
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
  }

  std::string Path(const std::string& name) const { return dir_.file(name); }

  // The fixed --created value makes repeated builds comparable byte for byte; the standard output
  // test runs the same build twice and expects equal results.
  std::vector<std::string> BuildArgs(const std::string& output) const {
    return {"build",         "--aps",  Path("aps.csv"), "--origin",
            "45,7",          "--step", "0.01,0.01",     "--created",
            "1400000000000", "-o",     output};
  }
  // The IV is fixed for the same reason as --created in BuildArgs: two packs of one tile must give
  // the same bytes.
  std::vector<std::string> PackArgs(const std::string& output) const {
    return {
        "pack", Path("tiles/t.tile"), "--key", kKeyHex, "--iv", kIvHex, "-o",
        output};
  }

  // Every command that writes one file, writing to `output`.
  std::vector<std::vector<std::string>> OneFileCommands(
      const std::string& output) const {
    const std::string tile = Path("tiles/t.tile");
    // preprocess turns t.dl back into the tile it was packed from, so the size to expect is that
    // of the tile. It is read from disk, so SetUp must have built the tile before this is called.
    const std::string size = std::to_string(ReadFileBytes(tile).size());
    return {
        BuildArgs(output),
        PackArgs(output),
        {"csv", tile, "-o", output},
        {"learn", Path("drive.csv"), "-o", output},
        {"preprocess", Path("t.dl"), "--key-file", Path("key"),
         "--expected-size", size, "-o", output},
        {"geojson", tile, "-o", output},
        {"svg", tile, "-o", output},
        {"locate", "--tiles", Path("tiles"), Path("scans.csv"), "-o", output},
    };
  }

  TempDir dir_;
};

TEST_F(OutputTest, DashIsStandardOutputForEveryCommandThatWritesOneFile) {
  const std::vector<std::vector<std::string>> to_file =
      OneFileCommands(Path("out"));
  // Both lists come from the same function in the same order, so index i is the same command in
  // each.
  const std::vector<std::vector<std::string>> to_stdout = OneFileCommands("-");
  for (size_t i = 0; i < to_file.size(); ++i) {
    SCOPED_TRACE(to_file[i][0]);
    const ToolRun file_run = RunTool(to_file[i]);
    ASSERT_EQ(file_run.exit_status, 0) << file_run.err;
    // Path("out") is reused by every command, so its text is taken before the next round
    // overwrites it. The check that it is not empty keeps two empty outputs from passing as equal.
    const std::string written = TextOf(Path("out"));
    ASSERT_FALSE(written.empty());
    const ToolRun stdout_run = RunTool(to_stdout[i]);
    ASSERT_EQ(stdout_run.exit_status, 0) << stdout_run.err;
    // Reports of build and learn go to standard error beside the output.
    EXPECT_EQ(stdout_run.out, written);
    EXPECT_FALSE(FileExists(Path("-")));
  }
}

TEST_F(OutputTest, OutputThatNamesAnInputIsRefusedBeforeWriting) {
  // A relative link target is resolved from the folder of the link, so these point at the
  // fixture's own files. They name an input by another path, which a plain comparison of path
  // strings would not notice.
  ASSERT_EQ(symlink("tiles/t.tile", Path("tile_link").c_str()), 0);
  ASSERT_EQ(symlink("drive.csv", Path("drive_link").c_str()), 0);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  // A copy under the same file name in another folder: with --out-dir set to the parent, its
  // output falls on t.dl.
  ASSERT_TRUE(WriteFileBytes(Path("sub/t.dl"), ReadFileBytes(Path("t.dl"))));
  const std::string tile = Path("tiles/t.tile");
  const std::string size = std::to_string(ReadFileBytes(tile).size());
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // `input` is the file that has to survive, which need not be the first one named. In the geojson
  // case other.tile is never created, and the refusal is still expected rather than a complaint
  // about the absent file.
  const std::vector<Case> cases = {
      {{"learn", Path("drive.csv"), "-o", Path("drive.csv")},
       Path("drive.csv")},
      {{"learn", Path("drive.csv"), "-o", Path("drive_link")},
       Path("drive.csv")},
      {BuildArgs(Path("aps.csv")), Path("aps.csv")},
      {{"csv", tile, "-o", Path("tile_link")}, tile},
      {{"pack", tile, "--key", kKeyHex, "-o", Path("tile_link")}, tile},
      {{"preprocess", Path("t.dl"), "--key-file", Path("key"),
        "--expected-size", size, "-o", Path("t.dl")},
       Path("t.dl")},
      // The first download's output is the second download.
      {{"preprocess", Path("sub/t.dl"), Path("t.dl"), "--key-file", Path("key"),
        "--expected-size", size, "--out-dir", dir_.path()},
       Path("t.dl")},
      {{"geojson", Path("other.tile"), tile, "-o", Path("tile_link")}, tile},
      {{"svg", tile, "-o", tile}, tile},
      {{"locate", "--tiles", Path("tiles"), Path("scans.csv"), "-o",
        Path("scans.csv")},
       Path("scans.csv")},
      {{"locate", "--tiles", Path("tiles"), Path("scans.csv"), "--usage",
        Path("aps.csv"), "-o", Path("aps.csv")},
       Path("aps.csv")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " -o " + c.args.back());
    // For the link cases this reads the target of the link, so a write that went through the link
    // would show.
    const Bytes before = ReadFileBytes(c.input);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("would replace"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(c.input), before);
  }
}

// The first log is good and only the second is absent, so the run has something to learn and must
// still leave the old list alone.
TEST_F(OutputTest, LearnWritesNothingWhenALogCannotBeRead) {
  ASSERT_TRUE(WriteText(Path("keep.csv"), "the list of last week\n"));
  const ToolRun run = RunTool(
      {"learn", Path("drive.csv"), Path("typo.csv"), "-o", Path("keep.csv")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("typo.csv"), std::string::npos) << run.err;
  EXPECT_EQ(TextOf(Path("keep.csv")), "the list of last week\n");
}

// Killed at any moment, learn leaves the old list or the whole new one.
TEST_F(OutputTest, KilledLearnLeavesTheOldListOrTheWholeNewOne) {
  constexpr int kAps = 30000;
  constexpr int kKills = 20;
  ASSERT_TRUE(WriteText(Path("big.csv"), WigleLog(kAps, 1)));
  const std::vector<std::string> learn = {
      "learn", Path("big.csv"), "--min-observations", "1",
      "-o",    Path("list.csv")};
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool(learn).exit_status, 0);
  // Time of one undisturbed run, the scale for placing the kills below.
  const auto whole_run = std::chrono::steady_clock::now() - started;
  const std::string whole = TextOf(Path("list.csv"));
  // One line per AP and the header. This needs --min-observations 1, as the log holds each AP
  // once.
  ASSERT_EQ(LineCount(whole), static_cast<size_t>(kAps) + 1);

  // Only the header, so it differs from the new list. An empty file equals neither, so a list cut
  // to nothing also counts as torn.
  const std::string old_list = "mac,lat,lon,mar_m,hepe_m,reliability\n";
  int torn = 0;
  for (int k = 0; k < kKills; ++k) {
    ASSERT_TRUE(WriteText(Path("list.csv"), old_list));
    const int pid = StartTool(learn);
    // Must hold before the kill: kill() with 0 signals the caller's whole process group, and with
    // -1 every process it may signal.
    ASSERT_GT(pid, 0);
    // Kills spread over the whole run, the write at its end included.
    SleepFor(whole_run, static_cast<double>(k + 1) / kKills);
    // SIGKILL cannot be caught, so the tool gets no chance to tidy up and the file is left just as
    // it was at that moment.
    kill(pid, SIGKILL);
    // The process has to be gone before the list is read, or it could still be changing it.
    WaitTool(pid);
    const std::string left = TextOf(Path("list.csv"));
    if (left != old_list && left != whole) ++torn;
  }
  EXPECT_EQ(torn, 0) << "of " << kKills << " kills";
}

// `created` is what tells two sets built from the same AP list apart: the cells are the same, but
// the tile bytes differ.
std::vector<std::string> GridArgs(const std::string& aps,
                                  const std::string& folder,
                                  const std::string& created) {
  return {"build",     "--aps", aps,         "--grid", "0.01,0.01",
          "--out-dir", folder,  "--created", created};
}

// A second grid build replaces the first set whole: tiles of cells that
// are gone go too, the folder keeps its mode and a symlink to it stays.
TEST_F(OutputTest, GridBuildReplacesTheTileSetAsASet) {
  ASSERT_TRUE(WriteText(Path("three.csv"), GridApList(3)));
  ASSERT_TRUE(WriteText(Path("two.csv"), GridApList(2)));
  // Mode 0750 is not the 0755 used elsewhere here, so a folder made anew with that mode would
  // show. The common umask 022 leaves it unchanged.
  ASSERT_EQ(mkdir(Path("grid").c_str(), 0750), 0);
  ASSERT_EQ(symlink("grid", Path("grid_link").c_str()), 0);
  ToolRun run = RunTool(GridArgs(Path("three.csv"), Path("grid_link"), "1"));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(DirectoryEntries(Path("grid")).size(), 3u);
  // two.csv holds the first two APs of three.csv, so the third tile has no successor and goes only
  // if the old set is really removed.
  run = RunTool(GridArgs(Path("two.csv"), Path("grid_link"), "2"));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(DirectoryEntries(Path("grid")).size(), 2u);
  struct stat status;
  // lstat looks at the link itself, while the stat below is given the real folder. The mask 07777
  // drops the file type bits and leaves the permissions.
  ASSERT_EQ(lstat(Path("grid_link").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(stat(Path("grid").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);
  for (const std::string& name : DirectoryEntries(dir_.path())) {
    EXPECT_EQ(name.find(".staging."), std::string::npos) << name;
  }
}

// A folder that holds more than tiles would lose it: it is refused whole.
TEST_F(OutputTest, GridBuildRefusesAFolderThatHoldsOtherFiles) {
  ASSERT_TRUE(WriteText(Path("two.csv"), GridApList(2)));
  ASSERT_EQ(mkdir(Path("grid").c_str(), 0755), 0);
  ASSERT_TRUE(WriteText(Path("grid/notes.txt"), "mine"));
  const ToolRun run = RunTool(GridArgs(Path("two.csv"), Path("grid"), "1"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("notes.txt"), std::string::npos) << run.err;
  // Only the old file may be there: a tile written before the refusal would show as a second
  // entry.
  EXPECT_EQ(DirectoryEntries(Path("grid")),
            std::vector<std::string>{"notes.txt"});
}

// Killed at any moment, a grid build leaves the old set or the new one,
// never tiles of both; the next run removes what the killed ones left.
TEST_F(OutputTest, KilledGridBuildLeavesOneWholeSet) {
  constexpr int kTiles = 200;
  constexpr int kKills = 16;
  ASSERT_TRUE(WriteText(Path("grid.csv"), GridApList(kTiles)));
  const std::string folder = Path("grid");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool(GridArgs(Path("grid.csv"), folder, "2")).exit_status, 0);
  const auto whole_run = std::chrono::steady_clock::now() - started;
  const std::map<std::string, Bytes> new_set = FilesIn(folder);
  // The set with --created 1 is built last, so the folder holds the old set when the kills begin.
  // The timing above comes from the first build, which found no folder yet.
  ASSERT_EQ(RunTool(GridArgs(Path("grid.csv"), folder, "1")).exit_status, 0);
  const std::map<std::string, Bytes> old_set = FilesIn(folder);
  ASSERT_EQ(old_set.size(), static_cast<size_t>(kTiles));
  // If both builds gave equal bytes, a mixture could not be told from a whole set and the test
  // would prove nothing.
  ASSERT_NE(old_set, new_set);

  int mixed = 0;
  for (int k = 0; k < kKills; ++k) {
    const int pid = StartTool(GridArgs(Path("grid.csv"), folder, "2"));
    ASSERT_GT(pid, 0);
    SleepFor(whole_run, static_cast<double>(k + 1) / kKills);
    kill(pid, SIGKILL);
    WaitTool(pid);
    const std::map<std::string, Bytes> left = FilesIn(folder);
    if (left != old_set && left != new_set) ++mixed;
    // Back to the old set for the next kill, unless this kill came late.
    if (left == new_set) {
      ASSERT_EQ(RunTool(GridArgs(Path("grid.csv"), folder, "1")).exit_status,
                0);
    }
  }
  EXPECT_EQ(mixed, 0) << "of " << kKills << " kills";
  // An undisturbed run after the last kill, since it is the next run that clears away the staging
  // folders of killed ones.
  ASSERT_EQ(RunTool(GridArgs(Path("grid.csv"), folder, "2")).exit_status, 0);
  for (const std::string& name : DirectoryEntries(dir_.path())) {
    EXPECT_EQ(name.find(".staging."), std::string::npos) << name;
  }
}

TEST_F(OutputTest, LocateThatFailsLeavesTheOldRows) {
  ASSERT_TRUE(WriteText(Path("rows.csv"), "the rows of last week\n"));
  ASSERT_EQ(mkdir(Path("empty").c_str(), 0755), 0);
  // Taken after the last file is set up, so that equal listings later mean the failed run left no
  // temporary file beside rows.csv.
  const std::vector<std::string> before = DirectoryEntries(dir_.path());
  // One run fails for want of tiles, the other for want of its scans.
  const std::vector<std::vector<std::string>> failing = {
      {"locate", "--tiles", Path("empty"), Path("scans.csv"), "-o",
       Path("rows.csv")},
      {"locate", "--tiles", Path("tiles"), Path("typo.csv"), "-o",
       Path("rows.csv")},
  };
  for (const std::vector<std::string>& args : failing) {
    SCOPED_TRACE(args[2] + " " + args[3]);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(TextOf(Path("rows.csv")), "the rows of last week\n");
    EXPECT_EQ(DirectoryEntries(dir_.path()), before);
  }
}

TEST_F(OutputTest, FailedWriteToStandardOutputIsOneErrorLine) {
  struct stat status;
  // On Linux every write to /dev/full fails with ENOSPC. The check for a character device rules
  // out an ordinary file of that name, which would accept the output.
  if (stat("/dev/full", &status) != 0 || !S_ISCHR(status.st_mode)) {
    GTEST_SKIP() << "no /dev/full here";
  }
  const std::string tile = Path("tiles/t.tile");
  // These reach standard output in three ways: by default, through "-" and through the path
  // /dev/stdout.
  const std::vector<std::vector<std::string>> commands = {
      {"info", tile},
      {"geojson", tile, "-o", "-"},
      {"csv", tile, "-o", "/dev/stdout"},
      {"locate", "--tiles", Path("tiles"), Path("scans.csv")},
      {"codes"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const ToolRun run = RunToolWithStdout(args, "/dev/full");
    EXPECT_EQ(run.exit_status, 1);
    // Exactly one line, so the failure must not be reported again for later writes or at the
    // closing flush.
    EXPECT_EQ(LineCount(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("No space left"), std::string::npos) << run.err;
  }
}

}  // namespace
