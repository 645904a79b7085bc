// The recorder with stored tiles opened through TileFile::createInstance:
// fixes and scans recorded, saved, and loaded back after a restart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <telvar/host/scan.h>
#include <telvar/tile_file.h>
#include <telvar/tile_usage_recorder.h>

#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/usage/usage_test_support.h"
#include "tools/writer/stored_tile_writer.h"
#include "usage/tile_usage_recorder_impl.h"

namespace {

using telvar::TileUsageRecord;
using telvar::TileWithUsage;
using telvar_test::History;
using telvar_test::kDegreeToRad;
using telvar_test::Record;

constexpr int64_t kNow = 1700000000;
const telvar::writer::Mac kNearMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const telvar::writer::Mac kFarMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
// Never added to the tile, so a scan that contains it must leave the counters alone.
const telvar::writer::Mac kOtherMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x77};

telvar::MacAddress HostMac(const telvar::writer::Mac& bytes) {
  telvar::MacAddress mac;
  mac.setMac(bytes.data());
  return mac;
}

// A loaded tile file object for the stored tile at `path`.
TileWithUsage* OpenTile(const std::string& path) {
  // The caller owns the result. Deleting it also destroys the tile file and the usage history it
  // holds.
  auto* tile = new TileWithUsage();
  tile->tileFile = telvar::TileFile::createInstance();
  EXPECT_EQ(tile->tileFile->setFileNameDup(path.c_str()), 0);
  EXPECT_EQ(tile->tileFile->loadHeaderAndIndex(true), 0);
  return tile;
}

TEST(UsageWithStoredTiles, RecordSaveRestartLoad) {
  telvar_test::ScopedController controller;
  telvar_test::ScopedClock clock(kNow);
  telvar_test::LogCapture log;
  telvar_test::TempDir dir;
  const std::string tile_path = dir.file("tile.dat");
  const std::string history_path = dir.file("usage.dat");

  // A tile of 0.01 by 0.01 degrees at (45.0, 7.0), about 1.1 km a side.
  telvar::writer::StoredTileWriter writer;
  writer.setCopyright("(c) test tiles");
  writer.header().latitude_deg = 45.0;
  writer.header().longitude_deg = 7.0;
  writer.addApAtPosition(kNearMac, 45.002, 7.002, 10);
  writer.addApAtPosition(kFarMac, 45.009, 7.009, 10);
  telvar::writer::StoredTileWriter::Bytes bytes;
  ASSERT_EQ(writer.write(&bytes), "");
  ASSERT_TRUE(telvar_test::WriteFileBytes(tile_path, bytes));

  // Lives outside the block, so the history outlasts the first recorder and tile and can be
  // compared after the reload.
  std::vector<TileUsageRecord> saved;
  {
    ostrel::List<TileWithUsage*> tiles;
    tiles.insertFront(OpenTile(tile_path));
    TileWithUsage* tile = tiles.head()->value;
    telvar::TileUsageRecorder* recorder =
        telvar::TileUsageRecorder::createInstance();
    ASSERT_NE(recorder, nullptr);
    // The tiles must be associated before loading, because the history is attached to tiles of
    // this list. No history file exists yet, and that counts as success.
    recorder->associateWithTileList(tiles);
    EXPECT_EQ(recorder->loadFromFile(history_path.c_str()), 0);

    // Fixes are given in radians, whereas the tile header and the writer take degrees.
    telvar::LocationEstimation fix(
        true, telvar::Point2D(45.002 * kDegreeToRad, 7.002 * kDegreeToRad));
    ostrel::List<telvar::LookupRecord> lookups;
    for (const auto& mac : {kNearMac, kFarMac, kOtherMac}) {
      lookups.insertFront(
          telvar::LookupRecord(telvar::ScanRecord(HostMac(mac))));
    }
    EXPECT_EQ(recorder->visit(fix), 0);
    EXPECT_EQ(recorder->hit(fix, lookups), 0);
    // Moves on by one day, so the next hit opens a new record instead of adding to the first.
    clock.advance(86400);
    telvar::LocationEstimation no_fix;
    EXPECT_EQ(recorder->hit(no_fix, lookups), 0);

    saved = History(tile->usageList);
    // Newest record first; the counters are visit, adjacent, hit, unconfirmed hit and outlier.
    // With the fix, the near AP is a hit and the far one, roughly 950 m away, an outlier. Without
    // a fix neither can be judged, so both count as unconfirmed: 2. The unknown MAC adds nothing
    // to either record.
    EXPECT_EQ(saved,
              (std::vector<TileUsageRecord>{Record(kNow + 86400, 0, 0, 0, 2, 0),
                                            Record(kNow, 1, 0, 1, 0, 1)}));
    EXPECT_EQ(recorder->saveToFileIfDirty(history_path.c_str()), 0);
    // The recorder refers to the list and its tiles without owning them, so it goes first and the
    // tile is deleted separately.
    delete recorder;
    delete tile;
  }

  // A new process opens the same tile and loads the history.
  ostrel::List<TileWithUsage*> tiles;
  tiles.insertFront(OpenTile(tile_path));
  TileWithUsage* tile = tiles.head()->value;
  telvar::TileUsageRecorder* recorder =
      telvar::TileUsageRecorder::createInstance();
  ASSERT_NE(recorder, nullptr);
  recorder->associateWithTileList(tiles);
  // Drops what was logged so far, so that the error check below concerns only the load.
  log.clear();
  EXPECT_EQ(recorder->loadFromFile(history_path.c_str()), 0);
  EXPECT_EQ(History(tile->usageList), saved);
  EXPECT_TRUE(log.atLevel(ostrel::kLogError).empty());
  EXPECT_TRUE(telvar_test::FileExists(tile_path));
  delete recorder;
  delete tile;
}

}  // namespace
