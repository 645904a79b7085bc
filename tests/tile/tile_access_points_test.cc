/*
 * Checks that a tile's access points can be listed by index, and that the listing agrees with the
 * lookup by MAC. The tests take tiles from the stored tile writer, open them through the fixture,
 * and compare accessPointCount and accessPointMac with the layout the writer returned. A refused
 * index has to leave the caller's MAC untouched, and an object without a successful load has to
 * report a count of zero.
 */
#include <array>
#include <string>

#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file.h>

#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"

namespace telvar_test {
namespace {

using telvar::MacAddress;

Mac BytesOf(const MacAddress& mac) {
  Mac bytes{};
  for (int i = 0; i < MacAddress::kLength; ++i) bytes[i] = mac[i];
  return bytes;
}

class TileAccessPointsTest : public TileTest {};

// The MACs come in the order of the MAC section, which the writer sorts,
// and each is the entry that the position lookup reports for it.
TEST_F(TileAccessPointsTest, LoadedTileGivesItsMacsInIndexOrder) {
  StoredTileWriter writer = SmallTileWriter();
  // Sorted by byte 5 first: added out of that order on purpose.
  writer.addApAtCodes(MakeMac(0x01, 0x00, 0x00, 0x00, 0x00, 0x00), 1, 1, 1);
  // The last bytes are now 0x00 and 0x09, next to 0x03, 0x01 and 0x02 from the small tile, so the
  // two additions belong at index 0 and index 4.
  writer.addApAtCodes(MakeMac(0x00, 0x00, 0x00, 0x00, 0x00, 0x09), 2, 2, 2);
  StoredTileLayout layout;
  std::unique_ptr<telvar::TileFileImp> imp = Loaded(putTile(writer, &layout));
  const telvar::TileFile& tile = *imp;

  ASSERT_EQ(tile.accessPointCount(), layout.aps.size());
  ASSERT_EQ(tile.accessPointCount(), 5u);
  for (unsigned i = 0; i < tile.accessPointCount(); ++i) {
    SCOPED_TRACE(i);
    MacAddress mac;
    ASSERT_TRUE(tile.accessPointMac(i, &mac));
    EXPECT_EQ(BytesOf(mac), layout.aps[i].mac);
    bool found = false;
    telvar::Point2DER position;
    unsigned entry = 0;
    EXPECT_EQ(imp->lookup(found, mac, position, &entry, 0), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(entry, i);
  }
}

TEST_F(TileAccessPointsTest, IndexBeyondTheCountIsRefusedWithoutALog) {
  std::unique_ptr<telvar::TileFileImp> tile =
      Loaded(putTile(SmallTileWriter()));
  MacAddress kept;
  const unsigned char sentinel[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
  ASSERT_EQ(kept.setMac(sentinel), 0);
  LogCapture log;
  // The small tile has three APs, so 3 is the first index past the end; 0xFFFFFFFF is the largest
  // unsigned value, where a check on index + 1 would wrap to 0.
  for (unsigned index : {3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(tile->accessPointMac(index, &kept));
    EXPECT_EQ(BytesOf(kept), MakeMac(0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01));
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(TileAccessPointsTest, TileThatIsNotLoadedHasNone) {
  const std::string good = putTile(SmallTileWriter(), nullptr, "good");
  Bytes damaged = WriteOrFail(SmallTileWriter());
  damaged.back() ^= 0x01;  // the digest no longer matches
  const std::string bad = putFile(damaged, "bad");
  struct Case {
    const char* name;
    std::string path;
    bool load;
  };
  for (const Case& c : {Case{"named, never loaded", good, false},
                        Case{"failed digest check", bad, true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<telvar::TileFileImp> tile = Named(c.path);
    if (c.load) {
      LogCapture log;
      EXPECT_NE(tile->loadHeaderAndIndex(true), 0);
    }
    // A load refused for its digest has to end in the same state as no load at all.
    EXPECT_EQ(tile->accessPointCount(), 0u);
    MacAddress mac;
    EXPECT_FALSE(tile->accessPointMac(0, &mac));
  }
}

}  // namespace
}  // namespace telvar_test
