// telvar-tile demo, run as a user runs it: to completion in a scratch
// folder, its own checks passed, its files written and well formed.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/tools/cli/tool_runner.h"

namespace {

TEST(DemoCommand, RunsToCompletionWithItsChecksPassed) {
  telvar_test::TempDir dir;
  const telvar_test::ToolRun run =
      telvar_test::RunTool({"demo", "--dir", dir.path()});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out;
  for (const char* check :
       {"tiles load with digest check", "every learned AP in a tile",
        "usage history round trip", "trace answers for a removed tile"}) {
    EXPECT_TRUE(
        std::regex_search(run.out, std::regex(std::string(check) + " +ok")))
        << check << " not passed:\n"
        << run.out;
  }
  EXPECT_NE(run.out.find(dir.path()), std::string::npos)
      << "the report names its folder";

  for (const char* name :
       {"demo.geojson", "demo.svg", "demo.html", "report.txt", "aps.csv",
        "walk.csv", "usage_history.dat", "partial_tile.dat"}) {
    EXPECT_TRUE(telvar_test::FileExists(dir.file(name))) << name;
  }
  // The drive log, the bulk of the folder, is gone once learned from, and
  // the report does not name it.
  EXPECT_FALSE(telvar_test::FileExists(dir.file("drive.csv")));
  EXPECT_EQ(run.out.find("drive.csv"), std::string::npos) << run.out;
  EXPECT_FALSE(telvar_test::DirectoryEntries(dir.file("tiles")).empty());

  std::ifstream in(dir.file("demo.geojson"));
  const nlohmann::json geojson = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(geojson.is_discarded()) << "demo.geojson does not parse";
  EXPECT_EQ(geojson.at("type"), "FeatureCollection");
  std::map<std::string, int> kinds;
  for (const nlohmann::json& feature : geojson.at("features")) {
    ASSERT_EQ(feature.at("type"), "Feature");
    ASSERT_TRUE(feature.at("geometry").at("coordinates").is_array());
    ++kinds[feature.at("properties").at("kind").get<std::string>()];
  }
  for (const char* kind : {"tile", "ap", "walk", "truth", "fix", "error"}) {
    EXPECT_GT(kinds[kind], 0) << kind;
  }
  EXPECT_EQ(kinds["fix"], kinds["error"]) << "one error line per fix";
}

TEST(DemoCommand, HardTownRunsWithItsChecksPassed) {
  telvar_test::TempDir dir;
  const telvar_test::ToolRun run =
      telvar_test::RunTool({"demo", "--scenario", "hard", "--seed", "1",
                            "--keep-inputs", "--dir", dir.path()});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("hard town, seed 1"), std::string::npos) << run.out;
  // With --keep-inputs the logs stay; the newer one is written compressed
  // and learned as such.
  std::ifstream newer(dir.file("drive-2.csv.gz"), std::ios::binary);
  char magic[2] = {};
  newer.read(magic, 2);
  EXPECT_EQ(static_cast<unsigned char>(magic[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(magic[1]), 0x8b);
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("learned that must not be: 0 opt-out, 0 random")))
      << run.out;
  // Seed 1 lies across the antimeridian: its APs still land in tiles.
  EXPECT_TRUE(
      std::regex_search(run.out, std::regex("every learned AP in a tile +ok")))
      << run.out;
}

TEST(DemoCommand, UnknownScenarioOrPhenomenonIsAUsageError) {
  EXPECT_EQ(telvar_test::RunTool({"demo", "--scenario", "easy"}).exit_status,
            2);
  EXPECT_EQ(
      telvar_test::RunTool({"demo", "--scenario", "hard", "--without", "rain"})
          .exit_status,
      2);
}

}  // namespace
