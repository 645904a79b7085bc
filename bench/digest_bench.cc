// Loading a tile with and without the SHA-1 check of its body, and the
// SHA-1 of the body itself read through a stdio stream in pieces of
// different sizes: 32-byte reads against the large reads the library uses.
// The files are freshly written, so they are read from the page cache.
//
//   digest_bench --benchmark_min_time=0.2

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <telvar/tile_file.h>

#include "bench/scratch_tile.h"
#include "benchmark/benchmark.h"

namespace {

using telvar_bench::ScratchTile;

constexpr int64_t kMiB = 1 << 20;
// MAC entry plus AP record of the scratch tiles.
constexpr int64_t kBytesPerAp = 6 + 6;
constexpr size_t kDigestLength = 20;

// The scratch tile of about `bytes` bytes.
const ScratchTile* TileOfSize(benchmark::State& state, int64_t bytes) {
  std::string error;
  const ScratchTile* tile =
      ScratchTile::Shared(static_cast<size_t>(bytes / kBytesPerAp), &error);
  if (tile == nullptr) state.SkipWithError(error.c_str());
  return tile;
}

void ReportFile(benchmark::State& state, const ScratchTile& tile) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(tile.layout().fileSize));
  state.counters["file_bytes"] = static_cast<double>(tile.layout().fileSize);
  state.counters["aps"] = static_cast<double>(tile.layout().aps.size());
}

// state.range(0): tile bytes; state.range(1): 1 to check the digest.
void BM_LoadHeaderAndIndex(benchmark::State& state) {
  const ScratchTile* file = TileOfSize(state, state.range(0));
  if (file == nullptr) return;
  const bool verifyDigest = state.range(1) != 0;
  std::unique_ptr<telvar::TileFile> tile(telvar::TileFile::createInstance());
  if (tile->setFileNameDup(file->path().c_str()) != 0) {
    state.SkipWithError("cannot name the tile");
    return;
  }
  for (auto _ : state) {
    if (tile->loadHeaderAndIndex(verifyDigest) != 0) {
      state.SkipWithError("tile does not load");
      break;
    }
  }
  if (tile->num_access_points != file->layout().aps.size()) {
    state.SkipWithError("loaded AP count differs from the written one");
  }
  ReportFile(state, *file);
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// SHA-1 of the body of the open tile, reading `piece` bytes per fread.
bool BodyDigest(std::FILE* file, const telvar::writer::StoredTileLayout& layout,
                EVP_MD_CTX* context, unsigned char* buffer, size_t piece,
                unsigned char* digest) {
  if (std::fseek(file, static_cast<long>(layout.bodyOffset), SEEK_SET) != 0) {
    return false;
  }
  if (EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1) return false;
  size_t got;
  do {
    got = std::fread(buffer, 1, piece, file);
    if (got > 0 && EVP_DigestUpdate(context, buffer, got) != 1) return false;
  } while (got == piece);
  return EVP_DigestFinal_ex(context, digest, nullptr) == 1;
}

// state.range(0): tile bytes; state.range(1): bytes per read.
void BM_BodySha1(benchmark::State& state) {
  const ScratchTile* tile = TileOfSize(state, state.range(0));
  if (tile == nullptr) return;
  const size_t piece = static_cast<size_t>(state.range(1));
  std::unique_ptr<std::FILE, FileClose> file(
      std::fopen(tile->path().c_str(), "r"));
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  std::vector<unsigned char> buffer(piece);
  unsigned char stored[kDigestLength];
  if (file == nullptr || context == nullptr ||
      std::fseek(file.get(), static_cast<long>(tile->layout().digestOffset),
                 SEEK_SET) != 0 ||
      std::fread(stored, 1, sizeof(stored), file.get()) != sizeof(stored)) {
    state.SkipWithError("cannot read the tile's stored digest");
    return;
  }
  for (auto _ : state) {
    unsigned char digest[kDigestLength];
    if (!BodyDigest(file.get(), tile->layout(), context.get(), buffer.data(),
                    piece, digest) ||
        std::memcmp(digest, stored, sizeof(digest)) != 0) {
      state.SkipWithError("body digest differs from the stored one");
      break;
    }
  }
  ReportFile(state, *tile);
}

BENCHMARK(BM_LoadHeaderAndIndex)
    ->ArgNames({"bytes", "digest"})
    ->ArgsProduct({{1 * kMiB, 16 * kMiB}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodySha1)
    ->ArgNames({"bytes", "piece"})
    ->ArgsProduct({{1 * kMiB, 16 * kMiB}, {32, 4096, 64 * 1024}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
