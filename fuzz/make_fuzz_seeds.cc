// make_fuzz_seeds DIR: writes a small seed corpus for each fuzz target into
// DIR/<target>/, built with the tile writer so that the fuzzers start from
// inputs that reach deep into each decoder. Creates the folders it needs;
// any seed it cannot write makes it say so and exit with status 1.

#include <sys/stat.h>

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

// ---- seeds of the trace file and header round-trip targets ----

// A trace record image: origin, creation time, maximum age.
Bytes TraceRecord(float lat, float lon, uint64_t file_msec, int32_t age) {
  Bytes image;
  PutFloat(&image, lat);
  PutFloat(&image, lon);
  PutLittleEndian(&image, file_msec, 8);
  PutLittleEndian(&image, static_cast<uint32_t>(age), 4);
  PutLittleEndian(&image, 0, 4);
  return image;
}

// A fuzz_trace_file input: operation count, current second, operations
// (code byte and record image each), then the initial file.
Bytes TraceInput(uint64_t now, const std::vector<Bytes>& operations,
                 const Bytes& file) {
  Bytes input = {static_cast<unsigned char>(operations.size())};
  PutLittleEndian(&input, now, 8);
  for (const Bytes& op : operations)
    input.insert(input.end(), op.begin(), op.end());
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

Bytes TraceOperation(unsigned char code, const Bytes& image) {
  Bytes op = {code};
  op.insert(op.end(), image.begin(), image.end());
  return op;
}

void WriteTraceSeeds(const std::string& dir) {
  mkdir((dir + "/fuzz_trace_file").c_str(), 0755);
  const uint64_t now = 1700000000;
  const Bytes live = TraceRecord(45.0f, 7.0f, 1699990000000, 720);
  const Bytes aged = TraceRecord(46.0f, 8.0f, 1600000000000, 1);
  const Bytes no_age = TraceRecord(45.0f, 7.0f, 1699990000000, 0);
  Bytes file;
  for (const Bytes* r : {&live, &aged, &no_age}) {
    file.insert(file.end(), r->begin(), r->end());
  }
  // Codes: 0 print, 1 point query, 2 delete, 3 purge, 4 append, 5 remove
  // the file; +8 takes the position near a record of the file.
  Bytes near_first = TraceRecord(0, 0, 0, 0);
  near_first[8] = 0;   // record 0
  near_first[9] = 10;  // offsets inside the square
  near_first[10] = 10;
  const std::vector<Bytes> queries = {
      TraceOperation(1, live), TraceOperation(9, near_first),
      TraceOperation(1, aged), TraceOperation(0, live)};
  const std::vector<Bytes> rewrites = {
      TraceOperation(3, live), TraceOperation(4, aged), TraceOperation(2, live),
      TraceOperation(4, live), TraceOperation(9, near_first)};
  const std::vector<Bytes> missing = {
      TraceOperation(5, live),      TraceOperation(0, live),
      TraceOperation(1, live),      TraceOperation(3, live),
      TraceOperation(2, live),      TraceOperation(4, live),
      TraceOperation(9, near_first)};
  Bytes torn = file;
  torn.resize(50);
  Save(dir + "/fuzz_trace_file/queries", TraceInput(now, queries, file));
  Save(dir + "/fuzz_trace_file/rewrites", TraceInput(now, rewrites, file));
  Save(dir + "/fuzz_trace_file/torn", TraceInput(now, rewrites, torn));
  Save(dir + "/fuzz_trace_file/empty", TraceInput(now, rewrites, Bytes()));
  Save(dir + "/fuzz_trace_file/missing", TraceInput(now, missing, file));
}

Bytes Load(const std::string& path) {
  Bytes bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF)
    bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return bytes;
}

// The seeds of the tile header target (written before), and the example
// header with an extension addition of two octets behind its fields.
void WriteRoundTripSeeds(const std::string& dir, int headers) {
  mkdir((dir + "/fuzz_header_round_trip").c_str(), 0755);
  for (int n = 0; n < headers; ++n) {
    const std::string name = "/header" + std::to_string(n);
    Save(dir + "/fuzz_header_round_trip" + name,
         Load(dir + "/fuzz_tile_header" + name));
  }
  const Bytes extended = {
      0xF8, 0x00, 0x01, 0x03, 0x80, 0xFF, 0x4B, 0x03, 0xC0, 0xFF, 0xF5, 0x03,
      0x80, 0xFF, 0x01, 0x03, 0x80, 0xFF, 0x01, 0xE0, 0x80, 0x00, 0x01, 0x45,
      0xF6, 0x80, 0xB0, 0x00, 0x00, 0x06, 0x02, 0xCF, 0x00, 0x00, 0x03, 0x40,
      0x01, 0x2C, 0x40, 0x01, 0x3E, 0x00, 0x01, 0x40, 0x40, 0x02, 0xAB, 0xCD};
  Save(dir + "/fuzz_header_round_trip/extended", extended);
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
  WriteTraceSeeds(dir);
  WriteRoundTripSeeds(dir, n);
  if (failed_seeds != 0) {
    std::fprintf(stderr, "%d seeds not written\n", failed_seeds);
    return 1;
  }
  std::printf("seeds written to %s\n", dir.c_str());
  return 0;
}
