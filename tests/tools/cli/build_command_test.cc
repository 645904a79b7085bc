// Runs of `telvar-tile build`: the tiles it writes are loaded by the
// library, which finds every AP of the list where the list put it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/cli/cli_tile_check.h"
#include "tools/common/ap_list.h"
#include "tools/positioning/tile_loader.h"

namespace {

using telvar::common::FormatApRow;
using telvar::common::ListedAp;
using telvar::positioning::LoadTile;
using telvar::writer::Mac;

// Makes `count` APs spread over the given rectangle. The fixed seed repeats the same list on each
// run, so a failure can be reproduced. The index fills the last three MAC bytes, which keeps the
// MACs distinct up to 2^24 APs.
std::vector<ListedAp> RandomAps(int count, double south, double west,
                                double span_lat, double span_lon) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<ListedAp> aps;
  for (int i = 0; i < count; ++i) {
    ListedAp ap;
    ap.mac = Mac{0x00,
                 0x1D,
                 0x7E,
                 static_cast<unsigned char>(i >> 16),
                 static_cast<unsigned char>(i >> 8),
                 static_cast<unsigned char>(i)};
    ap.lat_deg = south + unit(random) * span_lat;
    ap.lon_deg = west + unit(random) * span_lon;
    ap.mar_m = unit(random) * 300.0;
    // Presence follows i % 3 here and i % 4 below, so any twelve APs in a row show all four
    // combinations: index 0 has neither value, 1 has both, 3 only the reliability and 4 only the
    // HEPE. An absent value is 0, which is also what the lookup is expected to return for it.
    ap.has_hepe = i % 3 != 0;
    ap.hepe_m = ap.has_hepe ? unit(random) * 500.0 : 0.0;
    ap.has_reliability = i % 4 != 0;
    ap.reliability = ap.has_reliability ? static_cast<uint8_t>(i % 16) : 0;
    aps.push_back(ap);
  }
  return aps;
}

std::string ApListText(const std::vector<ListedAp>& aps) {
  std::string text = std::string(telvar::common::kApListHeader) + "\n";
  for (const ListedAp& ap : aps) text += FormatApRow(ap) + "\n";
  return text;
}

// Runs the tool with each test's own scratch directory, so the commands can use plain relative
// names for lists and tiles.
class BuildCommand : public ::testing::Test {
 protected:
  void PutText(const std::string& name, const std::string& text) {
    ASSERT_TRUE(telvar_test::WriteFileBytes(
        dir_.file(name), telvar_test::Bytes(text.begin(), text.end())));
  }
  telvar_test::ToolRun Run(const std::string& arguments) {
    return telvar_test::RunTool(dir_.path(), arguments);
  }
  std::vector<std::string> FilesIn(const std::string& name) {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir_.file(name))) {
      files.push_back(entry.path().filename().string());
    }
    // The directory iterator gives no particular order, and callers compare the result with a
    // fixed list.
    std::sort(files.begin(), files.end());
    return files;
  }

  // The AP as the list gave it, within half the tile's unit.
  static void ExpectSameAp(const ListedAp& listed,
                           const telvar_test::LookedUpAp& got,
                           const telvar::TileFile& tile) {
    // Rounding to the nearest code is off by at most half a unit, which is 0.5 m for a unit of 1
    // m. The small addition absorbs floating-point error.
    const double half = tile.distance_unit_in_meters / 2.0 + 1e-6;
    EXPECT_LE(std::fabs(telvar_test::NorthMeters(listed.lat_deg, got.lat_deg)),
              half);
    // The length of a degree of longitude depends on the latitude. The tile's origin latitude is
    // used for it, not the AP's own.
    EXPECT_LE(std::fabs(telvar_test::EastMeters(tile.latitude_deg,
                                                listed.lon_deg, got.lon_deg)),
              half);
    // The two radii may lose precision only upwards: a stored radius below the listed one would
    // claim too much accuracy. The listed value is narrowed to float first, since the lookup's
    // result is compared at that precision.
    EXPECT_GE(got.mar_m, static_cast<float>(listed.mar_m));
    EXPECT_GE(got.hepe_m, static_cast<float>(listed.hepe_m));
    EXPECT_EQ(got.reliability, listed.reliability);
  }

  telvar_test::TempDir dir_;
};

TEST_F(BuildCommand, OneTileHoldsEveryApOfTheList) {
  const std::vector<ListedAp> aps = RandomAps(500, 45.46, 7.87, 0.01, 0.02);
  PutText("aps.csv", ApListText(aps));
  const auto run = Run(
      "build --aps aps.csv -o town.tile --origin 45.46,7.87 --step 0.01,0.02 "
      "--created 2024-05-01T12:00:00Z --max-age 48 --content-version 7 "
      "--level-of-detail 3 --copyright 'Example data'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  auto loaded = LoadTile(dir_.file("town.tile"));
  ASSERT_EQ(loaded.result, 0);
  const telvar::TileFile& tile = *loaded.tile;
  EXPECT_EQ(tile.num_access_points, 500u);
  // Exact comparison is intended: the command line's decimal text and the literal here stand for
  // the same double, and the tile has to carry it unrounded.
  EXPECT_EQ(tile.latitude_deg, 45.46);
  EXPECT_EQ(tile.longitude_deg, 7.87);
  EXPECT_EQ(tile.step_in_latitude_deg, 0.01);
  EXPECT_EQ(tile.step_in_longitude_deg, 0.02);
  EXPECT_EQ(tile.time_of_file_creation_msec, 1714564800000);
  EXPECT_EQ(tile.max_age_hour, 48);
  EXPECT_EQ(tile.contentVersion, 7u);
  EXPECT_EQ(tile.level_of_detail, 3);
  // These three were not given on the command line, so the tool chose them. A step of 0.01 degrees
  // is about 1.1 km to the north, far below the 65535 units of a two-byte code, so a unit of 1 m
  // is enough.
  EXPECT_EQ(tile.num_bytes_for_distance, 2);
  EXPECT_EQ(tile.distance_unit_in_meters, 1);
  EXPECT_EQ(tile.size_per_AP_record, 6);
  for (const ListedAp& ap : aps) {
    auto got = telvar_test::LookUp(*loaded.tile, ap.mac);
    ASSERT_TRUE(got.has_value()) << telvar::writer::MacText(ap.mac);
    ExpectSameAp(ap, *got, tile);
  }
}

TEST_F(BuildCommand, WideTileTakesALargerUnit) {
  const std::vector<ListedAp> aps = RandomAps(50, -34.0, 18.0, 1.0, 1.0);
  PutText("aps.csv", ApListText(aps));
  // The equals sign ties the value to its option; after a space, the leading minus of -34,18 could
  // be read as another option.
  const auto run =
      Run("build --aps aps.csv -o wide.tile --origin=-34,18 --step 1,1");
  ASSERT_EQ(run.status, 0) << run.err;
  auto loaded = LoadTile(dir_.file("wide.tile"));
  ASSERT_EQ(loaded.result, 0);
  // One degree of latitude is about 111 km: too much for 65535 steps of 1 m, but within the 131070
  // m that steps of 2 m reach.
  EXPECT_EQ(loaded.tile->distance_unit_in_meters, 2);
  for (const ListedAp& ap : aps) {
    auto got = telvar_test::LookUp(*loaded.tile, ap.mac);
    ASSERT_TRUE(got.has_value());
    ExpectSameAp(ap, *got, *loaded.tile);
  }
  // One-byte codes cannot span a degree: refused, nothing written.
  const auto refused =
      Run("build --aps aps.csv -o byte.tile --origin=-34,18 --step 1,1 "
          "--distance-bytes 1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("distance-bytes"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(telvar_test::FileExists(dir_.file("byte.tile")));
}

TEST_F(BuildCommand, GridPutsEveryApInExactlyOneTile) {
  // The area runs from 45.035 to 45.055 and from 7.635 to 7.665, so it starts and ends in the
  // middle of cells. The smallest share is a corner with 1/24 of the area, about 83 of the 2000
  // APs, so no cell stays empty.
  std::vector<ListedAp> aps = RandomAps(2000, 45.035, 7.635, 0.02, 0.03);
  // APs on cell edges and corners: each in the cell whose origin it is.
  struct Edge {
    double lat;
    double lon;
    const char* tile;
  };
  // A quotient such as 45.05 / 0.01 need not come out whole in binary, so a plain floor could pick
  // the neighbouring cell. The last two rows lie on one edge only, with the other coordinate
  // inside the cell.
  const Edge edges[] = {{45.04, 7.64, "+45.0400_+007.6400.tile"},
                        {45.05, 7.65, "+45.0500_+007.6500.tile"},
                        {45.04, 7.655, "+45.0400_+007.6500.tile"},
                        {45.045, 7.66, "+45.0400_+007.6600.tile"}};
  for (const Edge& edge : edges) {
    ListedAp ap = aps.front();
    // The random MACs begin with 0x00, so 0x50 keeps the copies apart from them, and the index in
    // byte 5 keeps them apart from each other. The index comes from the element's address, so the
    // loop has to iterate by reference.
    ap.mac[0] = 0x50;
    ap.mac[5] = static_cast<unsigned char>(&edge - edges);
    ap.lat_deg = edge.lat;
    ap.lon_deg = edge.lon;
    aps.push_back(ap);
  }
  PutText("aps.csv", ApListText(aps));
  const auto run =
      Run("build --aps aps.csv --grid 0.01,0.01 --out-dir tiles --created 0");
  ASSERT_EQ(run.status, 0) << run.err;

  const std::vector<std::string> files = FilesIn("tiles");
  // 45.03 to 45.05 by 7.63 to 7.66: 3 rows of 4 columns.
  EXPECT_EQ(files.size(), 12u);
  EXPECT_NE(std::find(files.begin(), files.end(), "+45.0400_+007.6400.tile"),
            files.end());
  std::vector<telvar::positioning::LoadedTile> tiles;
  for (const std::string& name : files) {
    tiles.push_back(LoadTile(dir_.file("tiles/" + name)));
    ASSERT_EQ(tiles.back().result, 0) << name;
    char expected[64];
    // Sign, zero padding and four decimals: 45.04 becomes +45.0400 in 8 characters, and 7.64
    // becomes +007.6400 in 9. The name is derived from the header, so file name and content have
    // to agree.
    std::snprintf(expected, sizeof(expected), "%+08.4f_%+09.4f.tile",
                  tiles.back().tile->latitude_deg,
                  tiles.back().tile->longitude_deg);
    EXPECT_EQ(name, expected);
  }
  uint32_t total = 0;
  for (const auto& tile : tiles) total += tile.tile->num_access_points;
  // The equal total rules out extra records, while the loop below shows that each listed AP is
  // present.
  EXPECT_EQ(total, aps.size());
  for (const ListedAp& ap : aps) {
    int found = 0;
    // The search goes through all tiles and does not stop at the first hit, so an AP stored on
    // both sides of an edge is counted twice and fails.
    for (auto& tile : tiles) {
      auto got = telvar_test::LookUp(*tile.tile, ap.mac);
      if (!got.has_value()) continue;
      ++found;
      const telvar::TileFile& t = *tile.tile;
      EXPECT_GE(ap.lat_deg, t.latitude_deg);
      // Cells include their south and west edges and exclude the north and east ones. The slack
      // covers the rounding of origin plus step; the lower bound gets none.
      EXPECT_LT(ap.lat_deg, t.latitude_deg + t.step_in_latitude_deg + 1e-12);
      EXPECT_GE(ap.lon_deg, t.longitude_deg);
      EXPECT_LT(ap.lon_deg, t.longitude_deg + t.step_in_longitude_deg + 1e-12);
      ExpectSameAp(ap, *got, t);
    }
    EXPECT_EQ(found, 1) << telvar::writer::MacText(ap.mac);
  }
  for (const Edge& edge : edges) {
    auto tile = LoadTile(dir_.file(std::string("tiles/") + edge.tile));
    ASSERT_EQ(tile.result, 0) << edge.tile;
    // The edge APs were appended last, so they are the final four: with 2004 APs, edge 1 is at
    // 2004 - 4 + 1 = 2001.
    EXPECT_TRUE(telvar_test::LookUp(*tile.tile,
                                    aps[aps.size() - 4 + (&edge - edges)].mac)
                    .has_value())
        << edge.tile;
  }
}

TEST_F(BuildCommand, BadRowsAreReportedAndSkippedUnlessStrict) {
  std::vector<ListedAp> aps = RandomAps(3, 45.46, 7.87, 0.01, 0.01);
  std::string text = ApListText(aps);  // lines 1 to 4
  text += "not,an,ap\n";               // line 5
  text += FormatApRow(aps[1]) + "\n";  // line 6: repeats line 3
  ListedAp outside = aps[0];
  // A new MAC is needed here: with the copied one the row would count as a repeat and not as lying
  // outside.
  outside.mac[0] = 0x14;
  outside.lat_deg = 45.48;                          // north of the tile
  text += FormatApRow(outside) + "\n";              // line 7
  text += "00:1A:2B:3C:4D:5E,45.465,7.875,-5,,\n";  // line 8: negative MAR
  PutText("aps.csv", text);

  const std::string args =
      "build --aps aps.csv --origin 45.46,7.87 --step 0.01,0.01";
  const auto run = Run(args + " -o t.tile");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("2 rows (lines 5, 8) do not parse"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 row (line 6) repeat a MAC"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 row (line 7) lie outside their tile"),
            std::string::npos)
      << run.err;
  auto loaded = LoadTile(dir_.file("t.tile"));
  ASSERT_EQ(loaded.result, 0);
  // The eight lines are a header, three good rows and four bad ones. The repeated row adds no
  // second record.
  EXPECT_EQ(loaded.tile->num_access_points, 3u);
  EXPECT_FALSE(telvar_test::LookUp(*loaded.tile, outside.mac).has_value());

  // With the option, the same list is refused with status 1, and no output file may appear.
  const auto strict = Run(args + " -o strict.tile --strict");
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("--strict"), std::string::npos) << strict.err;
  EXPECT_FALSE(telvar_test::FileExists(dir_.file("strict.tile")));
}

TEST_F(BuildCommand, UsageErrorsAndUnreadableListsWriteNothing) {
  PutText("aps.csv", ApListText(RandomAps(3, 45.46, 7.87, 0.01, 0.01)));
  // The row itself is well formed; the list is refused because its first line is not the expected
  // header.
  PutText("headless.csv", "00:1A:2B:3C:4D:5E,45.465,7.875,5,,\n");
  struct Case {
    const char* args;
    int status;  // kAnyFailure: refused by the option parser itself
  };
  constexpr int kAnyFailure = -1;
  // Status 2 stands for options that are incomplete, contradictory or out of range, and 1 for a
  // run that fails on its files: a list without header, a missing list, or an output directory
  // that does not exist. The cases name the same x.tile, so one check after the loop covers them.
  const Case cases[] = {
      {"build --aps aps.csv -o x.tile --origin 45.46,7.87", 2},
      {"build --aps aps.csv -o x.tile --origin 45.46 --step 0.01,0.01",
       kAnyFailure},
      {"build --aps aps.csv -o x.tile --origin 45.46,7.87 --step 0.01,0.01 "
       "--distance-bytes 5",
       kAnyFailure},
      {"build --aps aps.csv -o x.tile --origin 45.46,7.87 --step 0,0.01", 2},
      {"build --aps aps.csv -o x.tile --origin 45.46,7.87 --step 0.01,0.01 "
       "--grid 0.01,0.01 --out-dir x",
       2},
      {"build --aps aps.csv -o x.tile --origin 45.46,7.87 --step 0.01,0.01 "
       "--record-size 4",
       2},
      {"build --aps aps.csv -o x.tile --origin 45.46,7.87 --step 0.01,0.01 "
       "--created yesterday",
       2},
      {"build --aps headless.csv -o x.tile --origin 45.46,7.87 "
       "--step 0.01,0.01",
       1},
      {"build --aps missing.csv -o x.tile --origin 45.46,7.87 "
       "--step 0.01,0.01",
       1},
      {"build --aps aps.csv -o no/such/dir/x.tile --origin 45.46,7.87 "
       "--step 0.01,0.01",
       1},
  };
  for (const Case& c : cases) {
    const auto run = Run(c.args);
    if (c.status == kAnyFailure) {
      EXPECT_NE(run.status, 0) << c.args;
    } else {
      EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    }
    // A failure has to leave some message, whichever part of the tool refused the command.
    EXPECT_NE(run.err, "") << c.args;
  }
  EXPECT_FALSE(telvar_test::FileExists(dir_.file("x.tile")));
  // No temporary file is left behind either.
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"aps.csv", "headless.csv",
                                                    "tool.err", "tool.out"}));
}

// Steps outside the grid's bounds are refused before any cell index is
// computed: a step of 1e-20 degrees once sent the cell search into a loop of
// some 9e18 steps.
TEST_F(BuildCommand, GridStepsOutsideTheirBoundsAreRefusedNamingThem) {
  PutText("aps.csv", ApListText(RandomAps(3, 45.46, 7.87, 0.01, 0.01)));
  // Both limits are tried from outside, 0.0000009 just below the lower one and 180.5 and 361 above
  // the two upper ones, along with zero and a negative step. A nan compares false with everything,
  // so a check written as "too small or too large" would let it through.
  const char* const bad_steps[] = {"1e-20,1e-20", "0.0000009,0.01", "0,0.01",
                                   "-0.01,0.01",  "180.5,0.01",     "0.01,361",
                                   "nan,0.01"};
  for (const char* steps : bad_steps) {
    const auto run =
        Run(std::string("build --aps aps.csv --out-dir g --grid ") + steps);
    EXPECT_EQ(run.status, 2) << steps << "\n" << run.err;
    EXPECT_NE(run.err.find("from 0.000001 degrees up to 180 (latitude) and "
                           "360 (longitude)"),
              std::string::npos)
        << steps << "\n"
        << run.err;
    // The refusal comes before the output directory is made. The run after the loop also relies on
    // this, as it counts the files in the same directory.
    EXPECT_FALSE(telvar_test::FileExists(dir_.file("g")));
  }
  // The bounds themselves are steps a grid takes.
  const auto smallest =
      Run("build --aps aps.csv --out-dir g --grid "
          "0.000001,0.000001");
  EXPECT_EQ(smallest.status, 0) << smallest.err;
  // At this step the area is 10000 cells wide and high, so the three APs fall into three different
  // cells; cells without an AP get no file.
  EXPECT_EQ(FilesIn("g").size(), 3u);
}

TEST_F(BuildCommand, RecordWithoutHepeByteDropsHepeAndReliability) {
  const std::vector<ListedAp> aps = RandomAps(5, 45.46, 7.87, 0.01, 0.01);
  PutText("aps.csv", ApListText(aps));
  const auto run =
      Run("build --aps aps.csv -o t.tile --origin 45.46,7.87 --step 0.01,0.01 "
          "--record-size 5");
  ASSERT_EQ(run.status, 0) << run.err;
  // Losing the values is not an error: the run succeeds, but it has to say so.
  EXPECT_NE(run.err.find("dropped"), std::string::npos) << run.err;
  auto loaded = LoadTile(dir_.file("t.tile"));
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.tile->size_per_AP_record, 5);
  for (const ListedAp& ap : aps) {
    auto got = telvar_test::LookUp(*loaded.tile, ap.mac);
    ASSERT_TRUE(got.has_value());
    // Of the five APs, 1, 2 and 4 have a HEPE and 1, 2 and 3 a reliability in the list, so these
    // zeros show values that were really left out. The MAR is still stored in the shorter record.
    EXPECT_EQ(got->hepe_m, 0.0f);
    EXPECT_EQ(got->reliability, 0u);
    EXPECT_GE(got->mar_m, static_cast<float>(ap.mar_m));
  }
}

}  // namespace
