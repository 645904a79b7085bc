// telvar-tile run as a program: each command's main path and its failures,
// on tiles, downloads and trace files made here.

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/partial_tile.h>
#include <telvar/tile_file.h>

#include "gtest/gtest.h"
#include "partial_tile/trace_record.h"
#include "tests/support/emulation.h"
#include "tests/support/sanitizer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_key.h"
#include "tests/tools/cli/tool_runner.h"
#include "tools/writer/stored_tile_writer.h"
#include "util/angles.h"

namespace {

using nlohmann::json;
using telvar::writer::Mac;
using telvar::writer::StoredTileLayout;
using telvar::writer::StoredTileWriter;
using telvar_test::Bytes;
using telvar_test::FileExists;
using telvar_test::kIvHex;
using telvar_test::kKeyHex;
using telvar_test::ReadFileBytes;
using telvar_test::RunTool;
using telvar_test::TempDir;
using telvar_test::ToolRun;
using telvar_test::WriteFileBytes;
using telvar_test::WriteText;

// The example header: formatVersion 2, origin (37.5, -122.5), steps 0.5,
// created 1400000000000 ms, contentVersion 7, max_age_hour 720, LOD 1,
// 3 APs, offsets 300 and 318, records of 4 bytes, nb 2, unit 5.
constexpr char kExampleHeaderHex[] =
    "7800010380FF4B03C0FFF50380FF010380FF01E080000145F680B000000602CF0000"
    "0340012C40013E000140";

// Splits at each newline and drops whatever follows the last one: "a\nb" gives only "a". Comparing
// its result with an expected list therefore also checks that the tool ends its last line with a
// newline, since an unfinished line would be missing from the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Fixture for the tests that need a stored tile. The constructor only prepares `writer_`; nothing
// is on disk until a test calls WriteTile, so a test can still add APs or change the header before
// that. Expected values come from `layout_`, which describes the tile written last.
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    writer_.setCopyright("(c) test tiles");
    writer_.setIvBlock({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    auto& h = writer_.header();
    h.formatVersion = 2;
    h.latitude_deg = 45.0;
    h.longitude_deg = 7.0;
    h.step_in_latitude_deg = 0.25;
    h.step_in_longitude_deg = 0.5;
    // 1400000000000 ms is 2014-05-13 16:53:20 UTC. The info test spells out this time and the one
    // 720 hours later, so a change here or to `max_age_hour` has to be carried over there.
    h.time_of_file_creation_msec = 1400000000000;
    h.max_age_hour = 720;
    // Two bytes are needed because the codes 400 and 1000 below are above 255, the largest value
    // one byte holds.
    h.num_bytes_for_distance = 2;
    h.distance_unit_in_meters = 5;
    // The codes are distances north and east of the origin in units of 5 m, so 200 and 400 put
    // this AP 1000 m north and 2000 m east. The lookup tests recompute its position from these
    // figures, and its error codes 20 and 0x35 appear there again.
    writer_.addApAtCodes(kFirst, 200, 400, 20, 0x35);
    writer_.addApAtCodes(kSecond, 0, 10, 0, 0x10);
    writer_.addApAtCodes(kThird, 1000, 0, 7, 0x22);
  }

  // Writes the tile as `name`; the layout of the written tile in
  // `layout_`.
  std::string WriteTile(const std::string& name) {
    Bytes tile;
    // write() reports a refusal as a message, and an empty string means success. The checks here
    // are EXPECT and not ASSERT because the fatal macros return without a value, which does not
    // compile in a function that returns a string.
    EXPECT_EQ("", writer_.write(&tile, &layout_));
    const std::string path = dir_.file(name);
    EXPECT_TRUE(WriteFileBytes(path, tile));
    return path;
  }

  // A tile whose body was changed after its digest was made.
  std::string WriteDamagedTile(const std::string& name) {
    const std::string path = WriteTile(name);
    Bytes tile = ReadFileBytes(path);
    // Flipping one bit of the last byte keeps the size and the header as they were, so only the
    // digest comparison can notice the change. Loading then fails with code 12, which the tests
    // using this tile look for.
    tile.back() ^= 0x01;
    EXPECT_TRUE(WriteFileBytes(path, tile));
    return path;
  }

  // With exceptions turned off, output that is no JSON gives a discarded value instead of a throw.
  // Such a value is neither object nor array, so callers test the kind or size first and print the
  // raw output when that fails.
  static json ParseJson(const ToolRun& run) {
    return json::parse(run.out, nullptr, false);
  }

  const Mac kFirst = {0x02, 0x1a, 0x00, 0x01, 0x5c, 0x10};
  const Mac kSecond = {0x02, 0x1a, 0x00, 0x02, 0x5c, 0x20};
  const Mac kThird = {0x0a, 0xbb, 0xcc, 0xdd, 0xee, 0x30};
  TempDir dir_;
  StoredTileWriter writer_;
  StoredTileLayout layout_;
};

TEST_F(CliTest, InfoPrintsHeaderRectangleAndLifetime) {
  const std::string tile = WriteTile("t.tile");
  // A single tile gives one JSON object; with two tiles, as in the next test, the output is an
  // array with one object per tile in argument order.
  const ToolRun run = RunTool({"info", "--json", tile});
  ASSERT_EQ(0, run.exit_status) << run.err;
  EXPECT_EQ("", run.err);
  const json info = ParseJson(run);
  ASSERT_TRUE(info.is_object()) << run.out;
  EXPECT_EQ(tile, info["file"]);
  EXPECT_EQ(layout_.fileSize, info["size_bytes"].get<size_t>());
  EXPECT_EQ(0, info["result"]);
  EXPECT_EQ(true, info["digest_ok"]);
  EXPECT_EQ(2, info["formatVersion"]);
  EXPECT_EQ(45.0, info["latitude_deg"]);
  EXPECT_EQ(3u, info["num_access_points"]);
  EXPECT_EQ(layout_.macSectionOffset, info["offset_MAC_section"].get<size_t>());
  EXPECT_EQ(layout_.apSectionOffset, info["offset_AP_section"].get<size_t>());
  EXPECT_EQ(layout_.recordSize, info["size_per_AP_record"].get<size_t>());
  EXPECT_EQ(true, info["size_per_AP_recordPresent"]);
  // The rectangle runs from the origin to the origin plus one step: 45 + 0.25 north and 7 + 0.5
  // east. All four numbers are exact in binary, so comparing them without a tolerance holds.
  EXPECT_EQ(json({{"south_deg", 45.0},
                  {"west_deg", 7.0},
                  {"north_deg", 45.25},
                  {"east_deg", 7.5}}),
            info["rectangle"]);
  EXPECT_EQ("2014-05-13T16:53:20.000Z", info["creation_utc"]);
  // 1400000000 s + 720 h.
  EXPECT_EQ("2014-06-12T16:53:20Z", info["expiry_utc"]);
}

TEST_F(CliTest, InfoReportsATileThatFailsAndGoesOn) {
  const std::string good = WriteTile("good.tile");
  const std::string bad = WriteDamagedTile("bad.tile");
  // The damaged tile comes first on purpose: the good result in second place shows that the tool
  // carried on after the failure. The exit status stays 1 although the last tile loaded.
  const ToolRun run = RunTool({"info", "--json", bad, good});
  EXPECT_EQ(1, run.exit_status);
  const json infos = ParseJson(run);
  ASSERT_TRUE(infos.is_array()) << run.out;
  ASSERT_EQ(2u, infos.size());
  EXPECT_EQ(bad, infos[0]["file"]);
  EXPECT_EQ(12, infos[0]["result"]);
  EXPECT_EQ(false, infos[0]["digest_ok"]);
  EXPECT_NE("", infos[0]["meaning"].get<std::string>());
  // A tile that fails to load has a result code and its meaning but no header members, so a reader
  // of the JSON cannot take unverified header values for good ones.
  EXPECT_FALSE(infos[0].contains("formatVersion"));
  EXPECT_EQ(0, infos[1]["result"]);
  // Comparing the whole list shows that the failure gives exactly one line on standard error and
  // that the good tile adds none.
  EXPECT_EQ(
      std::vector<std::string>{"telvar-tile: " + bad +
                               ": loadHeaderAndIndex failed: code 12 (the "
                               "stored digest differs from the SHA-1 of the "
                               "tile body)"},
      Lines(run.err));
}

TEST_F(CliTest, LibraryLogLinesOnlyWithVerbose) {
  const std::string bad = WriteDamagedTile("bad.tile");
  const ToolRun quiet = RunTool({"info", bad});
  EXPECT_EQ(std::string::npos, quiet.err.find("E/TileFile"));
  // `-v` is an option of the program and stands before the command. It adds the library's log
  // lines to standard error and leaves the exit status at 1.
  const ToolRun verbose = RunTool({"-v", "info", bad});
  EXPECT_NE(std::string::npos,
            verbose.err.find("E/TileFile: loadHeaderAndIndex result 12\n"));
  EXPECT_EQ(1, verbose.exit_status);
}

TEST_F(CliTest, VerifyPrintsOneLinePerTile) {
  const std::string good = WriteTile("good.tile");
  const std::string bad = WriteDamagedTile("bad.tile");
  EXPECT_EQ(0, RunTool({"verify", good}).exit_status);
  const ToolRun run = RunTool({"verify", good, bad, dir_.file("missing")});
  EXPECT_EQ(1, run.exit_status);
  // Each failure once: on standard error, not also on standard output.
  EXPECT_EQ(std::vector<std::string>{good + ": ok"}, Lines(run.out));
  const std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(2u, errors.size()) << run.err;
  // find() returning 0 means the line starts with this text. The cause in parentheses that follows
  // the code is left to the tests that compare whole lines.
  EXPECT_EQ(0u, errors[0].find("telvar-tile: " + bad +
                               ": loadHeaderAndIndex failed: code 12"));
  EXPECT_EQ(0u, errors[1].find("telvar-tile: " + dir_.file("missing") +
                               ": loadHeaderAndIndex failed: code 2"));
}

// A file that is not there, a directory and a few bytes of garbage fail
// alike for the library (code 2); the line names the cause of each.
TEST_F(CliTest, LoadFailuresNameTheirCause) {
  const std::string garbage = dir_.file("garbage.tile");
  ASSERT_TRUE(WriteText(garbage, "garbage"));
  // Each path fails with the same code 2, so only the text in parentheses tells them apart. For
  // the first two it is the system's error text for opening the path; the third can be opened but
  // does not begin like a tile.
  const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      {dir_.file("missing.tile"), "(cannot open: No such file or directory)"},
      {dir_.path(), "(cannot open: Is a directory)"},
      {garbage,
       "(shorter than 4 bytes or not starting with four copyright digits: "
       "no stored tile)"},
  };
  for (const auto& c : cases) {
    // Both commands must give the same line on standard error and leave standard output empty, so
    // that a script reading the output never gets a partial answer.
    for (const char* command : {"info", "verify"}) {
      const ToolRun run = RunTool({command, c.path});
      EXPECT_EQ(1, run.exit_status);
      EXPECT_EQ("", run.out) << command;
      EXPECT_EQ(std::vector<std::string>{"telvar-tile: " + c.path +
                                         ": loadHeaderAndIndex failed: code "
                                         "2 " +
                                         c.cause},
                Lines(run.err))
          << command;
    }
  }
}

TEST_F(CliTest, LookupGivesPositionAndErrorsOfEachMac) {
  const std::string tile = WriteTile("t.tile");
  // The first MAC with dashes in lower case, the third bare, then one that
  // is not in the tile.
  const ToolRun run = RunTool({"lookup", "--json", tile, "02-1a-00-01-5c-10",
                               "0ABBCCDDEE30", "02:1A:00:01:5C:11"});
  // A MAC that is not in the tile is an answer and not a failure: the status is 0 although the
  // third MAC is absent.
  ASSERT_EQ(0, run.exit_status) << run.err;
  const json answers = ParseJson(run);
  ASSERT_EQ(3u, answers.size()) << run.out;

  const json& first = answers[0];
  EXPECT_EQ("02:1A:00:01:5C:10", first["mac"]);
  EXPECT_EQ(true, first["found"]);
  // The index of the MAC in the sorted MAC section.
  size_t index = 0;
  while (layout_.aps[index].mac != kFirst) ++index;
  EXPECT_EQ(index, first["index"].get<size_t>());
  // Printed to 1e-7 degrees and 0.1 m.
  EXPECT_NEAR(45.0 + 1000 / 111132.7, first["lat"].get<double>(), 5e-8);
  // A degree of longitude shrinks with the cosine of the latitude. At 45 degrees it is about 78583
  // m, so 400 units of 5 m, or 2000 m, add about 0.025451 degrees. The factor 0.0174532925 turns
  // degrees into radians for cos().
  EXPECT_NEAR(7.0 + 2000 / (std::cos(45.0 * 0.0174532925) * 111132.7),
              first["lon"].get<double>(), 5e-8);
  float mar = 0;
  float hepe = 0;
  unsigned int reliability = 0;
  // The expected errors come from the library's own conversions of the codes 20 and 0x35 and not
  // from numbers written here, so the test checks what the tool passes on and prints rather than
  // the conversion tables.
  ASSERT_EQ(0, telvar::Point2DE::convErrorFromCodeToMeter(&mar, 20));
  ASSERT_EQ(0, telvar::Point2DER::convHepeRelFromCodeToMeterInt(
                   &hepe, &reliability, 0x35));
  // 0.05 is half of the printed step of 0.1 m; the extra 1e-6 takes up the rounding of the float
  // value.
  EXPECT_NEAR(mar, first["mar_m"].get<double>(), 0.05 + 1e-6);
  EXPECT_NEAR(hepe, first["hepe_m"].get<double>(), 0.05 + 1e-6);
  EXPECT_EQ(reliability, first["reliability"].get<unsigned>());

  EXPECT_EQ("0A:BB:CC:DD:EE:30", answers[1]["mac"]);
  EXPECT_EQ(true, answers[1]["found"]);
  EXPECT_EQ(false, answers[2]["found"]);
  // An absent MAC has no position members at all, so zeros cannot be mistaken for a real place.
  EXPECT_FALSE(answers[2].contains("lat"));
}

// Derived figures as printed, as text and as JSON alike: the position to
// 1e-7 degrees and the distances to 0.1 m, within half a unit of what the
// library's lookup computes.
TEST_F(CliTest, LookupPrintsDerivedFiguresRounded) {
  const std::string tile = WriteTile("t.tile");
  const ToolRun text = RunTool({"lookup", tile, "02:1a:00:01:5c:10"});
  const ToolRun as_json =
      RunTool({"lookup", "--json", tile, "02:1a:00:01:5c:10"});
  ASSERT_EQ(0, text.exit_status) << text.err;
  ASSERT_EQ(0, as_json.exit_status) << as_json.err;
  // Unlike `info` with one tile, `lookup` gives an array even for a single MAC, hence the index.
  const json answer = ParseJson(as_json)[0];
  std::map<std::string, std::string> fields;
  for (const std::string& line : Lines(text.out)) {
    // Text output has one "key: value" pair per line. Splitting at the first colon followed by a
    // space gives the same keys as the JSON members, so both forms can be checked by one loop. The
    // split expects that separator in every line.
    fields[line.substr(0, line.find(": "))] = line.substr(line.find(": ") + 2);
  }

  // The same lookup is made through the library in this process to get unrounded values. The order
  // matters: the object is given its file name, then loads header and index, and only then can it
  // answer lookups.
  std::unique_ptr<telvar::TileFile> file(telvar::TileFile::createInstance());
  ASSERT_EQ(0, file->setFileNameDup(tile.c_str()));
  ASSERT_EQ(0, file->loadHeaderAndIndex(true));
  const unsigned char bytes[6] = {0x02, 0x1a, 0x00, 0x01, 0x5c, 0x10};
  telvar::MacAddress mac;
  ASSERT_EQ(0, mac.setMac(bytes));
  bool found = false;
  telvar::Point2DER position;
  ASSERT_EQ(0, file->lookup(found, mac, position, nullptr, 0));
  // Status and `found` are separate results, so both are checked before the position is used.
  ASSERT_TRUE(found);
  // The library gives latitude and longitude in radians, and they are converted here because the
  // tool prints degrees. The map's keys are the names the tool prints.
  const std::map<std::string, double> exact = {
      {"lat", position.lat * telvar::kRadianToDegree},
      {"lon", position.lon * telvar::kRadianToDegree},
      {"mar_m", position.mar},
      {"hepe_m", position.error}};

  const struct {
    const char* key;
    size_t decimals;
  } figures[] = {{"lat", 7}, {"lon", 7}, {"mar_m", 1}, {"hepe_m", 1}};
  for (const auto& figure : figures) {
    for (const std::string& printed :
         {fields[figure.key], answer[figure.key].dump()}) {
      const size_t point = printed.find('.');
      const size_t decimals =
          point == std::string::npos ? 0 : printed.size() - point - 1;
      // At most, not exactly: the JSON value has been parsed and dumped again, which drops
      // trailing zeros, so a figure may show fewer decimals than its limit. A whole number without
      // a point counts as zero decimals.
      EXPECT_LE(decimals, figure.decimals) << figure.key << ": " << printed;
      // For seven decimals the unit is 1e-7 and the allowed distance 5e-8; for one decimal they
      // are 0.1 and 0.05. The added 1e-12 covers values that fall on the edge once held in binary.
      const double unit = std::pow(10.0, -static_cast<double>(figure.decimals));
      EXPECT_NEAR(std::stod(printed), exact.at(figure.key), unit / 2 + 1e-12)
          << figure.key;
    }
  }
  // The library's position has more digits than seven decimals show.
  EXPECT_NE(json(exact.at("lat")).dump().size(), fields["lat"].size());
}

TEST_F(CliTest, LookupRefusesAMalformedMacByName) {
  const std::string tile = WriteTile("t.tile");
  // In turn: five bytes only, mixed separators, a digit that is not hexadecimal, thirteen digits,
  // and the all-zero address, which is well formed but refused as well.
  for (const std::string mac :
       {"02:1a:00:01:5c", "02:1a-00:01:5c:10", "02:1a:00:01:5c:1g",
        "021a00015c100", "00:00:00:00:00:00"}) {
    // A valid MAC goes first. Standard output must still be empty, so the arguments have to be
    // checked as a whole before any answer is printed. The status is 2, as for other wrong
    // arguments, and not 1 as for a tile that fails.
    const ToolRun run = RunTool({"lookup", tile, "021a00015c10", mac});
    EXPECT_EQ(2, run.exit_status) << mac;
    EXPECT_EQ("", run.out) << mac;
    ASSERT_EQ(1u, Lines(run.err).size()) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("'" + mac + "'")) << run.err;
  }
}

TEST_F(CliTest, CsvListsTheApsOfTheTile) {
  const std::string tile = WriteTile("t.tile");
  const std::string csv = dir_.file("t.csv");
  const ToolRun run = RunTool({"csv", tile, "-o", csv});
  ASSERT_EQ(0, run.exit_status) << run.err;
  const Bytes bytes = ReadFileBytes(csv);
  const std::vector<std::string> lines =
      Lines(std::string(bytes.begin(), bytes.end()));
  // One heading line and then one line per AP, so the AP at index i is on line i + 1.
  ASSERT_EQ(layout_.aps.size() + 1, lines.size());
  for (size_t i = 0; i < layout_.aps.size(); ++i) {
    const telvar::writer::StoredAp& ap = layout_.aps[i];
    char start[64];
    // Lines follow the order of `layout_.aps` and begin with the MAC without separators and the
    // distances in meters. The first AP gives "021A00015C10, 1000, 2000," from codes 200 and 400
    // times the unit of 5 m. Only this start is compared, not the columns after it.
    std::snprintf(start, sizeof(start), "%02X%02X%02X%02X%02X%02X, %u, %u,",
                  ap.mac[0], ap.mac[1], ap.mac[2], ap.mac[3], ap.mac[4],
                  ap.mac[5], ap.northCode * 5, ap.eastCode * 5);
    EXPECT_EQ(0u, lines[i + 1].find(start)) << lines[i + 1];
  }
}

TEST_F(CliTest, CsvWritesNothingWhenItFails) {
  const std::string csv = dir_.file("t.csv");
  const ToolRun missing = RunTool({"csv", dir_.file("missing"), "-o", csv});
  EXPECT_EQ(1, missing.exit_status);
  EXPECT_FALSE(FileExists(csv));
  // An AP record whose error code has bit 7 set stops the dump.
  writer_.addApAtCodes({0x0c, 0, 0, 0, 0, 0x40}, 1, 1, 0x85, 0x10);
  const std::string tile = WriteTile("t.tile");
  const ToolRun bad_record = RunTool({"csv", tile, "-o", csv});
  EXPECT_EQ(1, bad_record.exit_status);
  EXPECT_NE(std::string::npos,
            bad_record.err.find("writeCsv failed: code 101"));
  EXPECT_FALSE(FileExists(csv));
  // Naming the tile as its own output must not destroy it. Its size is compared with `layout_`,
  // which the WriteTile call above has refreshed for the tile of four APs.
  EXPECT_EQ(1, RunTool({"csv", tile, "-o", tile}).exit_status);
  EXPECT_EQ(layout_.fileSize, ReadFileBytes(tile).size());
}

TEST_F(CliTest, HeaderDecodeJsonThenEncodeGivesBackTheBytes) {
  const ToolRun decoded =
      RunTool({"header", "decode", "--json", kExampleHeaderHex});
  ASSERT_EQ(0, decoded.exit_status) << decoded.err;
  const json header = ParseJson(decoded);
  EXPECT_EQ(-122.5, header["longitude_deg"]);
  EXPECT_EQ(318, header["offset_AP_section"]);
  const std::string path = dir_.file("header.json");
  ASSERT_TRUE(WriteText(path, decoded.out));
  const ToolRun encoded = RunTool({"header", "encode", path});
  ASSERT_EQ(0, encoded.exit_status) << encoded.err;
  // Encoding prints upper-case hex and a newline, so the round trip can be compared as text with
  // the constant.
  EXPECT_EQ(std::string(kExampleHeaderHex) + "\n", encoded.out);
  // Standard input, and info --json of a tile, serve as well.
  EXPECT_EQ(encoded.out, RunTool({"header", "encode", "-"}, path).out);
  const std::string info = dir_.file("info.json");
  const ToolRun tile_info = RunTool({"info", "--json", WriteTile("t.tile")});
  ASSERT_TRUE(WriteText(info, tile_info.out));
  // The output of `info` holds members that are no part of a header, such as the file name and the
  // digest result. Encoding must accept them and still arrive at the header bytes stored in the
  // tile.
  const ToolRun tile_header = RunTool({"header", "encode", info});
  ASSERT_EQ(0, tile_header.exit_status) << tile_header.err;
  const Bytes tile = ReadFileBytes(dir_.file("t.tile"));
  char expected[3];
  std::string expected_hex;
  // The expected text is built from the bytes at the header's offset in the written tile, so the
  // tool is compared with what the writer stored and not with its own decoder. The buffer of three
  // holds two digits and the terminator.
  for (size_t i = 0; i < layout_.headerLength; ++i) {
    std::snprintf(expected, sizeof(expected), "%02X",
                  tile[layout_.headerOffset + i]);
    expected_hex += expected;
  }
  EXPECT_EQ(expected_hex + "\n", tile_header.out);
}

TEST_F(CliTest, HeaderOptionalMembersFollowKeysAndFlags) {
  // Values at the edges: NaN and infinity are strings because JSON has no numbers for them, -1
  // needs a signed time, and 4294967295 is the largest 32-bit value. `offset_MAC_section` comes
  // without a flag, while `size_per_AP_record` has one that says false.
  json header = {{"formatVersion", 1},
                 {"latitude_deg", "NaN"},
                 {"longitude_deg", "-Infinity"},
                 {"step_in_latitude_deg", -0.0},
                 {"step_in_longitude_deg", 0.1},
                 {"time_of_file_creation_msec", -1},
                 {"contentVersion", 4294967295u},
                 {"max_age_hour", 1},
                 {"level_of_detail", 255},
                 {"num_access_points", 0},
                 {"offset_MAC_section", 77},
                 {"size_per_AP_record", 9},
                 {"size_per_AP_recordPresent", false}};
  const std::string path = dir_.file("header.json");
  ASSERT_TRUE(WriteText(path, header.dump()));
  const ToolRun encoded = RunTool({"header", "encode", path});
  ASSERT_EQ(0, encoded.exit_status) << encoded.err;
  // The encoded text is passed on with its trailing newline, so decoding has to put up with that.
  const ToolRun decoded = RunTool({"header", "decode", "--json", encoded.out});
  ASSERT_EQ(0, decoded.exit_status) << decoded.err;
  const json back = ParseJson(decoded);
  EXPECT_EQ("NaN", back["latitude_deg"]);
  EXPECT_EQ("-Infinity", back["longitude_deg"]);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the sign survived both
  // conversions.
  EXPECT_TRUE(std::signbit(back["step_in_latitude_deg"].get<double>()));
  EXPECT_EQ(0.1, back["step_in_longitude_deg"]);
  EXPECT_EQ(-1, back["time_of_file_creation_msec"]);
  EXPECT_EQ(77, back["offset_MAC_section"]);
  // The presence of a key sets its flag when no flag is given. An explicit false wins over the
  // value, so the 9 given for `size_per_AP_record` is not encoded and does not come back.
  EXPECT_EQ(true, back["offset_MAC_sectionPresent"]);
  EXPECT_FALSE(back.contains("offset_AP_section"));
  EXPECT_FALSE(back.contains("size_per_AP_record"));
  EXPECT_EQ(false, back["size_per_AP_recordPresent"]);
  // The input names neither of these two; 1 and 5 are what decoding reports for a header without
  // them.
  EXPECT_EQ(1, back["num_bytes_for_distance"]);
  EXPECT_EQ(5, back["distance_unit_in_meters"]);
  ASSERT_TRUE(WriteText(path, decoded.out));
  // The decoded form spells out the flags and the two filled-in values, and encoding it must still
  // give the same bytes as the shorter input did.
  EXPECT_EQ(encoded.out, RunTool({"header", "encode", path}).out);
}

TEST_F(CliTest, HeaderFailuresNameTheCause) {
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string err;
  };
  const std::string path = dir_.file("header.json");
  // Every member is valid except the version, so the refusal can only come from that. The other
  // two cases start as copies of this one.
  const json zero_version = {
      {"formatVersion", 0},         {"latitude_deg", 1},
      {"longitude_deg", 1},         {"step_in_latitude_deg", 1},
      {"step_in_longitude_deg", 1}, {"time_of_file_creation_msec", 0},
      {"contentVersion", 1},        {"max_age_hour", 1},
      {"level_of_detail", 1},       {"num_access_points", 0}};
  json too_large = zero_version;
  // 65536 is one above the largest 16-bit value. It is refused by the range check on the member,
  // with the member's name in the message, and not by the encoder with a code.
  too_large["formatVersion"] = 65536;
  json flag_without_value = zero_version;
  // The version is made valid first; otherwise the flag without its value would not be the only
  // fault.
  flag_without_value["formatVersion"] = 1;
  flag_without_value["offset_AP_sectionPresent"] = true;
  const std::vector<std::pair<json, std::string>> bad_json = {
      {zero_version, "encode failed: code 4"},
      {too_large, "formatVersion: expected an integer from 0 to 65535"},
      {flag_without_value,
       "offset_AP_sectionPresent: is true but offset_AP_section is missing"}};
  for (const auto& [value, err] : bad_json) {
    ASSERT_TRUE(WriteText(path, value.dump()));
    const ToolRun run = RunTool({"header", "encode", path});
    EXPECT_EQ(1, run.exit_status) << err;
    EXPECT_NE(std::string::npos, run.err.find(err)) << run.err;
  }
  // Nesting far deeper than a header needs is refused, not a crash; a
  // bracket inside a string does not count.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string in_string = "[\"" + std::string(100, '[') + "\"]";
  // Both texts fail, since an array is not a header, but only the deep one may name the nesting
  // limit. The 100 brackets inside the string exceed 64 and would trigger it if the check counted
  // characters without regard to quotes.
  for (const std::string& text : {deep, in_string}) {
    ASSERT_TRUE(WriteText(path, text));
    const ToolRun run = RunTool({"header", "encode", path});
    EXPECT_EQ(1, run.exit_status);
    EXPECT_EQ(text == deep,
              run.err.find("nested deeper than 64 levels") != std::string::npos)
        << run.err;
  }
  const std::string example = kExampleHeaderHex;
  // Twenty digits are ten whole bytes: valid hex but a header cut short, so decoding fails with
  // code 4 and status 1. The argument "78 0" below does not get that far and counts as wrong
  // usage, status 2.
  const ToolRun cut = RunTool({"header", "decode", example.substr(0, 20)});
  EXPECT_EQ(1, cut.exit_status);
  EXPECT_NE(std::string::npos, cut.err.find("decodeHeader failed: code 4"));
  EXPECT_EQ(2, RunTool({"header", "decode", "78 0"}).exit_status);
}

TEST_F(CliTest, PackThenPreprocessGivesBackTheStoredTile) {
  const std::string stored = WriteTile("t.tile");
  const Bytes stored_bytes = ReadFileBytes(stored);
  const std::string key_file = dir_.file("key");
  // The key is given directly to `pack` and through a file to `preprocess`, so both ways must mean
  // the same key. The newline at the end of the file must not become part of it.
  ASSERT_TRUE(WriteText(key_file, std::string(kKeyHex) + "\n"));
  const std::string size = std::to_string(stored_bytes.size());
  // The download does not go through both variants alike: `--uncompressed` is given to both
  // commands or to neither, and the second round writes to the same file names as the first.
  for (const bool uncompressed : {false, true}) {
    std::vector<std::string> variant;
    if (uncompressed) variant.push_back("--uncompressed");
    std::vector<std::string> pack = {
        "pack",  stored,  "-o",   dir_.file("t.dl"),
        "--key", kKeyHex, "--iv", kIvHex};
    pack.insert(pack.end(), variant.begin(), variant.end());
    const ToolRun packed = RunTool(pack);
    ASSERT_EQ(0, packed.exit_status) << packed.err;
    std::vector<std::string> preprocess = {
        "preprocess", dir_.file("t.dl"),     "--key-file",
        key_file,     "--expected-size",     size,
        "-o",         dir_.file("back.tile")};
    preprocess.insert(preprocess.end(), variant.begin(), variant.end());
    const ToolRun unpacked = RunTool(preprocess);
    ASSERT_EQ(0, unpacked.exit_status) << unpacked.err;
    EXPECT_EQ(stored_bytes, ReadFileBytes(dir_.file("back.tile")))
        << "uncompressed " << uncompressed;
  }
}

TEST_F(CliTest, PreprocessFailsWithoutWritingOrShowingTheKey) {
  const std::string stored = WriteTile("t.tile");
  // Packed without `--iv` here, so the option is not required.
  ASSERT_EQ(0,
            RunTool({"pack", stored, "-o", dir_.file("t.dl"), "--key", kKeyHex})
                .exit_status);
  const std::string wrong_key = "00112233445566778899AABBCCDDEEFF";
  const ToolRun wrong =
      RunTool({"preprocess", dir_.file("t.dl"), "--key", wrong_key,
               "--expected-size", "100000", "-o", dir_.file("back.tile")});
  EXPECT_EQ(1, wrong.exit_status);
  EXPECT_NE(std::string::npos, wrong.err.find("preProcess failed: code 21"));
  EXPECT_EQ(std::string::npos, wrong.err.find(wrong_key));
  EXPECT_FALSE(FileExists(dir_.file("back.tile")));

  // Thirty digits are 15 bytes, one less than the wrong key above. The length is refused as a
  // usage error with status 2, and the message must not repeat the key even though it names the
  // problem.
  const std::string short_key = "A01152931465B6074899EA3B8CDD2E";
  const ToolRun malformed = RunTool({"preprocess", dir_.file("t.dl"), "--key",
                                     short_key, "-o", dir_.file("back.tile")});
  EXPECT_EQ(2, malformed.exit_status);
  EXPECT_EQ(std::string::npos, malformed.err.find(short_key));

  // A key file is read no further than a key can reach: an endless one
  // and one a byte too long are refused alike.
  const std::string long_key = dir_.file("long.key");
  ASSERT_TRUE(WriteText(long_key, std::string(kKeyHex) + "\r\n\n"));
  // /dev/zero never reports an end of file, so a tool that read the key file whole would not come
  // back. The other file has one line end more than a key file may have.
  for (const std::string& key_file : {std::string("/dev/zero"), long_key}) {
    const ToolRun endless =
        RunTool({"preprocess", dir_.file("t.dl"), "--key-file", key_file,
                 "--expected-size", "100000", "-o", dir_.file("back.tile")});
    EXPECT_NE(0, endless.exit_status);
    EXPECT_NE(std::string::npos, endless.err.find("longer than a key"))
        << endless.err;
    EXPECT_EQ(std::string::npos, endless.err.find(kKeyHex));
  }

  const ToolRun no_size = RunTool({"preprocess", dir_.file("t.dl"), "--key",
                                   kKeyHex, "-o", dir_.file("back.tile")});
  EXPECT_EQ(1, no_size.exit_status);
  // Without `--expected-size` the arguments are still accepted; the failure comes from
  // preprocessing itself, as code 23 with status 1.
  EXPECT_NE(std::string::npos, no_size.err.find("preProcess failed: code 23"));
  // Checked after the last attempt, so it covers all the calls above: none of them may leave an
  // output file.
  EXPECT_FALSE(FileExists(dir_.file("back.tile")));
}

class TraceCliTest : public ::testing::Test {
 protected:
  // Records: one unexpired at (10, 20), one with age 0 at (30, 40).
  TraceCliTest() : path_(dir_.file("trace.dat")) {
    // The records carry the current time because expiry is judged against the clock. Rounded down
    // to a whole second, it is not in the future, so an age of 0 has run out at once while 24
    // hours last far beyond the test.
    const uint64_t now_ms = static_cast<uint64_t>(time(nullptr)) * 1000;
    const t_partial_tile_info_struct records[] = {{10.0f, 20.0f, now_ms, 24, 0},
                                                  {30.0f, 40.0f, now_ms, 0, 0}};
    // The file's byte order, whatever the host's: through the encoder.
    using telvar::partial_tile::kTraceRecordEncodedLength;
    // The file is nothing but encoded records one after the other, so record i starts at i times
    // the record length.
    Bytes bytes(2 * kTraceRecordEncodedLength);
    for (size_t i = 0; i < 2; ++i) {
      telvar::partial_tile::EncodeTraceRecord(
          records[i], bytes.data() + i * kTraceRecordEncodedLength);
    }
    EXPECT_TRUE(WriteFileBytes(path_, bytes));
  }

  // Takes the words after `trace` and adds the scratch file and `--json`, so that no test touches
  // a trace file outside the scratch directory. It also expects status 0, so it suits only calls
  // that should succeed.
  json Run(std::vector<std::string> args) {
    args.insert(args.begin(), "trace");
    args.insert(args.end(), {"--file", path_, "--json"});
    const ToolRun run = RunTool(args);
    EXPECT_EQ(0, run.exit_status) << run.err;
    return json::parse(run.out, nullptr, false);
  }

  // Must stay declared before `path_`: members are initialized in this order, and the constructor
  // builds `path_` from this directory.
  TempDir dir_;
  std::string path_;
};

TEST_F(TraceCliTest, ListQueryPurgeDelete) {
  const json list = Run({"list"});
  ASSERT_EQ(2u, list.size()) << list;
  EXPECT_EQ(10.0, list[0]["lat_deg"]);
  EXPECT_EQ(24, list[0]["age_hour"]);
  EXPECT_EQ(false, list[0]["expired"]);
  EXPECT_EQ(true, list[1]["expired"]);
  // The queried point lies slightly inside the tile whose corner is (10, 20), not on the corner
  // itself. The next query does the same at the expired tile, which must not count although its
  // record is still in the file.
  EXPECT_EQ(true, Run({"query", "10.005", "20.005"})["contained"]);
  EXPECT_EQ(false, Run({"query", "30.005", "40.005"})["contained"]);
  // From here each step works on the file the step before left: purging removes the expired
  // record, deleting removes the other, and listing the empty file then gives an empty array and
  // not an error. The steps cannot be reordered.
  const json purged = Run({"purge"});
  EXPECT_EQ(1, purged["deleted"]);
  EXPECT_EQ(1, purged["remaining"]);
  const json deleted = Run({"delete", "10", "20"});
  EXPECT_EQ(1, deleted["deleted"]);
  EXPECT_EQ(0, deleted["remaining"]);
  EXPECT_EQ(json::array(), Run({"list"}));
}

TEST_F(TraceCliTest, UnreadableTraceFileIsAnError) {
  // A directory stands in for a file that cannot be read. It must be reported and not be taken for
  // an empty trace file. `Run` is bypassed because it expects success.
  const ToolRun run = RunTool({"trace", "list", "--file", dir_.path()});
  EXPECT_EQ(1, run.exit_status);
  EXPECT_EQ(1u, Lines(run.err).size()) << run.err;
}

TEST(CliDocs, ResultCodesDocIsTheToolsTable) {
  const ToolRun run = RunTool({"codes", "--markdown"});
  ASSERT_EQ(0, run.exit_status);
  const Bytes doc = ReadFileBytes(TELVAR_RESULT_CODES_DOC);
  // The document is compared byte for byte with the tool's output, so it must be regenerated after
  // a change to the table and not edited by hand.
  EXPECT_EQ(run.out, std::string(doc.begin(), doc.end()))
      << "regenerate docs/RESULT_CODES.md with telvar-tile codes --markdown";
}

TEST(CliHelp, EveryCommandExplainsItself) {
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"info"},
                                             {"verify"},
                                             {"lookup"},
                                             {"csv"},
                                             {"header", "decode"},
                                             {"header", "encode"},
                                             {"pack"},
                                             {"preprocess"},
                                             {"trace", "list"},
                                             {"trace", "query"},
                                             {"trace", "delete"},
                                             {"trace", "purge"}}) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    // `--help` is given without the arguments a command otherwise needs, so help has to be handled
    // before the arguments are checked.
    const ToolRun run = RunTool(args);
    EXPECT_EQ(0, run.exit_status) << command.back();
    EXPECT_NE(std::string::npos, run.out.find("Usage:")) << command.back();
  }
}

}  // namespace

TEST(CliHelp, HelpCommandPrintsWhatHelpOptionPrints) {
  // The empty entry compares plain `help` with `--help`, and {"header"} does it for a group
  // without one of its subcommands.
  const std::vector<std::vector<std::string>> commands = {
      {}, {"info"}, {"header"}, {"header", "decode"}, {"trace", "purge"}};
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> help = {"help"};
    help.insert(help.end(), command.begin(), command.end());
    std::vector<std::string> option = command;
    option.push_back("--help");
    const ToolRun by_command = RunTool(help);
    const ToolRun by_option = RunTool(option);
    EXPECT_EQ(0, by_command.exit_status) << by_command.err;
    EXPECT_NE(std::string::npos, by_command.out.find("Usage:"));
    EXPECT_EQ(by_option.out, by_command.out);
  }
}

TEST(CliHelp, UnknownCommandIsNamedWithTheNearestOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the whole first line after "telvar-tile: "
  };
  const std::string see = " (run 'telvar-tile help' for the commands)";
  // A subcommand is named together with its group, as in 'header decod', and gets a suggestion
  // with the group too. The last case resembles no command and must get none, and a leading `-v`
  // must not be taken for the command.
  const Case cases[] = {
      {{"infoo", "x.tile"}, "unknown command 'infoo'; did you mean 'info'?"},
      {{"-v", "verfiy"}, "unknown command 'verfiy'; did you mean 'verify'?"},
      {{"loc"}, "unknown command 'loc'; did you mean 'locate'?"},
      {{"header", "decod", "78"},
       "unknown command 'header decod'; did you mean 'header decode'?"},
      {{"help", "trace", "lst"},
       "unknown command 'trace lst'; did you mean 'trace list'?"},
      {{"zzzzzz"}, "unknown command 'zzzzzz'"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(2, run.exit_status) << c.args[0];
    // The whole of standard error is compared, so neither usage text nor a second line may follow
    // the message.
    EXPECT_EQ("telvar-tile: " + c.err + see + "\n", run.err);
    EXPECT_EQ("", run.out);
  }
}

// Out of memory is a failure like any other: one line, exit status 1, not
// an abort on an uncaught exception. The tool reads a header file whole, so
// a large (sparse) one under an address-space limit exhausts its memory.
TEST(CliLimits, OutOfMemoryIsOneLineAndExitOne) {
  if (telvar_test::kUnderSanitizer) {
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  }
  if (telvar_test::kUnderEmulator) {
    GTEST_SKIP() << telvar_test::kNoAddressSpaceLimitUnderEmulator;
  }
  TempDir dir;
  const std::string big = dir.file("big.json");
  const std::string err = dir.file("err");
  {
    std::FILE* file = std::fopen(big.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    // 4 GiB against a limit of 524288 KiB, which is 512 MiB, so the content cannot fit. The shift
    // is done in off_t because 4 << 30 does not fit in a 32-bit int. Extending the file with
    // ftruncate writes no data.
    ASSERT_EQ(0, ftruncate(fileno(file), off_t{4} << 30));
    std::fclose(file);
  }
  // The limit is set in the shell that system() starts, so the test program keeps its own. `exec`
  // puts the tool in the shell's place: if the tool is aborted, its signal reaches the status
  // directly and WIFEXITED is false, instead of the shell turning it into an ordinary exit code.
  const std::string command = "ulimit -v 524288; exec " +
                              telvar_test::ShellProgramRunner() + "'" +
                              TELVAR_TILE_TOOL + "' header encode '" + big +
                              "' 2>'" + err + "' >/dev/null </dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  const Bytes text = ReadFileBytes(err);
  EXPECT_EQ("telvar-tile: out of memory\n",
            std::string(text.begin(), text.end()));
}
