#include "usage/tile_origin_index.h"

#include <cmath>
#include <new>

#include <telvar/tile_file.h>

#include "usage/usage_history_format.h"

namespace telvar {
namespace usage {

namespace {

// Cells are 1/1024 degree wide, about ten times the tolerance: scaling by
// a power of two is exact, so two values closer than the tolerance always
// fall into the same or neighbouring cells.
constexpr double kCellsPerDegree = 1024.0;

// Origins farther out than this (in degrees, either coordinate) are kept
// off the grid, so that a cell number always fits in 64 bits. No real tile
// lies there; such tiles are tried for every entry.
constexpr double kGridLimit = 1099511627776.0;  // 2^40

static_assert(kMatchTolerance < 1.0 / kCellsPerDegree,
              "a matching tile must lie in a neighbouring cell");

int64_t CellOf(double degrees) {
  return static_cast<int64_t>(std::floor(degrees * kCellsPerDegree));
}

bool OnGrid(double latitude, double longitude, double limit) {
  return std::fabs(latitude) <= limit && std::fabs(longitude) <= limit;
}

// No tile whose origin is not a number or infinite matches anything: the
// difference to any stored origin is then not below the tolerance.
bool CanMatch(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude);
}

}  // namespace

bool DescribesTile(const TileDescriptor& desc, const TileWithUsage& tile) {
  const TileFile& file = *tile.tileFile;
  const double t = kMatchTolerance;
  return std::fabs(file.latitude_deg - desc.latitude) < t &&
         std::fabs(file.longitude_deg - desc.longitude) < t &&
         std::fabs(file.step_in_latitude_deg -
                   static_cast<double>(desc.latitudeStep)) < t &&
         std::fabs(file.step_in_longitude_deg -
                   static_cast<double>(desc.longitudeStep)) < t;
}

TileWithUsage* FirstTileNamedBy(const ostrel::List<TileWithUsage*>& tiles,
                                const TileDescriptor& desc) {
  for (auto* node = tiles.head(); node != nullptr; node = node->next) {
    if (DescribesTile(desc, *node->value)) return node->value;
  }
  return nullptr;
}

TileOriginIndex::TileOriginIndex(const ostrel::List<TileWithUsage*>& tiles)
    : tiles_(tiles) {
  built_ = Build();
}

bool TileOriginIndex::Build() {
  const size_t count = tiles_.count() > 0 ? tiles_.count() : 0;
  size_t buckets = 1;
  while (buckets < 2 * count) buckets *= 2;
  entries_.reset(new (std::nothrow) Entry[count == 0 ? 1 : count]);
  buckets_.reset(new (std::nothrow) size_t[buckets]);
  if (entries_ == nullptr || buckets_ == nullptr) return false;
  bucket_mask_ = buckets - 1;
  for (size_t b = 0; b < buckets; ++b) buckets_[b] = kNone;

  size_t position = 0;
  size_t used = 0;
  for (auto* node = tiles_.head(); node != nullptr;
       node = node->next, ++position) {
    if (used == count) return false;  // the list holds more than it says
    const TileFile& file = *node->value->tileFile;
    const double latitude = file.latitude_deg;
    const double longitude = file.longitude_deg;
    if (!CanMatch(latitude, longitude)) continue;
    Entry& entry = entries_[used];
    entry.position = position;
    entry.tile = node->value;
    size_t* head = &off_grid_;
    if (OnGrid(latitude, longitude, kGridLimit)) {
      entry.cell = Cell{CellOf(latitude), CellOf(longitude)};
      head = &buckets_[BucketOf(entry.cell)];
    }
    entry.next = *head;
    *head = used++;
  }
  return true;
}

size_t TileOriginIndex::BucketOf(const Cell& cell) const {
  uint64_t h = static_cast<uint64_t>(cell.latitude) * 0x9E3779B97F4A7C15u;
  h ^= static_cast<uint64_t>(cell.longitude) * 0xC2B2AE3D27D4EB4Fu;
  h ^= h >> 29;
  return static_cast<size_t>(h) & bucket_mask_;
}

void TileOriginIndex::ScanChain(size_t entry, const Cell* cell,
                                const TileDescriptor& desc,
                                const Entry** best) const {
  for (; entry != kNone; entry = entries_[entry].next) {
    const Entry& candidate = entries_[entry];
    if (cell != nullptr && (candidate.cell.latitude != cell->latitude ||
                            candidate.cell.longitude != cell->longitude)) {
      continue;
    }
    if (*best != nullptr && (*best)->position < candidate.position) continue;
    if (DescribesTile(desc, *candidate.tile)) *best = &candidate;
  }
}

TileWithUsage* TileOriginIndex::FirstTileNamedBy(
    const TileDescriptor& desc) const {
  if (!built_) return usage::FirstTileNamedBy(tiles_, desc);
  if (!CanMatch(desc.latitude, desc.longitude)) return nullptr;

  const Entry* best = nullptr;
  // A stored origin beyond the grid by more than a degree can only name a
  // tile off the grid.
  if (OnGrid(desc.latitude, desc.longitude, kGridLimit + 1.0)) {
    const int64_t latitude = CellOf(desc.latitude);
    const int64_t longitude = CellOf(desc.longitude);
    for (int64_t dlat = -1; dlat <= 1; ++dlat) {
      for (int64_t dlon = -1; dlon <= 1; ++dlon) {
        const Cell cell{latitude + dlat, longitude + dlon};
        ScanChain(buckets_[BucketOf(cell)], &cell, desc, &best);
      }
    }
  }
  ScanChain(off_grid_, nullptr, desc, &best);
  return best != nullptr ? best->tile : nullptr;
}

}  // namespace usage
}  // namespace telvar
