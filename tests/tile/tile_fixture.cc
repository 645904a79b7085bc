/*
 * Builds the tiles and tile objects that the tile tests start from. A test fills a writer, often
 * the one from SmallTileWriter; putTile turns it into bytes and stores them in the scratch
 * directory, and Named or Loaded opens the resulting path. The helpers return values, which rules
 * out gtest's ASSERT macros, so a failure is recorded with EXPECT and the helper still returns its
 * result.
 */
#include "tests/tile/tile_fixture.h"

namespace telvar_test {

Mac MakeMac(unsigned char b0, unsigned char b1, unsigned char b2,
            unsigned char b3, unsigned char b4, unsigned char b5) {
  return Mac{b0, b1, b2, b3, b4, b5};
}

telvar::MacAddress ToMacAddress(const Mac& mac) {
  telvar::MacAddress address;
  EXPECT_EQ(address.setMac(mac.data()), 0);
  return address;
}

StoredTileWriter SmallTileWriter() {
  StoredTileWriter writer;
  writer.setCopyright("(c) test");
  writer.header().latitude_deg = 45.0;
  writer.header().longitude_deg = 7.0;
  writer.header().time_of_file_creation_msec = 1700000000000;
  writer.header().max_age_hour = 24;
  writer.header().num_bytes_for_distance = 1;
  writer.header().distance_unit_in_meters = 5;
  // The last MAC bytes are added as 3, 1, 2, so the order of adding differs from the sorted order
  // in the file.
  writer.addApAtCodes(MakeMac(0x00, 0x11, 0x22, 0x33, 0x44, 0x03), 10, 20, 5,
                      0x31);
  writer.addApAtCodes(MakeMac(0x00, 0x11, 0x22, 0x33, 0x44, 0x01), 30, 40, 6,
                      0x52);
  writer.addApAtCodes(MakeMac(0x00, 0x11, 0x22, 0x33, 0x44, 0x02), 50, 60, 7,
                      0x13);
  return writer;
}

Bytes WriteOrFail(const StoredTileWriter& writer, StoredTileLayout* layout) {
  Bytes bytes;
  std::string error = writer.write(&bytes, layout);
  // The writer reports success as an empty string; comparing with it prints the reason for a
  // refusal in the test output.
  EXPECT_EQ(error, "");
  return bytes;
}

std::string TileTest::putFile(const Bytes& bytes, const std::string& name) {
  std::string path = dir_.file(name);
  EXPECT_TRUE(WriteFileBytes(path, bytes));
  return path;
}

std::string TileTest::putTile(const StoredTileWriter& writer,
                              StoredTileLayout* layout,
                              const std::string& name) {
  return putFile(WriteOrFail(writer, layout), name);
}

std::unique_ptr<telvar::TileFileImp> TileTest::Named(const std::string& path) {
  auto tile = std::make_unique<telvar::TileFileImp>();
  EXPECT_EQ(tile->setFileNameDup(path.c_str()), 0);
  return tile;
}

std::unique_ptr<telvar::TileFileImp> TileTest::Loaded(const std::string& path,
                                                      bool verifyDigest) {
  auto tile = Named(path);
  EXPECT_EQ(tile->loadHeaderAndIndex(verifyDigest), 0);
  return tile;
}

}  // namespace telvar_test
