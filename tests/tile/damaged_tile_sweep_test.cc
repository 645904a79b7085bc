// Damaged tiles: a small valid tile cut at every byte and with every bit of
// its fixed fields, header and MAC section flipped. Every call returns one
// of its result codes; nothing reads out of bounds (run under the
// sanitizers).

#include <set>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"

namespace telvar_test {
namespace {

using Codes = std::set<int>;

const Codes kLoadCodes = {0,  2,  3,  4,  10, 11, 12, 13, 14, 15, 16, 17,
                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 101};
const Codes kPresenceCodes = {0, 2, 3};
const Codes kPositionCodes = {0, 2, 3, 4, 10};
const Codes kRecordCodes = {0, 2, 3, 4, 5, 10, 11, 12, 13, 101, 102};
const Codes kCsvCodes = {0, 2, 3, 4, 5, 6, 101, 102};

class DamagedTileSweep : public TileTest {
 protected:
  void SetUp() override {
    original_ = WriteOrFail(SmallTileWriter(), &layout_);
    csvPath_ = dir_.file("dump.csv");
  }

  // Runs every reading call on `tile`, checking that each returns one of
  // its codes. Returns how many of the tile's APs the position lookup found.
  int exercise(telvar::TileFileImp& tile) {
    int found = 0;
    for (const auto& ap : layout_.aps) {
      const telvar::MacAddress mac = ToMacAddress(ap.mac);
      bool present = false;
      EXPECT_EQ(kPresenceCodes.count(tile.lookup(present, mac)), 1u);
      bool located = false;
      telvar::Point2DER position;
      unsigned index = 0;
      EXPECT_EQ(
          kPositionCodes.count(tile.lookup(located, mac, position, &index, 0)),
          1u);
      if (located) ++found;
    }
    for (unsigned i = 0; i <= tile.macIndex.size(); ++i) {
      unsigned north, east, reliability;
      float mar, hepe;
      EXPECT_EQ(kRecordCodes.count(
                    tile.LoadNedApInfo(i, north, east, mar, hepe, reliability)),
                1u);
    }
    EXPECT_EQ(kCsvCodes.count(tile.writeCsv(csvPath_.c_str())), 1u);
    long value;
    EXPECT_EQ(Codes({0, 2}).count(tile.getFileSize(value)), 1u);
    EXPECT_EQ(Codes({0, 2}).count(tile.getFileTime(value)), 1u);
    return found;
  }

  Bytes original_;
  StoredTileLayout layout_;
  std::string csvPath_;
};

TEST_F(DamagedTileSweep, EveryTruncation) {
  LogCapture log;
  const size_t macEnd = layout_.macSectionOffset + 6 * layout_.aps.size();
  ASSERT_EQ(macEnd, layout_.apSectionOffset);
  for (size_t cut = 0; cut < original_.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    log.clear();
    Bytes bytes(original_.begin(), original_.begin() + cut);
    auto tile = Named(putFile(bytes));

    const int verified = tile->loadHeaderAndIndex(true);
    EXPECT_EQ(kLoadCodes.count(verified), 1u);
    EXPECT_NE(verified, 0);  // a cut tile never passes the digest check

    const int unverified = tile->loadHeaderAndIndex(false);
    EXPECT_EQ(kLoadCodes.count(unverified), 1u);
    EXPECT_EQ(unverified == 0, cut >= macEnd);

    // With the whole MAC index loaded, an AP is found exactly when its
    // record holds its AP error code.
    int complete = 0;
    for (size_t i = 0; i < layout_.aps.size(); ++i) {
      if (cut >= layout_.apSectionOffset + i * layout_.recordSize + 3) {
        ++complete;
      }
    }
    const int found = exercise(*tile);
    EXPECT_EQ(found, unverified == 0 ? complete : 0);
  }
}

TEST_F(DamagedTileSweep, EveryBitOfFixedFieldsHeaderAndMacSection) {
  LogCapture log;
  for (size_t at = layout_.bodyOffset; at < layout_.apSectionOffset; ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE("byte " + std::to_string(at) + " bit " +
                   std::to_string(bit));
      log.clear();
      Bytes bytes = original_;
      bytes[at] ^= static_cast<unsigned char>(1u << bit);

      // Without a fresh digest the change is caught by the digest check.
      auto stale = Named(putFile(bytes));
      EXPECT_EQ(stale->loadHeaderAndIndex(true), 12);
      stale.reset();

      // With a fresh digest the damaged fields themselves are read.
      ASSERT_EQ(telvar::writer::ResealDigest(&bytes), "");
      auto tile = Named(putFile(bytes));
      EXPECT_EQ(kLoadCodes.count(tile->loadHeaderAndIndex(true)), 1u);
      exercise(*tile);
    }
  }
}

}  // namespace
}  // namespace telvar_test
