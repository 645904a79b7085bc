// From download to lookup: a stored tile, wrapped into its downloaded form
// (by the download writer or by the openssl command line), pre-processed,
// stored and loaded, is the tile it was.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file_imp.h>

#include "gtest/gtest.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_key.h"
#include "tools/writer/download_writer.h"
#include "tools/writer/stored_tile_writer.h"

namespace {

using telvar::TileFileImp;
using telvar::writer::AesKey;
using telvar::writer::DownloadVariant;
using telvar::writer::DownloadWriter;
using telvar::writer::Mac;
using telvar::writer::StoredTileLayout;
using telvar::writer::StoredTileWriter;
using telvar_test::Bytes;
using telvar_test::Hex;
using telvar_test::TempDir;

const AesKey& kKey = telvar_test::kTestKey;

// A tile of `ap_count` APs with HEPE/reliability codes: enough of them make
// a body of many decryption pieces.
StoredTileWriter TileWriter(unsigned ap_count) {
  StoredTileWriter writer;
  writer.setCopyright("(c) tile producer");
  writer.header().latitude_deg = 47.25;
  writer.header().longitude_deg = 8.5;
  writer.header().time_of_file_creation_msec = 1700000000000;
  writer.header().max_age_hour = 48;
  writer.header().num_bytes_for_distance = 2;
  writer.header().distance_unit_in_meters = 3;
  for (unsigned i = 0; i < ap_count; ++i) {
    // Octets 2 and 3, counted from 0, hold i as high and low byte, so the addresses are distinct
    // and ascending for up to 65536 APs; i = 2999 gives 02:1a:0b:b7:5c:73.
    const Mac mac = {0x02,
                     0x1a,
                     static_cast<unsigned char>(i >> 8),
                     static_cast<unsigned char>(i),
                     0x5c,
                     static_cast<unsigned char>(i * 37)};
    // The modulus keeps the first two codes below 60000, which two bytes can hold: i = 2999 gives
    // 290903 % 60000 = 50903 and 158947 % 60000 = 38947. The third code stays in 0 to 127 and the
    // last wraps at 256, so i = 24 gives 264 - 256 = 8.
    writer.addApAtCodes(mac, (i * 97) % 60000, (i * 53) % 60000,
                        static_cast<uint8_t>(i % 0x80),
                        static_cast<uint8_t>(i * 11));
  }
  return writer;
}

// A tile object with the result of loading it. The -1 stands until a load has run, so it cannot
// pass for the 0 of success.
struct LoadedTile {
  std::unique_ptr<TileFileImp> tile;
  int loadResult = -1;
};

// Stores the bytes under the given name and loads them with loadHeaderAndIndex(true). The checks
// are EXPECTs because ASSERT cannot be used in a function that returns a value, so callers must
// assert that loadResult is 0 before they rely on the tile. Different names give two tiles that
// are compared a file each.
LoadedTile Load(const TempDir& dir, const std::string& name,
                const Bytes& bytes) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(telvar_test::WriteFileBytes(path, bytes));
  LoadedTile loaded;
  loaded.tile = std::make_unique<TileFileImp>();
  EXPECT_EQ(0, loaded.tile->setFileNameDup(path.c_str()));
  loaded.loadResult = loaded.tile->loadHeaderAndIndex(true);
  return loaded;
}

// Both tiles hold the same header copy and answer every lookup of `aps`
// (and of one MAC that is in neither) alike.
void ExpectSameTile(TileFileImp& want, TileFileImp& got,
                    const std::vector<telvar::writer::StoredAp>& aps) {
  EXPECT_EQ(want.latitude_deg, got.latitude_deg);
  EXPECT_EQ(want.longitude_deg, got.longitude_deg);
  EXPECT_EQ(want.time_of_file_creation_msec, got.time_of_file_creation_msec);
  EXPECT_EQ(want.max_age_hour, got.max_age_hour);
  EXPECT_EQ(want.num_access_points, got.num_access_points);
  EXPECT_EQ(want.offset_MAC_section, got.offset_MAC_section);
  EXPECT_EQ(want.offset_AP_section, got.offset_AP_section);
  EXPECT_EQ(want.size_per_AP_record, got.size_per_AP_record);
  ASSERT_EQ(aps.size(), got.num_access_points);

  std::vector<Mac> macs;
  for (const auto& ap : aps) macs.push_back(ap.mac);
  // TileWriter starts each address with 02, so this one is absent from both tiles.
  macs.push_back({0x0e, 0xee, 0xee, 0xee, 0xee, 0xee});
  for (const Mac& bytes : macs) {
    telvar::MacAddress mac;
    ASSERT_EQ(0, mac.setMac(bytes.data()));
    // The outputs start out different for the two tiles, so lookups that left the found flag or
    // the index unset in both would show as a mismatch.
    bool want_found = false;
    bool got_found = true;
    telvar::Point2DER want_position;
    telvar::Point2DER got_position;
    unsigned want_index = 0;
    unsigned got_index = 1;
    const int want_result =
        want.lookup(want_found, mac, want_position, &want_index, 0);
    ASSERT_EQ(want_result,
              got.lookup(got_found, mac, got_position, &got_index, 0));
    ASSERT_EQ(want_found, got_found) << telvar::writer::MacText(bytes);
    // Without a find there is no position to compare, and the index variables would still hold
    // their unequal starting values if the lookup did not write them.
    if (want_result != 0 || !want_found) continue;
    EXPECT_EQ(want_index, got_index);
    EXPECT_EQ(want_position.lat, got_position.lat);
    EXPECT_EQ(want_position.lon, got_position.lon);
    EXPECT_EQ(want_position.error, got_position.error);
    EXPECT_EQ(want_position.mar, got_position.mar);
    EXPECT_EQ(want_position.reliability, got_position.reliability);
  }
}

class DownloadRoundTrip : public ::testing::Test {
 protected:
  // preProcess of `download` into stored bytes; fails the test on failure.
  static Bytes PreProcess(const Bytes& download, bool compressed,
                          unsigned expected_size) {
    TileFileImp tile;
    void* out = nullptr;
    unsigned out_size = 0;
    EXPECT_EQ(0, tile.preProcess(true, kKey.data(), compressed, true,
                                 expected_size, download.data(),
                                 static_cast<unsigned>(download.size()), &out,
                                 &out_size));
    // EXPECT does not stop this function, so a call that delivered no buffer ends here with an
    // empty result instead of a copy from a null pointer. Otherwise the bytes are copied, so the
    // result does not depend on the local tile.
    if (out == nullptr) return Bytes();
    const unsigned char* bytes = static_cast<const unsigned char*>(out);
    return Bytes(bytes, bytes + out_size);
  }

  TempDir dir_;
  telvar_test::LogCapture log_;  // lookups log each find
};

TEST_F(DownloadRoundTrip, WriterDownloadsLoadAsTheStoredTileInBothVariants) {
  for (unsigned ap_count : {0u, 12u, 3000u}) {
    StoredTileWriter writer = TileWriter(ap_count);
    Bytes stored;
    StoredTileLayout layout;
    ASSERT_EQ("", writer.write(&stored, &layout)) << ap_count;
    LoadedTile original = Load(dir_, "original", stored);
    ASSERT_EQ(0, original.loadResult);

    for (DownloadVariant variant :
         {DownloadVariant::kCompressed, DownloadVariant::kUncompressed}) {
      const bool compressed = variant == DownloadVariant::kCompressed;
      SCOPED_TRACE(testing::Message()
                   << ap_count << " APs, compressed " << compressed);
      DownloadWriter download_writer(kKey);
      Bytes download;
      ASSERT_TRUE(download_writer.write(stored, variant, &download));
      // Only the large tile has to shrink: for 0 or 12 APs the zlib framing and the cipher padding
      // may outweigh what compression saves.
      if (compressed && ap_count > 100) {
        EXPECT_LT(download.size(), stored.size());
      }
      const Bytes result = PreProcess(download, compressed,
                                      static_cast<unsigned>(stored.size()));
      // Byte for byte the stored tile, but for the IV block, which the
      // download carried.
      Bytes expected = stored;
      // The writer that made the download supplies the IV, so it is the one preProcess has to
      // leave in the block. The load below must still succeed although this block may differ from
      // the stored tile's, so the digest cannot cover it.
      std::copy(download_writer.iv().begin(), download_writer.iv().end(),
                expected.begin() + layout.ivOffset);
      ASSERT_EQ(expected, result);

      LoadedTile loaded = Load(dir_, "pre_processed", result);
      ASSERT_EQ(0, loaded.loadResult);
      ExpectSameTile(*original.tile, *loaded.tile, layout.aps);
    }
  }
}

// Repeats the round trip with the encryption done by a separate program, so a mistake made alike
// by DownloadWriter and preProcess would not cancel out here. The result is judged by loading and
// lookups, not byte by byte.
TEST_F(DownloadRoundTrip, OpensslCommandDownloadLoadsAndAnswersLookups) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no openssl command installed";
  }
  StoredTileWriter writer = TileWriter(500);
  Bytes stored;
  StoredTileLayout layout;
  ASSERT_EQ("", writer.write(&stored, &layout));
  LoadedTile original = Load(dir_, "original", stored);
  ASSERT_EQ(0, original.loadResult);

  // Plaintext: the stored digest, then the zlib stream of the body.
  Bytes plaintext(stored.begin() + layout.digestOffset,
                  stored.begin() + layout.bodyOffset);
  Bytes stream;
  ASSERT_TRUE(telvar::writer::ZlibCompress(
      Bytes(stored.begin() + layout.bodyOffset, stored.end()), &stream));
  plaintext.insert(plaintext.end(), stream.begin(), stream.end());
  const std::string plain_path = dir_.file("plain");
  const std::string cipher_path = dir_.file("cipher");
  ASSERT_TRUE(telvar_test::WriteFileBytes(plain_path, plaintext));
  const unsigned char iv[16] = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87,
                                0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};
  // -K and -iv take raw hex values, so no password derivation takes place and no salt header
  // precedes the ciphertext; openssl pads the last block by default. The quotes keep paths with
  // spaces in one piece.
  const std::string command = "openssl enc -aes-128-cbc -K " +
                              Hex(kKey.data(), kKey.size()) + " -iv " +
                              Hex(iv, sizeof(iv)) + " -in '" + plain_path +
                              "' -out '" + cipher_path + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << command;

  // The download is the stored tile up to its IV in clear, then the IV, then the ciphertext. The
  // IV has to be the one given to openssl, or the first decrypted block, which begins the digest,
  // comes out wrong.
  Bytes download(stored.begin(), stored.begin() + layout.ivOffset);
  download.insert(download.end(), iv, iv + sizeof(iv));
  const Bytes ciphertext = telvar_test::ReadFileBytes(cipher_path);
  ASSERT_FALSE(ciphertext.empty());
  download.insert(download.end(), ciphertext.begin(), ciphertext.end());

  const Bytes result =
      PreProcess(download, true, static_cast<unsigned>(stored.size()));
  LoadedTile loaded = Load(dir_, "pre_processed", result);
  ASSERT_EQ(0, loaded.loadResult);
  ExpectSameTile(*original.tile, *loaded.tile, layout.aps);
}

}  // namespace
