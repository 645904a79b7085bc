// One answer on every target: the bytes the tool and the library write, and
// what a lookup gives, for fixed inputs, against golden values taken once.
// The same values must come out natively, on a 32-bit target, on a
// big-endian one and on any other; a change of a golden value is a change
// of a file format or of the tool's arithmetic.
//
// Inputs are made of whole numbers and decimal text only, so that the
// test's own arithmetic cannot differ between targets either.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <telvar/partial_tile.h>
#include <telvar/tile_file_imp.h>
#include <telvar/tile_usage_recorder.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/cli/cli_tile_check.h"
#include "tests/usage/usage_test_support.h"
#include "tools/positioning/tile_loader.h"
#include "tools/writer/download_writer.h"

namespace {

using telvar_test::Bytes;
using telvar_test::ReadFileBytes;

// Lower-case hex, two digits a byte, hence 40 characters for the 20 bytes of SHA-1. `length` is
// set by EVP_Digest, and the three characters of `pair` hold two digits and the terminating zero.
std::string Sha1Hex(const Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// 24 APs over the four cells of 0.01 degrees from 45.03 N 7.63 E, eight of
// them on cell edges and corners; MAC 00:1D:7E:00:00:kk.
std::string ApListText() {
  std::string text = "mac,lat,lon,mar_m,hepe_m,reliability\n";
  const char* const edges[][2] = {
      {"45.040000", "7.640000"}, {"45.040000", "7.635000"},
      {"45.035000", "7.640000"}, {"45.030000", "7.630000"},
      {"45.049999", "7.649999"}, {"45.040000", "7.649999"},
      {"45.039999", "7.640000"}, {"45.030000", "7.645000"}};
  char row[128];
  // The first eight APs come from `edges`, the rest from multiples modulo 20000. For k = 8 the
  // latitude is 30000 + 63352 % 20000 = 33352 and the longitude 630000 + 48056 % 20000 = 638056,
  // written 45.033352 and 7.638056. The %06d matters: without the leading zero the latitude would
  // read 45.33352.
  for (int k = 0; k < 24; ++k) {
    char lat[16];
    char lon[16];
    if (k < 8) {
      std::snprintf(lat, sizeof(lat), "%s", edges[k][0]);
      std::snprintf(lon, sizeof(lon), "%s", edges[k][1]);
    } else {
      // Spread over the four cells by whole millionths.
      std::snprintf(lat, sizeof(lat), "45.%06d", 30000 + (k * 7919) % 20000);
      std::snprintf(lon, sizeof(lon), "7.%06d", 630000 + (k * 6007) % 20000);
    }
    // The half metre is written as the text ".5", so no floating-point formatting takes part. AP 3
    // gets a MAR of 31.5, a HEPE of 59 and reliability 3; its lookup below answers 31.8 and 98.3,
    // both rounded up by the tile's coding.
    std::snprintf(row, sizeof(row), "00:1D:7E:00:00:%02X,%s,%s,%d.5,%d,%d\n", k,
                  lat, lon, 10 + 7 * k, 20 + 13 * k, k % 16);
    text += row;
  }
  return text;
}

// Gives each golden test an empty directory. The expected values in the tests are the whole
// contract: inputs and constants belong together, so altering a row, a name or a time means new
// digests.
class GoldenOutput : public ::testing::Test {
 protected:
  telvar_test::TempDir dir_;
};

// Each tile `build --grid` writes, by name, and every AP's lookup.
TEST_F(GoldenOutput, GridTilesAndTheirLookups) {
  const std::string text = ApListText();
  ASSERT_TRUE(telvar_test::WriteFileBytes(dir_.file("aps.csv"),
                                          Bytes(text.begin(), text.end())));
  // The creation time is fixed because it is part of the tile's header; with the current time the
  // digests would differ on each run.
  const telvar_test::ToolRun run = telvar_test::RunTool(
      dir_.path(),
      "build --aps aps.csv --grid 0.01,0.01 --out-dir tiles "
      "--created 1700000000000");
  ASSERT_EQ(run.status, 0) << run.err;

  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir_.file("tiles"))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted before the digests and
  // lookups are joined into text.
  std::sort(names.begin(), names.end());
  std::string digests;
  std::string lookups;
  for (const std::string& name : names) {
    const std::string path = dir_.file("tiles/" + name);
    // Name and digest go into one string for all tiles, so a missing, additional or renamed file
    // fails the comparison as surely as changed bytes do.
    digests += name + " " + Sha1Hex(ReadFileBytes(path)) + "\n";
    telvar::positioning::LoadedTile loaded =
        telvar::positioning::LoadTile(path);
    ASSERT_EQ(loaded.result, 0) << name;
    // Each tile is asked for all 24 APs and those it lacks are skipped. An AP stored in two tiles
    // would thus show up as a line too many, and one stored nowhere as a line too few.
    for (int k = 0; k < 24; ++k) {
      const telvar::writer::Mac mac = {
          0x00, 0x1D, 0x7E, 0x00, 0x00, static_cast<unsigned char>(k)};
      const auto ap = telvar_test::LookUp(*loaded.tile, mac);
      if (!ap) continue;
      char line[160];
      // The first 18 characters of the name are the corner, such as +45.0300_+007.6300, without
      // the extension. Seven decimals of a degree are about a centimetre, fine enough to show a
      // change in the decoding arithmetic.
      std::snprintf(line, sizeof(line), "%02X %s %.7f %.7f %.1f %.1f %u\n", k,
                    name.substr(0, 18).c_str(), ap->lat_deg, ap->lon_deg,
                    static_cast<double>(ap->mar_m),
                    static_cast<double>(ap->hepe_m), ap->reliability);
      lookups += line;
    }
  }
  EXPECT_EQ(
      digests,
      "+45.0300_+007.6300.tile e193dca9243a24e91bf2e3e37247f942e054f8e9\n"
      "+45.0300_+007.6400.tile 190ded934c6241fa5353db2bd68afc67e95a57dd\n"
      "+45.0400_+007.6300.tile f4224c7ed3760351dea6c345d4ed9f2fa2f8229c\n"
      "+45.0400_+007.6400.tile 843fa5b1f050970f09aef31dcfd9268e3c5cda71\n");
  // AP, tile, latitude, longitude, MAR, HEPE, reliability.
  EXPECT_EQ(lookups,
            "03 +45.0300_+007.6300 45.0300000 7.6300000 31.8 98.3 3\n"
            "08 +45.0300_+007.6300 45.0333563 7.6380594 71.4 164.5 8\n"
            "0B +45.0300_+007.6300 45.0371086 7.6360732 88.5 164.5 11\n"
            "12 +45.0300_+007.6300 45.0325375 7.6381231 148.6 271.0 2\n"
            "15 +45.0300_+007.6300 45.0362988 7.6361496 164.5 442.6 5\n"
            "02 +45.0300_+007.6400 45.0350030 7.6400000 24.5 57.3 2\n"
            "06 +45.0300_+007.6400 45.0399971 7.6400000 57.3 98.3 6\n"
            "07 +45.0300_+007.6400 45.0300000 7.6450037 64.0 164.5 7\n"
            "0D +45.0300_+007.6400 45.0329514 7.6480849 109.2 271.0 13\n"
            "10 +45.0300_+007.6400 45.0367037 7.6461114 134.2 271.0 0\n"
            "17 +45.0300_+007.6400 45.0321326 7.6481613 181.9 442.6 7\n"
            "01 +45.0400_+007.6300 45.0400000 7.6350046 18.5 57.3 1\n"
            "0A +45.0400_+007.6300 45.0491872 7.6300637 88.5 164.5 10\n"
            "0E +45.0400_+007.6300 45.0408638 7.6341005 109.2 271.0 14\n"
            "11 +45.0400_+007.6300 45.0446251 7.6321139 134.2 271.0 1\n"
            "14 +45.0400_+007.6300 45.0483774 7.6301401 164.5 442.6 4\n"
            "00 +45.0400_+007.6400 45.0400000 7.6400000 11.4 31.8 0\n"
            "04 +45.0400_+007.6400 45.0499971 7.6499965 40.5 98.3 4\n"
            "05 +45.0400_+007.6400 45.0400000 7.6499965 45.6 98.3 5\n"
            "09 +45.0400_+007.6400 45.0412688 7.6440623 79.5 164.5 9\n"
            "0C +45.0400_+007.6400 45.0450300 7.6420884 98.3 271.0 12\n"
            "0F +45.0400_+007.6400 45.0487823 7.6401019 121.1 271.0 15\n"
            "13 +45.0400_+007.6400 45.0404589 7.6441387 148.6 271.0 3\n"
            "16 +45.0400_+007.6400 45.0442202 7.6421521 181.9 442.6 6\n");
}

// preProcess of a download made with a fixed key and IV.
TEST_F(GoldenOutput, PreProcessOutput) {
  // Takes one small tile through three stages: the stored file, the download made from it, and the
  // output of preProcess for that download.
  telvar::writer::StoredTileWriter writer;
  writer.setCopyright("(c) golden");
  writer.header().latitude_deg = 45.04;
  writer.header().longitude_deg = 7.64;
  writer.header().time_of_file_creation_msec = 1700000000000;
  for (int k = 0; k < 6; ++k) {
    // Positions are given directly as integer codes, so no conversion from degrees enters the
    // digest. The last AP, k = 5, has 55, 85 and 15.
    writer.addApAtCodes(
        {0x00, 0x1D, 0x7E, 0x01, 0x00, static_cast<unsigned char>(k)},
        static_cast<uint32_t>(11 * k), static_cast<uint32_t>(17 * k),
        static_cast<uint8_t>(3 * k), 0x21);
  }
  Bytes stored;
  ASSERT_EQ(writer.write(&stored), "");
  telvar::writer::AesKey key;
  telvar::writer::Iv iv;
  // Whole-number patterns that give each position its own byte, so a swapped byte order would
  // show. The key wraps at 256: for i = 15 the sum is 258, stored as 2. The IV runs from 255 down
  // to 180.
  for (int i = 0; i < 16; ++i) {
    key[i] = static_cast<unsigned char>(i * 17 + 3);
    iv[i] = static_cast<unsigned char>(255 - i * 5);
  }
  telvar::writer::DownloadWriter downloads(key);
  // The IV has to be set before write, as it goes into the encryption; another IV would give other
  // download bytes for the same tile and key.
  downloads.setIv(iv);
  Bytes download;
  ASSERT_TRUE(downloads.write(
      stored, telvar::writer::DownloadVariant::kCompressed, &download));
  telvar::TileFileImp tile;
  void* out = nullptr;
  unsigned int out_size = 0;
  // Uses the same key as the writer and the size of the stored tile, not of the download, as the
  // size to expect. Both sizes are passed, and mixing them up would not be noticed by the
  // compiler.
  ASSERT_EQ(
      tile.preProcess(true, key.data(), true, true,
                      static_cast<unsigned>(stored.size()), download.data(),
                      static_cast<unsigned>(download.size()), &out, &out_size),
      0);
  const auto* bytes = static_cast<const unsigned char*>(out);
  // Digests of all three stages, in the order of the data. The first that differs tells where a
  // change lies: in the tile layout, in the making of the download, or in preProcess.
  EXPECT_EQ(Sha1Hex(stored), "d64c3a53cbbcc613f924cf6e9f84cc42e9126eef");
  EXPECT_EQ(Sha1Hex(download), "3aefd1873040975cddb9e63e0057cb89b9c3ce56");
  EXPECT_EQ(Sha1Hex(Bytes(bytes, bytes + out_size)),
            "8cc45092ec8c49a96be38bfc6d25fb4f784a08ad");
}

// A usage history save of two tiles, one with three records.
TEST_F(GoldenOutput, UsageHistorySave) {
  telvar_test::ScopedController controller;
  // The records below carry fixed times in November 2023. With the largest possible age they do
  // not drop out of the history as the clock moves on.
  controller->usageRecordMaxAgeSec = INT32_MAX;
  telvar_test::TileList tiles;
  // Three records an hour (3600 s) apart, newest first. They carry different counters, so a
  // swapped field or a reversed order changes the digest.
  telvar_test::SetHistory(tiles.Add(45.04, 7.64, 0.01, 0.01),
                          {telvar_test::Record(1700007200, 0, 0, 2, 0, 1),
                           telvar_test::Record(1700003600, 0, 3, 0, 1, 0),
                           telvar_test::Record(1700000000, 1, 0, 0, 0, 0)});
  // A tile without records, in the southern hemisphere and with unequal steps, so that a lost sign
  // or exchanged height and width shows in the bytes.
  tiles.Add(-33.5, 151.25, 0.5, 0.25);
  std::unique_ptr<telvar::TileUsageRecorder> recorder(
      telvar::TileUsageRecorder::createInstance());
  // The recorder has to know the tile list before it saves, since the history it writes is that of
  // the tiles in the list.
  recorder->associateWithTileList(tiles.list());
  const std::string path = dir_.file("usage_history.dat");
  ASSERT_EQ(recorder->saveToFileIfDirty(path.c_str()), 0);
  // Also shows that a file was written at all, which the return value of 0 alone would not.
  EXPECT_EQ(Sha1Hex(ReadFileBytes(path)),
            "c2a19ee1abaea6ae40fec8e376b5fcea2f079752");
}

// A trace file of three appended records.
TEST_F(GoldenOutput, TraceFile) {
  const std::string path = dir_.file("trace.dat");
  PartialTileSetFilePath(path.c_str());
  // The values cover both signs, a latitude close to 0 and a longitude close to 180. The times in
  // milliseconds do not fit in 32 bits, so a target with a narrower type or another byte order
  // would write different bytes.
  t_partial_tile_info_struct records[] = {
      {45.04f, 7.64f, 1700000000000ull, 24, 0},
      {-33.93f, -18.43f, 1700003600123ull, 720, 0},
      {0.01f, 179.99f, 4102444800000ull, 1, 0}};
  for (t_partial_tile_info_struct& record : records) {
    PartialTileFileAppend(&record);
  }
  // The path is set through a free function and outlasts this test, so it is reset before the
  // temporary directory goes away.
  PartialTileSetFilePath(nullptr);
  EXPECT_EQ(Sha1Hex(ReadFileBytes(path)),
            "4549b84e2bf9980f6ab31ee107a9917cc972c36c");
}

}  // namespace
