/*
 * Checks the text file that writeCsv makes from a loaded tile: a header line, then one line per AP
 * in index order. Expected lines are built from the layout that the tile writer reports, with the
 * library's own code conversions, and compared with the file as a whole. The failure cases also
 * fix what remains on disk, which is either the lines written before the error or no file.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include <telvar/host/point2d.h>

#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"

namespace telvar_test {
namespace {

using telvar::Point2DE;
using telvar::Point2DER;

const char kHeaderLine[] =
    "MAC, LAT-NED-M, LON-NED-M, ERR-M, HEPE-M, RELIABILITY\n";

// The line of one AP as the reader's record decoding gives it.
std::string ApLine(const telvar::writer::StoredAp& ap, unsigned unit,
                   bool hasHepeRel) {
  float mar = 0;
  EXPECT_EQ(Point2DE::convErrorFromCodeToMeter(&mar, ap.errorCode), 0);
  float hepe = 0;
  unsigned reliability = 0;
  // Without the code both columns are still printed, as 0.000 and 0.
  if (hasHepeRel) {
    EXPECT_EQ(Point2DER::convHepeRelFromCodeToMeterInt(&hepe, &reliability,
                                                       ap.hepeRelCode.value()),
              0);
  }
  char line[128];
  // Offsets are printed in metres, not as codes: a code of 3 with a unit of 5 appears as 15.
  std::snprintf(
      line, sizeof(line), "%02X%02X%02X%02X%02X%02X, %u, %u, %.3f, %.3f, %u\n",
      ap.mac[0], ap.mac[1], ap.mac[2], ap.mac[3], ap.mac[4], ap.mac[5],
      ap.northCode * unit, ap.eastCode * unit, static_cast<double>(mar),
      static_cast<double>(hepe), reliability);
  return line;
}

// A file that cannot be read gives empty text, which differs from any expected dump because the
// header line is part of it.
std::string ReadText(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class CsvDumpTest : public TileTest {};

TEST_F(CsvDumpTest, ListsEveryApInIndexOrder) {
  StoredTileLayout layout;
  auto tile = Loaded(putTile(SmallTileWriter(), &layout));
  const std::string out = dir_.file("tile.csv");
  // If the old content survived, its x bytes would follow the last line and break the comparison.
  ASSERT_TRUE(WriteFileBytes(out, Bytes(500, 'x')));  // truncated
  LogCapture log;
  ASSERT_EQ(tile->writeCsv(out.c_str()), 0);
  std::string expected = kHeaderLine;
  for (const auto& ap : layout.aps) expected += ApLine(ap, 5, true);
  EXPECT_EQ(ReadText(out), expected);
  EXPECT_TRUE(log.atLevel(ostrel::kLogError).empty());
}

TEST_F(CsvDumpTest, TileWithoutApsGivesOnlyTheHeaderLine) {
  // An empty index is no error for the dump, although a lookup in such a tile fails with 3.
  auto tile = Loaded(putTile(StoredTileWriter()));
  const std::string out = dir_.file("empty.csv");
  ASSERT_EQ(tile->writeCsv(out.c_str()), 0);
  EXPECT_EQ(ReadText(out), kHeaderLine);
}

TEST_F(CsvDumpTest, StopsAtAnUndecodableRecord) {
  StoredTileWriter writer = SmallTileWriter();
  // Sorts between the first and the second entry.
  writer.addApAtCodes(MakeMac(0x00, 0x11, 0x22, 0x33, 0x45, 0x01), 1, 1, 0x85,
                      0x00);
  StoredTileLayout layout;
  auto tile = Loaded(putTile(writer, &layout));
  // Makes sure the bad record really is second; otherwise the single AP line expected below would
  // be wrong.
  ASSERT_EQ(layout.aps[1].errorCode, 0x85);
  const std::string out = dir_.file("tile.csv");
  LogCapture log;
  EXPECT_EQ(tile->writeCsv(out.c_str()), 101);
  // The dump is not rolled back: the header and the lines before the bad record stay in the file,
  // so only the return code tells that it is incomplete.
  EXPECT_EQ(ReadText(out), kHeaderLine + ApLine(layout.aps[0], 5, true));
  EXPECT_EQ(log.atLevel(ostrel::kLogError),
            (std::vector<LogLine>{Error("TileFile", "LoadNedApInfo failed 12"),
                                  Error("TileFile", "writeCsv failed 101")}));
}

TEST_F(CsvDumpTest, Failures) {
  const std::string tilePath = putTile(SmallTileWriter());
  const std::string out = dir_.file("out.csv");
  const std::string inMissingDir = dir_.file("missing-dir/x.csv");
  struct Case {
    const char* name;
    bool load;
    bool removeTile;
    const char* path;  // null: `out`
    bool nullPath;
    int result;
  };
  // The cases share one tile file and the last one deletes it, so new cases belong before it.
  // /dev/full can be opened but refuses the data, which separates a failed write (6) from a failed
  // open (5).
  const Case cases[] = {
      {"not loaded", false, false, nullptr, false, 2},
      {"null path", true, false, nullptr, true, 4},
      {"output in a missing directory", true, false, inMissingDir.c_str(),
       false, 5},
      {"header line cannot be written", true, false, "/dev/full", false, 6},
      {"tile file gone", true, true, nullptr, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears any earlier output, so the existence check at the end speaks for this case alone.
    std::remove(out.c_str());
    auto tile = c.load ? Loaded(tilePath) : Named(tilePath);
    if (c.removeTile) {
      // Closing first forces writeCsv to reopen the tile by name; an open handle would still read
      // the deleted file.
      ASSERT_EQ(tile->closeFileHandle(), 0);
      ASSERT_EQ(unlink(tilePath.c_str()), 0);
    }
    const std::string path = c.path != nullptr ? c.path : out;
    LogCapture log;
    EXPECT_EQ(tile->writeCsv(c.nullPath ? nullptr : path.c_str()), c.result);
    EXPECT_TRUE(log.contains(
        Error("TileFile", "writeCsv failed " + std::to_string(c.result))));
    if (c.result != 6) {
      // A refused dump leaves no output behind, even when the tile itself turns out to be
      // unreadable.
      EXPECT_FALSE(FileExists(out));
    }
  }
}

}  // namespace
}  // namespace telvar_test
