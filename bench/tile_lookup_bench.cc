// Costs of the tile file object's hot paths on a tile of 10 000 APs:
//
// - the presence lookup (binary search of the in-memory MAC index);
// - the AP record decoding (LoadNedApInfo), and its read alone: one pread
//   on the stream's descriptor, against a seek and single-byte reads through
//   the stdio stream, done here for comparison;
// - the digest of the tile body, read in the object's large chunks
//   (calculateDigestEvp) against 32-byte reads, done here for comparison.
//
//   tile_lookup_bench --benchmark_counters_tabular=true

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "host/log.h"
#include "telvar/tile_file_imp.h"
#include "tile/stored_tile_format.h"
#include "tools/writer/stored_tile_writer.h"

namespace {

using telvar::writer::Mac;
using telvar::writer::StoredTileWriter;

constexpr unsigned kApCount = 10000;

void DropLogLine(ostrel::LogLevel, const char*, const char*, void*) {}

Mac MacOf(unsigned i) {
  return Mac{0x02,
             0x10,
             static_cast<unsigned char>(i >> 16),
             static_cast<unsigned char>(i >> 8),
             static_cast<unsigned char>(i),
             static_cast<unsigned char>(i * 37)};
}

// A loaded tile of kApCount APs in a scratch file, removed at the end.
class BenchTile {
 public:
  BenchTile() {
    ostrel::SetLogSink(&DropLogLine, nullptr);
    char pattern[] = "/tmp/tile_lookup_bench_XXXXXX";
    int descriptor = mkstemp(pattern);
    path_ = pattern;
    StoredTileWriter writer;
    writer.header().latitude_deg = 45.0;
    writer.header().longitude_deg = 7.0;
    writer.header().num_bytes_for_distance = 2;
    for (unsigned i = 0; i < kApCount; ++i) {
      writer.addApAtCodes(MacOf(i), i % 4000, (i * 7) % 4000, i % 100,
                          static_cast<uint8_t>(i));
    }
    std::vector<unsigned char> bytes;
    if (descriptor < 0 || !writer.write(&bytes).empty() ||
        write(descriptor, bytes.data(), bytes.size()) !=
            static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    close(descriptor);
    tile_.setFileNameDup(path_.c_str());
    if (tile_.loadHeaderAndIndex(true) != 0) std::abort();
    for (unsigned i = 0; i < kApCount; ++i) {
      macs_.emplace_back();
      Mac mac = MacOf(i);
      macs_.back().setMac(mac.data());
    }
  }
  ~BenchTile() {
    unlink(path_.c_str());
    ostrel::SetLogSink(nullptr, nullptr);
  }

  telvar::TileFileImp& tile() { return tile_; }
  const telvar::MacAddress& mac(unsigned i) const {
    return macs_[(i * 7919) % kApCount];
  }

 private:
  std::string path_;
  telvar::TileFileImp tile_;
  std::vector<telvar::MacAddress> macs_;
};

void BM_PresenceLookup(benchmark::State& state) {
  BenchTile bench;
  unsigned i = 0;
  for (auto _ : state) {
    bool found = false;
    bench.tile().lookup(found, bench.mac(i++));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PresenceLookup);

// The whole record decoding, logging included (into a sink that drops it).
void BM_LoadNedApInfo(benchmark::State& state) {
  BenchTile bench;
  unsigned i = 0;
  for (auto _ : state) {
    unsigned north, east, reliability;
    float mar, hepe;
    int result = bench.tile().LoadNedApInfo((i++ * 7919) % kApCount, north,
                                            east, mar, hepe, reliability);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(north);
  }
}
BENCHMARK(BM_LoadNedApInfo);

// The record bytes alone, with one pread on the stream's descriptor as
// LoadNedApInfo reads them.
void BM_RecordReadPread(benchmark::State& state) {
  BenchTile bench;
  telvar::TileFileImp& tile = bench.tile();
  const int descriptor = fileno(tile.fileHandle);
  unsigned char record[telvar::stored_tile::kMaxApRecordReadLength];
  const size_t length = 2 * tile.num_bytes_for_distance + 2;
  unsigned i = 0;
  for (auto _ : state) {
    unsigned index = (i++ * 7919) % kApCount;
    off_t offset = static_cast<off_t>(tile.offset_AP_section) +
                   static_cast<off_t>(index) * tile.size_per_AP_record;
    benchmark::DoNotOptimize(pread(descriptor, record, length, offset));
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_RecordReadPread);

// The same record bytes through fseek and fgetc on the object's stream.
void BM_RecordReadSeekAndGetc(benchmark::State& state) {
  BenchTile bench;
  telvar::TileFileImp& tile = bench.tile();
  unsigned i = 0;
  for (auto _ : state) {
    unsigned index = (i++ * 7919) % kApCount;
    long offset = static_cast<long>(tile.offset_AP_section) +
                  static_cast<long>(index) * tile.size_per_AP_record;
    std::fseek(tile.fileHandle, offset, SEEK_SET);
    unsigned value = 0;
    for (int b = 0; b < 2 * tile.num_bytes_for_distance + 2; ++b) {
      value = value * 31 + static_cast<unsigned>(std::fgetc(tile.fileHandle));
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_RecordReadSeekAndGetc);

void BM_PositionLookup(benchmark::State& state) {
  BenchTile bench;
  unsigned i = 0;
  for (auto _ : state) {
    bool found = false;
    telvar::Point2DER position;
    bench.tile().lookup(found, bench.mac(i++), position, nullptr, 0);
    benchmark::DoNotOptimize(position);
  }
}
BENCHMARK(BM_PositionLookup);

void BM_DigestLargeChunks(benchmark::State& state) {
  BenchTile bench;
  unsigned char digest[20];
  for (auto _ : state) {
    bench.tile().calculateDigestEvp(digest);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_DigestLargeChunks);

// The tile body in reads of 32 bytes through the same stream.
void BM_Digest32ByteReads(benchmark::State& state) {
  BenchTile bench;
  telvar::TileFileImp& tile = bench.tile();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[20];
  unsigned char chunk[32];
  for (auto _ : state) {
    std::fseek(tile.fileHandle,
               tile.copyrightPrefixEnd +
                   static_cast<long>(telvar::stored_tile::kBodyOffset),
               SEEK_SET);
    EVP_DigestInit(context, EVP_sha1());
    size_t got;
    do {
      got = std::fread(chunk, 1, sizeof(chunk), tile.fileHandle);
      if (got > 0) EVP_DigestUpdate(context, chunk, got);
    } while (got == sizeof(chunk));
    EVP_DigestFinal(context, digest, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
}
BENCHMARK(BM_Digest32ByteReads);

}  // namespace
