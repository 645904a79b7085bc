/*
 * Makes tiles on disk from an AP count and picks the MACs to search in them. Create encodes the
 * APs in memory, then writes the bytes to a fresh directory, which the returned object owns and
 * its destructor removes. Shared keeps one such tile per AP count in a static map. MakeQueries
 * works from the layout the writer filled in, so entry numbers follow that order, not the order of
 * adding.
 */
#include "bench/scratch_tile.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

namespace telvar_bench {

namespace {

constexpr uint64_t kMacSpace = uint64_t{1} << 48;
constexpr uint64_t kMacSpread = 0x9E3779B97F4Bull;  // odd

// A cheap, fixed pseudo-random sequence (splitmix64), so that every run
// measures the same tiles and queries.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

bool WriteFile(const std::string& path,
               const telvar::writer::StoredTileWriter::Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close comes first so that it also happens after a short write; it flushes buffered bytes,
  // so its failure counts too.
  return std::fclose(file) == 0 && written;
}

}  // namespace

telvar::writer::Mac TileMac(size_t i) {
  // The product may wrap at 2^64 without harm, as 2^48 divides 2^64. The lowest byte goes first: i
  // = 0 gives 0x9E3779B97F4B, so mac[0] is 0x4B and mac[5] is 0x9E.
  const uint64_t value = ((i + 1) * kMacSpread) % kMacSpace;
  telvar::writer::Mac mac;
  for (size_t b = 0; b < mac.size(); ++b) {
    mac[b] = static_cast<unsigned char>(value >> (8 * b));
  }
  return mac;
}

telvar::MacAddress ToMacAddress(const telvar::writer::Mac& mac) {
  telvar::MacAddress address;
  address.setMac(mac.data());
  return address;
}

std::unique_ptr<ScratchTile> ScratchTile::Create(size_t apCount,
                                                 std::string* error) {
  telvar::writer::StoredTileWriter writer;
  writer.setCopyright("Benchmark tile");
  telvar::writer::StoredTileHeader& header = writer.header();
  header.latitude_deg = 45.0;
  header.longitude_deg = 7.0;
  header.num_bytes_for_distance = 2;
  header.distance_unit_in_meters = 1;
  for (size_t i = 0; i < apCount; ++i) {
    const uint64_t r = Mix(i);
    writer.addApAtCodes(TileMac(i), static_cast<uint32_t>(r & 0xFFFF),
                        static_cast<uint32_t>((r >> 16) & 0xFFFF),
                        static_cast<uint8_t>((r >> 32) & 0x7F),
                        static_cast<uint8_t>(r >> 40));
  }

  std::unique_ptr<ScratchTile> tile(new ScratchTile);
  telvar::writer::StoredTileWriter::Bytes bytes;
  *error = writer.write(&bytes, &tile->layout_);
  if (!error->empty()) return nullptr;

  std::error_code ignored;
  std::string pattern =
      (std::filesystem::temp_directory_path(ignored) / "telvar_bench_XXXXXX")
          .string();
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a scratch directory from " + pattern;
    return nullptr;
  }
  // Set before the file is written, so that when WriteFile fails the destructor still removes the
  // new directory.
  tile->directory_ = pattern;
  tile->path_ = pattern + "/tile.bin";
  if (!WriteFile(tile->path_, bytes)) {
    *error = "cannot write " + tile->path_;
    return nullptr;
  }
  return tile;
}

const ScratchTile* ScratchTile::Shared(size_t apCount, std::string* error) {
  static std::map<size_t, std::unique_ptr<ScratchTile>> tiles;
  std::unique_ptr<ScratchTile>& tile = tiles[apCount];
  // A failed Create leaves the slot null, so the next call for this count tries again.
  if (tile == nullptr) tile = Create(apCount, error);
  return tile.get();
}

ScratchTile::~ScratchTile() {
  if (directory_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

LookupQueries MakeQueries(const ScratchTile& tile, bool hits, size_t count) {
  const std::vector<telvar::writer::StoredAp>& aps = tile.layout().aps;
  LookupQueries queries;
  // An empty tile has no MAC to hit, and the modulo below would divide by zero.
  if (hits && aps.empty()) return queries;
  for (size_t i = 0; i < count; ++i) {
    // Starting at 2^48 keeps these inputs apart from the small indexes Create mixes.
    const uint64_t r = Mix(kMacSpace + i);
    if (hits) {
      const unsigned entry = static_cast<unsigned>(r % aps.size());
      queries.macs.push_back(ToMacAddress(aps[entry].mac));
      queries.entries.push_back(entry);
    } else {
      queries.macs.push_back(ToMacAddress(TileMac(aps.size() + i)));
    }
  }
  return queries;
}

}  // namespace telvar_bench
