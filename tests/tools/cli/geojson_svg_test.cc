// Runs of `telvar-tile geojson` and `telvar-tile svg` over built tiles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/cli/cli_tile_check.h"
#include "tools/common/ap_list.h"

namespace {

using nlohmann::json;
using telvar::common::ListedAp;

// Twelve APs of a town over two cells of 0.005 degrees.
const char kApList[] =
    "mac,lat,lon,mar_m,hepe_m,reliability\n"
    "00:1D:7E:4A:91:0C,45.46712,7.87598,18,25,12\n"
    "3C:84:6A:12:7F:E3,45.46655,7.87421,35,40,9\n"
    "F4:F2:6D:88:02:5B,45.46801,7.87733,12,15,14\n"
    "00:24:01:C3:5D:7A,45.46593,7.87902,60,,\n"
    "90:9A:4A:0E:B6:21,45.46877,7.87305,25,30,10\n"
    "C8:3A:35:71:44:9F,45.46524,7.87655,80,100,5\n"
    "E8:94:F6:3B:D0:16,45.46948,7.87811,15,20,13\n"
    "50:C7:BF:A9:6E:04,45.46730,7.87057,40,50,8\n"
    "A0:F3:C1:57:2C:B8,45.46612,7.87489,120,150,3\n"
    "14:CC:20:E6:93:4D,45.46999,7.87590,22,,11\n"
    "00:25:9C:1F:8A:D2,45.46630,7.87168,30,35,9\n"
    "98:DE:D0:64:B7:3E,45.46855,7.87213,50,60,7\n";

// Each test gets its own temporary directory, in which SetUp runs a real `build` over kApList. The
// same rows are then parsed with the library's own reader into `listed_`, so the tests compare
// what the tool draws with what the list says rather than with copied numbers.
class TileViews : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = kApList;
    ASSERT_TRUE(telvar_test::WriteFileBytes(
        dir_.file("aps.csv"), telvar_test::Bytes(text.begin(), text.end())));
    // The longitudes run from 7.87057 to 7.87902 and the latitudes stay between 45.465 and 45.470,
    // so a grid of 0.005 gives one row of two cells, split at longitude 7.875. Moving an AP out of
    // that area changes the set of files and breaks kTiles.
    const auto run =
        Run("build --aps aps.csv --grid 0.005,0.005 --out-dir tiles "
            "--created 2024-05-01");
    ASSERT_EQ(run.status, 0) << run.err;
    // Starts after the heading row. The walk relies on each row of kApList ending in a newline,
    // the last one too, because `end` is used without a check for npos.
    size_t begin = text.find('\n') + 1;
    while (begin < text.size()) {
      const size_t end = text.find('\n', begin);
      ListedAp ap;
      // ParseApRow answers with a null pointer for a good row, so a typing slip in kApList stops
      // the fixture here.
      ASSERT_EQ(
          telvar::common::ParseApRow(text.data() + begin, end - begin, &ap),
          nullptr);
      // Keyed by the MAC as text, because the GeoJSON test looks APs up by the `mac` property of a
      // feature. A MAC listed twice would fill one entry and lower the counts expected from
      // `listed_.size()`.
      listed_[telvar::writer::MacText(ap.mac)] = ap;
      begin = end + 1;
    }
  }
  // The tool works inside the temporary directory, so the relative names in the arguments and in
  // kTiles resolve there, and Read finds the outputs in the same place.
  telvar_test::ToolRun Run(const std::string& arguments) {
    return telvar_test::RunTool(dir_.path(), arguments);
  }
  std::string Read(const std::string& name) {
    telvar_test::Bytes bytes = telvar_test::ReadFileBytes(dir_.file(name));
    return std::string(bytes.begin(), bytes.end());
  }

  // Two shell words in one string, ready to be put into a command line. Each name is the
  // south-west corner of its cell, so the grid passed to `build` and these names must change
  // together.
  static constexpr const char* kTiles =
      "tiles/+45.4650_+007.8700.tile tiles/+45.4650_+007.8750.tile";
  telvar_test::TempDir dir_;
  std::map<std::string, ListedAp> listed_;
};

// Twice the signed area of a ring, x = longitude, y = latitude: positive
// when counter-clockwise.
double SignedArea(const json& ring) {
  // Shoelace sum over the edges. The loop stops one short of the end because the ring repeats its
  // first position. The square (0,0), (1,0), (1,1), (0,1), (0,0) adds 0 + 1 + 1 + 0 = 2, twice its
  // area; walked the other way it gives -2.
  double sum = 0.0;
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    sum += ring[i][0].get<double>() * ring[i + 1][1].get<double>() -
           ring[i + 1][0].get<double>() * ring[i][1].get<double>();
  }
  return sum;
}

TEST_F(TileViews, GeojsonIsAFeatureCollectionOfTilesAndAps) {
  const auto run = Run(std::string("geojson ") + kTiles + " -o map.geojson");
  ASSERT_EQ(run.status, 0) << run.err;
  const json doc = json::parse(Read("map.geojson"));
  ASSERT_EQ(doc.at("type"), "FeatureCollection");
  const json& features = doc.at("features");
  ASSERT_TRUE(features.is_array());
  // One polygon for each of the two tiles and one point for each AP: 2 + 12 = 14 features.
  ASSERT_EQ(features.size(), 2u + listed_.size());

  std::map<std::string, json> tiles;  // file -> polygon ring
  size_t points = 0;
  for (const json& feature : features) {
    ASSERT_EQ(feature.at("type"), "Feature");
    ASSERT_TRUE(feature.at("properties").is_object());
    const json& geometry = feature.at("geometry");
    const json& properties = feature.at("properties");
    if (geometry.at("type") == "Polygon") {
      const json& rings = geometry.at("coordinates");
      ASSERT_EQ(rings.size(), 1u);
      const json& ring = rings[0];
      // Four corners and the first one again, since a GeoJSON ring has to end where it starts.
      ASSERT_EQ(ring.size(), 5u);
      EXPECT_EQ(ring.front(), ring.back()) << "ring not closed";
      EXPECT_GT(SignedArea(ring), 0.0) << "ring not counter-clockwise";
      // [longitude, latitude], from the origin.
      EXPECT_EQ(ring[0][0], properties.at("longitude_deg"));
      EXPECT_EQ(ring[0][1], properties.at("latitude_deg"));
      // 2024-05-01 00:00 UTC in milliseconds: the date given to `--created` is taken as midnight
      // UTC, whatever the time zone of the machine.
      EXPECT_EQ(properties.at("time_of_file_creation_msec"), 1714521600000);
      EXPECT_EQ(properties.at("distance_unit_in_meters"), 1);
      // Kept under the `file` property so that later points can be checked against the ring. The
      // `tile` property of a point has to spell the name in the same way.
      tiles[properties.at("file")] = ring;
    } else {
      ASSERT_EQ(geometry.at("type"), "Point");
      ++points;
      const std::string mac = properties.at("mac");
      ASSERT_EQ(listed_.count(mac), 1u) << mac;
      // The count check above has to come first: operator[] would otherwise add an empty AP for an
      // unknown MAC and change `listed_.size()`, which is compared after the loop.
      const ListedAp& ap = listed_[mac];
      const json& at = geometry.at("coordinates");
      ASSERT_EQ(at.size(), 2u);
      // The position has been through the tile's own encoding, so it is compared within half a
      // metre and not for equality. The list has five decimals, about 1.1 m of latitude a step, so
      // an error of one step in the last digit still fails.
      EXPECT_LE(std::fabs(telvar_test::NorthMeters(ap.lat_deg, at[1])), 0.5);
      // 45.465 is the origin latitude of both tiles, so one scale of longitude serves all points.
      EXPECT_LE(std::fabs(telvar_test::EastMeters(45.465, ap.lon_deg, at[0])),
                0.5);
      // A stored range may come out larger than the listed one but not smaller, as a smaller
      // circle would claim more than the list does. The listed value is narrowed to float first,
      // so that the narrowing alone cannot fail the comparison.
      EXPECT_GE(properties.at("mar_m").get<double>(),
                static_cast<float>(ap.mar_m));
      EXPECT_GE(properties.at("hepe_m").get<double>(),
                static_cast<float>(ap.hepe_m));
      EXPECT_EQ(properties.at("reliability"), ap.reliability);
      // Polygons have to precede their points. This also keeps the operator[] below from creating
      // an empty ring.
      ASSERT_EQ(tiles.count(properties.at("tile")), 1u)
          << "point before its tile";
      const json& ring = tiles[properties.at("tile")];
      // Corner 0 is the origin, as checked for the polygon, and in a closed rectangle corner 2
      // lies diagonally opposite. Counter-clockwise from the south-west that is the north-east
      // corner, so the two bound the tile on all sides.
      EXPECT_GE(at[0].get<double>(), ring[0][0].get<double>());
      EXPECT_LE(at[0].get<double>(), ring[2][0].get<double>());
      EXPECT_GE(at[1].get<double>(), ring[0][1].get<double>());
      EXPECT_LE(at[1].get<double>(), ring[2][1].get<double>());
    }
  }
  EXPECT_EQ(points, listed_.size());
  EXPECT_EQ(tiles.size(), 2u);
}

// Every tag closed in order, one root element: enough to tell a
// well-formed picture from a broken one without an XML library.
bool WellFormed(const std::string& xml, std::string* why) {
  // The names of the elements still open, innermost last. A closing tag has to match the last one,
  // which is what catches crossed elements such as <a><b></a></b>.
  std::vector<std::string> open;
  int roots = 0;
  size_t at = 0;
  while ((at = xml.find('<', at)) != std::string::npos) {
    if (xml.compare(at, 4, "<!--") == 0) {
      // Leaves `at` on the end mark of the comment, so the next search for '<' starts behind any
      // markup inside the comment.
      at = xml.find("-->", at);
      // The comma operator stores the reason and then yields false as the result; the other
      // failures return in the same way.
      if (at == std::string::npos) return *why = "comment not closed", false;
      continue;
    }
    const size_t end = xml.find('>', at);
    if (end == std::string::npos) return *why = "tag not closed", false;
    const std::string tag = xml.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    // A tag is cut at the first '>', even one inside an attribute value. For <a b="x>y"> the tag
    // text is a b="x with a single quote mark, so such a value is reported here instead of being
    // misread.
    if (std::count(tag.begin(), tag.end(), '"') % 2 != 0) {
      return *why = "unbalanced quotes in <" + tag + ">", false;
    }
    const bool closing = tag[0] == '/';
    const bool selfClosing = tag.back() == '/';
    // The search for the end of the name starts at 1 to pass over the slash of a closing tag.
    // `rect class="tile"/` gives rect, `g/` gives g. For `/svg` nothing is found, and npos less
    // one is still long enough for substr to run to the end.
    const std::string name = tag.substr(
        closing ? 1 : 0, tag.find_first_of(" /\n", 1) - (closing ? 1 : 0));
    if (closing) {
      if (open.empty() || open.back() != name) {
        return *why = "</" + name + "> closes nothing open", false;
      }
      open.pop_back();
    } else {
      // Counted before the push, and for self-closing elements too, so a second element beside the
      // root is noticed even when it has no content.
      if (open.empty()) ++roots;
      if (!selfClosing) open.push_back(name);
    }
  }
  if (!open.empty()) return *why = "<" + open.back() + "> not closed", false;
  // Text without any element also ends here, with a count of 0.
  if (roots != 1) return *why = "not one root element", false;
  return true;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Steps on by one character, not by the length of `part`, so overlapping matches count: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(TileViews, SvgIsWellFormedWithATileRectangleAndADotPerAp) {
  const auto run = Run(std::string("svg ") + kTiles + " -o map.svg");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string svg = Read("map.svg");
  std::string why;
  EXPECT_TRUE(WellFormed(svg, &why)) << why;
  // rfind with position 0 can match only at the very start. An XML declaration has to be the first
  // thing in the document.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("xmlns=\"http://www.w3.org/2000/svg\""),
            std::string::npos);
  EXPECT_EQ(Occurrences(svg, "<rect class=\"tile\""), 2u);
  EXPECT_EQ(Occurrences(svg, "<circle class=\"dot\""), listed_.size());
  EXPECT_EQ(Occurrences(svg, "<circle class=\"mar\""), listed_.size());
  // The summary names the south-west corner of the whole picture, which is the origin of the
  // western tile, and adds up the APs of both.
  EXPECT_NE(svg.find("2 tiles from +45.4650, +7.8700: 12 APs, created "
                     "2024-05-01"),
            std::string::npos);
  // A second opinion from a real parser where xmllint is installed; elsewhere the test rests on
  // WellFormed alone.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    const std::string check = "xmllint --noout '" + dir_.file("map.svg") + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
}

// A crowded tile stays readable: 150 APs of 150-250 m over a tile of some
// 450 m once made a solid square of translucent discs. The MAR circles are
// outlines, left out by default where they would cover the map many times
// over, drawn on request, and clipped to the plot; the dots are coloured
// by reliability.
TEST_F(TileViews, SvgOfACrowdedTileLeavesTheRangesOutUnlessAsked) {
  std::string text = "mac,lat,lon,mar_m,hepe_m,reliability\n";
  for (int i = 0; i < 150; ++i) {
    char row[96];
    // 37 and 91 share no factor with 150, so each product takes every remainder from 0 to 149 once
    // and no two APs share a latitude or longitude step. The largest offset, 0.0038 * 149 / 150,
    // leads to 45.463875, still inside the tile that ends at 45.464. Reliability repeats 0 to 15.
    std::snprintf(
        row, sizeof(row), "00:1D:7E:00:%02X:%02X,%.6f,%.6f,%d,20,%d\n", i / 256,
        i % 256, 45.4601 + 0.0038 * ((i * 37) % 150) / 150,
        7.8701 + 0.0038 * ((i * 91) % 150) / 150, 150 + i % 100, i % 16);
    text += row;
  }
  ASSERT_TRUE(telvar_test::WriteFileBytes(
      dir_.file("crowd.csv"), telvar_test::Bytes(text.begin(), text.end())));
  ASSERT_EQ(Run("build --aps crowd.csv -o crowd.tile --origin 45.46,7.87 "
                "--step 0.004,0.004")
                .status,
            0);
  struct Case {
    const char* ranges;
    size_t circles;
  };
  // No option and `auto` must agree. The one tile is drawn four times over the same output name,
  // so each run also has to replace the picture of the run before.
  for (const Case& c :
       {Case{"", 0}, Case{" --ranges auto", 0}, Case{" --ranges all", 150},
        Case{" --ranges none", 0}}) {
    const auto run = Run(std::string("svg crowd.tile -o crowd.svg") + c.ranges);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = Read("crowd.svg");
    EXPECT_EQ(Occurrences(svg, "<circle class=\"mar\""), c.circles) << c.ranges;
    EXPECT_EQ(Occurrences(svg, "<circle class=\"dot\""), 150u);
    // The style rule and the clipped group are expected in all four cases, also where no circle
    // uses them.
    EXPECT_NE(svg.find(".mar{fill:none;"), std::string::npos);
    EXPECT_NE(svg.find("<g clip-path=\"url(#plot)\">"), std::string::npos);
    // Reliability 0 red, 15 green.
    EXPECT_NE(svg.find("fill=\"#d91616\"><title>00:1D:7E:00:00:00 "),
              std::string::npos);
    EXPECT_NE(svg.find("fill=\"#16d916\"><title>00:1D:7E:00:00:0F "),
              std::string::npos);
  }
  // The sparse town of the fixture keeps its circles by default.
  ASSERT_EQ(Run(std::string("svg ") + kTiles + " -o map.svg").status, 0);
  EXPECT_EQ(Occurrences(Read("map.svg"), "<circle class=\"mar\""),
            listed_.size());
}

TEST_F(TileViews, BrokenTileFailsWithoutOutput) {
  telvar_test::Bytes tile =
      telvar_test::ReadFileBytes(dir_.file("tiles/+45.4650_+007.8700.tile"));
  // One flipped bit leaves the length and the rest of the content as they were, so the refusal has
  // to come from the digest and not from a short file.
  tile.back() ^= 0x01;  // the digest no longer matches
  ASSERT_TRUE(telvar_test::WriteFileBytes(dir_.file("broken.tile"), tile));
  for (const char* command : {"geojson", "svg"}) {
    // Both commands aim at the same name, and the check below follows each run, so a file left by
    // either is seen.
    const auto run = Run(std::string(command) + " broken.tile -o out");
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find("broken.tile"), std::string::npos) << run.err;
    EXPECT_FALSE(telvar_test::FileExists(dir_.file("out"))) << command;
  }
}

}  // namespace
