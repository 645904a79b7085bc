// telvar-tile usage show, run as a program on files that the recorder
// saved.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <telvar/tile_usage_record.h>
#include <telvar/tile_usage_recorder.h>

#include "tests/support/emulation.h"
#include "tests/support/temp_dir.h"
#include "tests/usage/usage_test_support.h"

namespace {

using telvar_test::Bytes;
using telvar_test::ReadFileBytes;
using telvar_test::Record;
using telvar_test::SetHistory;
using telvar_test::ShellProgramRunner;
using telvar_test::TileList;
using telvar_test::WriteFileBytes;

constexpr int32_t kStamp = 1700000000;  // 2023-11-14T22:13:20Z
constexpr int32_t kHour = 3600;

// The status stays -1 when the shell could not be started or did not exit normally, so no test can
// take that for the tool's own 0 or 1.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Quotes for the shell. The text must hold no single quote itself, since that would end the
// quoting early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs telvar-tile with `args`; standard error goes through `err_path`.
ToolRun RunTool(const std::string& args, const std::string& err_path) {
  // `args` goes into the command line unquoted, so the shell splits it into words; paths inside it
  // have to pass through Quoted first. popen connects standard output alone, which is why standard
  // error takes the way through a file.
  const std::string command = ShellProgramRunner() + Quoted(TELVAR_TILE_TOOL) +
                              " " + args + " 2>" + Quoted(err_path) +
                              " </dev/null";
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  size_t got;
  // Reads to the end before pclose. Closing earlier could leave the tool writing into a pipe that
  // nobody reads and change its exit status.
  while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
    run.out.append(chunk, got);
  }
  const int wait_status = pclose(pipe);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  const Bytes err = ReadFileBytes(err_path);
  run.err.assign(err.begin(), err.end());
  return run;
}

// The file with its digest field set to the SHA-1 of the rest.
Bytes Sealed(Bytes file) {
  // The digest takes the first 20 bytes and covers everything from byte 20 on, so the file must be
  // at least 20 bytes long; the shortest one sealed here has 22. The argument is a copy, and the
  // caller's bytes stay as they were.
  unsigned int length = 0;
  EVP_Digest(file.data() + 20, file.size() - 20, file.data(), &length,
             EVP_sha1(), nullptr);
  return file;
}

// The test process writes the usage file through the recorder and the tool then reads it as a
// separate program, so the tests cover the format that both sides share.
class UsageShow : public testing::Test {
 protected:
  UsageShow()
      : path_(dir_.file("usage_history.dat")),
        err_path_(dir_.file("stderr.txt")) {
    // Keep every record, whatever the clock says.
    controller_->usageRecordMaxAgeSec = INT32_MAX;
  }

  // Two tiles: the first with three records (newest first), 4 APs found of
  // which 1 outlier; the second without a history.
  void SaveTwoTiles() {
    TileList tiles;
    // After the time, the arguments are the visit, adjacent, hit, unconfirmed and outlier counts.
    // The APs found are the last three added over all records: 2 hits, 1 unconfirmed and 1 outlier
    // make 4, of which the outlier is 25%.
    SetHistory(
        tiles.Add(45.0, 7.0, 0.5, 0.25),
        {Record(kStamp + 2 * kHour, 0, 0, 2, 0, 1),
         Record(kStamp + kHour, 0, 3, 0, 1, 0), Record(kStamp, 1, 0, 0, 0, 0)});
    tiles.Add(-33.5, 151.0, 0.5, 0.5);
    // Declared after `tiles`, so it is destroyed first and the list it was associated with
    // outlives it.
    std::unique_ptr<telvar::TileUsageRecorder> recorder(
        telvar::TileUsageRecorder::createInstance());
    ASSERT_NE(recorder, nullptr);
    recorder->associateWithTileList(tiles.list());
    ASSERT_EQ(recorder->saveToFileIfDirty(path_.c_str()), 0);
  }

  // `extra` is appended right behind the quoted path, so it must bring its own leading space, as "
  // --json" does.
  ToolRun Show(const std::string& extra = "") {
    return RunTool("usage show " + Quoted(path_) + extra, err_path_);
  }

  telvar_test::ScopedController controller_;
  // Must stay above the two paths: members are initialised in the order of their declaration, and
  // both paths are made from this folder.
  telvar_test::TempDir dir_;
  std::string path_;
  std::string err_path_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(UsageShow, ShowsEveryRecordWithItsTimeAndTheTotalsOfEachTile) {
  SaveTwoTiles();
  // Kept for the comparison at the end, which shows that showing a file does not rewrite it.
  const Bytes before = ReadFileBytes(path_);
  const ToolRun run = Show();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string& out = run.out;
  EXPECT_TRUE(Contains(out, "(verified)")) << out;
  EXPECT_TRUE(Contains(out, "tiles: 2\n")) << out;
  EXPECT_TRUE(Contains(
      out,
      "tile 1: origin (45.000000, 7.000000), extent 0.5 x 0.25 degrees, "
      "3 records\n"))
      << out;
  // Newest first, as saved.
  const std::string records =
      "  2023-11-15T00:13:20Z  visit 0  adjacent 0  hit 2  unconfirmed 0  "
      "outlier 1\n"
      "  2023-11-14T23:13:20Z  visit 0  adjacent 3  hit 0  unconfirmed 1  "
      "outlier 0\n"
      "  2023-11-14T22:13:20Z  visit 1  adjacent 0  hit 0  unconfirmed 0  "
      "outlier 0\n"
      "  total  visit 1  adjacent 3  hit 2  unconfirmed 1  outlier 1\n"
      "  outlier share: 25.0% of 4 APs found\n";
  EXPECT_TRUE(Contains(out, records)) << out;
  // With no AP found the share would be a division by zero, so words are expected in place of a
  // percentage.
  EXPECT_TRUE(Contains(out,
                       "tile 2: origin (-33.500000, 151.000000), extent 0.5 x "
                       "0.5 degrees, 0 records\n"
                       "  total  visit 0  adjacent 0  hit 0  unconfirmed 0  "
                       "outlier 0\n"
                       "  outlier share: none (no AP found)\n"))
      << out;
  EXPECT_EQ(ReadFileBytes(path_), before);
}

TEST_F(UsageShow, JsonIsOneDocumentWithTheSameContent) {
  SaveTwoTiles();
  const ToolRun run = Show(" --json");
  ASSERT_EQ(run.status, 0) << run.err;
  // parse throws when anything follows the first value, so a stray line before or after the
  // document fails the test.
  const nlohmann::json doc = nlohmann::json::parse(run.out);  // one document
  EXPECT_EQ(doc["file"], path_);
  EXPECT_EQ(doc["digestVerified"], true);
  // The expected digest is taken from the file itself: its first 20 bytes as lowercase hex, 40
  // characters. The buffer of 3 holds two digits and the terminator.
  EXPECT_EQ(doc["digest"].get<std::string>(), [&] {
    const Bytes file = ReadFileBytes(path_);
    std::string hex;
    char byte[3];
    for (int i = 0; i < 20; ++i) {
      std::snprintf(byte, sizeof(byte), "%02x", file[i]);
      hex += byte;
    }
    return hex;
  }());
  EXPECT_EQ(doc["tileCount"], 2);
  EXPECT_EQ(doc["trailingBytes"], 0);
  ASSERT_EQ(doc["tiles"].size(), 2u);

  const nlohmann::json& first = doc["tiles"][0];
  EXPECT_EQ(first["latitude"], 45.0);
  EXPECT_EQ(first["longitude"], 7.0);
  EXPECT_EQ(first["latitudeStep"], 0.5);
  EXPECT_EQ(first["longitudeStep"], 0.25);
  EXPECT_EQ(first["recordCount"], 3);
  ASSERT_EQ(first["records"].size(), 3u);
  const nlohmann::json& newest = first["records"][0];
  EXPECT_EQ(newest["time"], "2023-11-15T00:13:20Z");
  EXPECT_EQ(newest["timestamp"], kStamp + 2 * kHour);
  EXPECT_EQ(newest["hitCount"], 2);
  EXPECT_EQ(newest["outlierCount"], 1);
  EXPECT_EQ(first["records"][2]["time"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(first["records"][2]["visitCount"], 1);
  // Compared as a whole object, so a missing or an additional total fails as well as a wrong one.
  EXPECT_EQ(first["totals"], (nlohmann::json{{"visitCount", 1},
                                             {"adjacentCount", 3},
                                             {"hitCount", 2},
                                             {"unconfirmedHitCount", 1},
                                             {"outlierCount", 1}}));
  EXPECT_DOUBLE_EQ(first["outlierShare"].get<double>(), 0.25);

  const nlohmann::json& second = doc["tiles"][1];
  EXPECT_EQ(second["recordCount"], 0);
  EXPECT_TRUE(second["records"].empty());
  // Null is the JSON counterpart of "none" in the text form; 0 would claim that APs were found
  // without an outlier.
  EXPECT_TRUE(second["outlierShare"].is_null());
}

TEST_F(UsageShow, DamagedFileIsReportedAndLeftAsItIs) {
  SaveTwoTiles();
  const Bytes sound = ReadFileBytes(path_);
  // A digest of 20 bytes and a tile count of 4, then 28 bytes for each tile entry and 24 for each
  // record: 24 + 56 + 72 = 152. The offsets in the cases below follow from these sizes and hold
  // only while this check does.
  ASSERT_EQ(sound.size(), 24u + 2 * 28 + 3 * 24);
  auto flipped = [&](size_t at) {
    Bytes file = sound;
    file[at] ^= 0x01;
    return file;
  };
  auto cut = [&](size_t keep) {
    return Bytes(sound.begin(), sound.begin() + keep);
  };
  // Writes the count into bytes 20 to 23, lowest byte first, so 3 becomes 03 00 00 00. Sealing
  // comes last because the digest covers the count.
  auto with_count = [&](int32_t count) {
    Bytes file = sound;
    for (int i = 0; i < 4; ++i) {
      file[20 + i] =
          static_cast<unsigned char>(static_cast<uint32_t>(count) >> (8 * i));
    }
    return Sealed(file);
  };
  // Damage without a new seal must be stopped by the digest check. Sealed damage passes it and
  // reaches the checks of the structure: a cut at 40 leaves half of the longitude, a cut at 90 two
  // bytes of hitCount, and a count of 3 sends the reader to offset 152, where the file ends.
  struct Case {
    const char* name;
    Bytes file;
    const char* says;
  } cases[] = {
      {"byte after the digest changed", flipped(30), "digest mismatch"},
      {"byte of the digest changed", flipped(3), "digest mismatch"},
      {"last byte cut", cut(sound.size() - 1), "digest mismatch"},
      {"cut inside the digest", cut(10), "shorter than the 20-byte digest"},
      {"empty", Bytes(), "shorter than the 20-byte digest"},
      {"tile count cut, digest sound", Sealed(cut(22)),
       "tile count is cut short"},
      {"tile count 0, digest sound", with_count(0), "tile count 0"},
      // Entry 1 starts at 24; its longitude lies at 36 to 44.
      {"descriptor cut, digest sound", Sealed(cut(40)),
       "tile entry 1 at offset 24 is cut short in its longitude"},
      // Record 2 of entry 1 starts at 24 + 28 + 24 = 76; hitCount at 88.
      {"record cut, digest sound", Sealed(cut(90)),
       "record 2 of tile entry 1 at offset 76 is cut short in its hitCount"},
      {"third entry missing, digest sound", with_count(3),
       "tile entry 3 at offset 152 is cut short in its record count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(path_, c.file));
    // Both forms are tried on the same file, so the JSON form cannot print the start of a document
    // before the damage is found.
    for (const char* extra : {"", " --json"}) {
      SCOPED_TRACE(extra);
      const ToolRun run = Show(extra);
      EXPECT_EQ(run.status, 1);
      // Nothing may be shown from a damaged file, not even the tiles that precede the damage.
      EXPECT_EQ(run.out, "");
      // One line that names the file and what is wrong.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_TRUE(Contains(run.err, "telvar-tile: " + path_ + ": ")) << run.err;
      EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
      EXPECT_EQ(ReadFileBytes(path_), c.file);
    }
  }
}

TEST_F(UsageShow, MissingFileIsReportedWithoutCreatingIt) {
  // SaveTwoTiles is not called here, so the path names no file.
  const ToolRun run = Show();
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, path_ + ": cannot be opened")) << run.err;
  EXPECT_FALSE(telvar_test::FileExists(path_));
}

}  // namespace
