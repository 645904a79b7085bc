// Shared helpers of the tile file tests: tiles written at test time with
// the stored tile writer into a scratch directory, and objects that open
// them.

#ifndef TESTS_TILE_TILE_FIXTURE_H_
#define TESTS_TILE_TILE_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <telvar/tile_file_imp.h>

#include "tests/support/temp_dir.h"
#include "tools/writer/stored_tile_writer.h"

namespace telvar_test {

using telvar::writer::Mac;
using telvar::writer::StoredTileLayout;
using telvar::writer::StoredTileWriter;

// A MAC whose bytes 0 to 5 are `b0` ... `b5`.
Mac MakeMac(unsigned char b0, unsigned char b1, unsigned char b2,
            unsigned char b3, unsigned char b4, unsigned char b5);
telvar::MacAddress ToMacAddress(const Mac& mac);

// A writer for a small valid tile: origin 45 N 7 E, three APs at codes with
// HEPE/reliability codes, nb 1, unit 5, created at 1 700 000 000 000 ms with
// a maximum age of 24 hours.
StoredTileWriter SmallTileWriter();

// The whole tile of `writer`; fails the calling test when it is refused.
Bytes WriteOrFail(const StoredTileWriter& writer,
                  StoredTileLayout* layout = nullptr);

class TileTest : public ::testing::Test {
 protected:
  // Writes `bytes` to `name` in the scratch directory; returns the path.
  std::string putFile(const Bytes& bytes, const std::string& name = "tile");
  // Writes `writer`'s tile; returns the path.
  std::string putTile(const StoredTileWriter& writer,
                      StoredTileLayout* layout = nullptr,
                      const std::string& name = "tile");
  // A new object named `path`.
  static std::unique_ptr<telvar::TileFileImp> Named(const std::string& path);
  // A new object named `path`, loaded; fails the test when loading fails.
  static std::unique_ptr<telvar::TileFileImp> Loaded(const std::string& path,
                                                     bool verifyDigest = true);

  TempDir dir_;
};

}  // namespace telvar_test

#endif  // TESTS_TILE_TILE_FIXTURE_H_
