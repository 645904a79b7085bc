// make_fuzz_seeds DIR: writes a small seed corpus for each fuzz target into
// DIR/<target>/, built with the tile writer so that the fuzzers start from
// inputs that reach deep into each decoder. Creates the folders it needs;
// any seed it cannot write makes it say so and exit with status 1.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/writer/download_writer.h"
#include "tools/writer/stored_tile_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;
using telvar::writer::DownloadVariant;
using telvar::writer::DownloadWriter;
using telvar::writer::StoredTileWriter;

// Must match the key of fuzz_pre_process.cc.
constexpr telvar::writer::AesKey kFuzzKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                             0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                             0xcc, 0xdd, 0xee, 0xff};

// Counts the seeds that could not be written; main fails when any was not.
int failed_seeds = 0;

void Save(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok) {
    ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    ++failed_seeds;
  }
}

Bytes Tile(int nb, int aps, bool hepe) {
  StoredTileWriter writer;
  writer.setCopyright(nb == 1 ? "" : "seed");
  writer.header().latitude_deg = 45.0;
  writer.header().longitude_deg = 7.0;
  writer.header().num_bytes_for_distance = static_cast<uint8_t>(nb);
  for (int i = 0; i < aps; ++i) {
    telvar::writer::Mac mac = {0x00,
                               0x11,
                               0x22,
                               0x33,
                               static_cast<unsigned char>(i >> 8),
                               static_cast<unsigned char>(i + 1)};
    if (hepe) {
      writer.addApAtCodes(mac, 10u * i, 20u * i, static_cast<uint8_t>(i % 100),
                          static_cast<uint8_t>(0x10 + i));
    } else {
      writer.addApAtCodes(mac, 10u * i, 20u * i, static_cast<uint8_t>(i % 100));
    }
  }
  Bytes tile;
  writer.write(&tile);
  return tile;
}

void PutLittleEndian(Bytes* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out->push_back((value >> (8 * i)) & 0xff);
}

void PutDouble(Bytes* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutLittleEndian(out, bits, 8);
}

void PutFloat(Bytes* out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutLittleEndian(out, bits, 4);
}

// A usage history file from its tile count on (the harness adds the
// digest): two entries naming the harness's tiles, then one for no tile.
Bytes UsageHistoryBody() {
  Bytes body;
  PutLittleEndian(&body, 3, 4);
  const double origins[3][2] = {{37.5, -122.5}, {45.0, 7.0}, {10.0, 10.0}};
  for (int t = 0; t < 3; ++t) {
    PutLittleEndian(&body, 2, 4);
    PutDouble(&body, origins[t][0]);
    PutDouble(&body, origins[t][1]);
    PutFloat(&body, 0.5f);
    PutFloat(&body, 0.5f);
    for (int r = 0; r < 2; ++r) {
      PutLittleEndian(&body, 2000000000u - 86400u * r, 4);
      for (int c = 0; c < 5; ++c) PutLittleEndian(&body, c + r, 4);
    }
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (const char* target : {"fuzz_tile_header", "fuzz_tile_file",
                             "fuzz_pre_process", "fuzz_usage_history"}) {
    std::error_code error;
    std::filesystem::create_directories(dir + "/" + target, error);
    if (error) {
      std::fprintf(stderr, "cannot create %s/%s: %s\n", dir.c_str(), target,
                   error.message().c_str());
      return 1;
    }
  }

  const Bytes tiles[] = {Tile(1, 0, false), Tile(1, 3, false), Tile(2, 5, true),
                         Tile(4, 9, true)};
  DownloadWriter download(kFuzzKey);
  int n = 0;
  for (const Bytes& tile : tiles) {
    std::string id = std::to_string(n++);
    Save(dir + "/fuzz_tile_file/tile" + id, tile);
    // The header sits behind the four-byte length at offset P + 44.
    size_t p =
        4 + static_cast<size_t>((tile[0] - '0') * 1000 + (tile[1] - '0') * 100 +
                                (tile[2] - '0') * 10 + (tile[3] - '0'));
    size_t length = (size_t{tile[p + 44]} << 24) |
                    (size_t{tile[p + 45]} << 16) | (size_t{tile[p + 46]} << 8) |
                    tile[p + 47];
    Save(dir + "/fuzz_tile_header/header" + id,
         Bytes(tile.begin() + p + 48, tile.begin() + p + 48 + length));
    // Selector byte and expected size (four bytes, big-endian), then the
    // download as it is, or the stored tile from its digest on for the
    // harness to encrypt (and compress).
    const uint32_t expected = static_cast<uint32_t>(tile.size() + 4);
    const Bytes size_bytes = {static_cast<unsigned char>(expected >> 24),
                              static_cast<unsigned char>(expected >> 16),
                              static_cast<unsigned char>(expected >> 8),
                              static_cast<unsigned char>(expected)};
    for (DownloadVariant variant :
         {DownloadVariant::kCompressed, DownloadVariant::kUncompressed}) {
      Bytes bytes;
      if (!download.write(tile, variant, &bytes)) {
        std::fprintf(stderr, "cannot make the download of tile %s\n",
                     id.c_str());
        ++failed_seeds;
        continue;
      }
      unsigned char selector =
          variant == DownloadVariant::kCompressed ? 0x03 : 0x02;
      bytes.insert(bytes.begin(), size_bytes.begin(), size_bytes.end());
      bytes.insert(bytes.begin(), selector);
      Save(dir + "/fuzz_pre_process/download" + id +
               (variant == DownloadVariant::kCompressed ? "z" : "u"),
           bytes);
    }
    Bytes plain(tile.begin() + p + 16, tile.end());
    Bytes encrypted = {0x06};
    encrypted.insert(encrypted.end(), size_bytes.begin(), size_bytes.end());
    encrypted.insert(encrypted.end(), plain.begin(), plain.end());
    Save(dir + "/fuzz_pre_process/plain" + id, encrypted);
    Bytes deflated = {0x0b};
    deflated.insert(deflated.end(), size_bytes.begin(), size_bytes.end());
    deflated.insert(deflated.end(), plain.begin(), plain.end());
    Save(dir + "/fuzz_pre_process/deflate" + id, deflated);
  }
  Save(dir + "/fuzz_usage_history/history", UsageHistoryBody());
  if (failed_seeds != 0) {
    std::fprintf(stderr, "%d seeds not written\n", failed_seeds);
    return 1;
  }
  std::printf("seeds written to %s\n", dir.c_str());
  return 0;
}
