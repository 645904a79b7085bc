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

// How close to a cell's edge, in cells, a stored origin must lie for a
// tile in the neighbouring cell to match it: more than the tolerance.
constexpr double kReach = 0.125;

// Origins farther out than this (in degrees, either coordinate) are kept
// off the grid, so that a cell number always fits in 64 bits. No real tile
// lies there; such tiles are tried for every entry.
constexpr double kGridLimit = 1099511627776.0;  // 2^40

static_assert(kMatchTolerance * kCellsPerDegree < kReach,
              "a matching tile must lie within reach of the cell's edge");

bool OnGrid(double latitude, double longitude, double limit) {
  return std::fabs(latitude) <= limit && std::fabs(longitude) <= limit;
}

// No tile whose origin is not a number or infinite matches anything: the
// difference to any stored origin is then not below the tolerance.
bool CanMatch(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude);
}

// The cells of one coordinate where a tile matching `degrees` may lie:
// first to last, the cell of `degrees` and those of its neighbours that
// lie within reach.
struct CellRange {
  int64_t first;
  int64_t last;
};
CellRange CellsNear(double degrees) {
  const double scaled = degrees * kCellsPerDegree;  // exact: a power of two
  const double floor = std::floor(scaled);
  const double into_cell = scaled - floor;
  const auto cell = static_cast<int64_t>(floor);
  return CellRange{into_cell < kReach ? cell - 1 : cell,
                   into_cell > 1.0 - kReach ? cell + 1 : cell};
}

int64_t CellOf(double degrees) {
  return static_cast<int64_t>(std::floor(degrees * kCellsPerDegree));
}

// The match of a stored entry and a tile's origin and extent.
bool Describes(const TileDescriptor& desc, double latitude, double longitude,
               double latitude_step, double longitude_step) {
  const double t = kMatchTolerance;
  return std::fabs(latitude - desc.latitude) < t &&
         std::fabs(longitude - desc.longitude) < t &&
         std::fabs(latitude_step - static_cast<double>(desc.latitudeStep)) <
             t &&
         std::fabs(longitude_step - static_cast<double>(desc.longitudeStep)) <
             t;
}

}  // namespace

bool DescribesTile(const TileDescriptor& desc, const TileWithUsage& tile) {
  const TileFile& file = *tile.tileFile;
  return Describes(desc, file.latitude_deg, file.longitude_deg,
                   file.step_in_latitude_deg, file.step_in_longitude_deg);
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
  const size_t capacity = tiles_.count() > 0 ? tiles_.count() : 1;
  size_t buckets = 1;
  while (buckets < 2 * capacity) buckets *= 2;
  entries_.reset(new (std::nothrow) Entry[capacity]);
  buckets_.reset(new (std::nothrow) size_t[buckets]);
  if (entries_ == nullptr || buckets_ == nullptr) return false;
  bucket_mask_ = buckets - 1;
  for (size_t b = 0; b < buckets; ++b) buckets_[b] = kNone;

  size_t count = 0;
  for (auto* node = tiles_.head(); node != nullptr; node = node->next) {
    const TileFile& file = *node->value->tileFile;
    if (!CanMatch(file.latitude_deg, file.longitude_deg)) continue;
    if (count == capacity) return false;  // more nodes than the list says
    entries_[count++] = Entry{file.latitude_deg,
                              file.longitude_deg,
                              file.step_in_latitude_deg,
                              file.step_in_longitude_deg,
                              node->value,
                              kNone};
  }
  entry_count_ = count;
  // Each entry goes to the front of its chain, the last one first: every
  // chain runs in list order.
  for (size_t e = count; e-- > 0;) {
    Entry& entry = entries_[e];
    size_t* head = &off_grid_;
    if (OnGrid(entry.latitude, entry.longitude, kGridLimit)) {
      head = &buckets_[BucketOf(
          Cell{CellOf(entry.latitude), CellOf(entry.longitude)})];
    }
    entry.next = *head;
    *head = e;
  }
  return true;
}

size_t TileOriginIndex::BucketOf(const Cell& cell) const {
  uint64_t h = static_cast<uint64_t>(cell.latitude) * 0x9E3779B97F4A7C15u;
  h ^= static_cast<uint64_t>(cell.longitude) * 0xC2B2AE3D27D4EB4Fu;
  h ^= h >> 29;
  return static_cast<size_t>(h) & bucket_mask_;
}

void TileOriginIndex::ScanChain(size_t e, const TileDescriptor& desc,
                                size_t* best) const {
  // A chain may hold tiles of other cells too; the match alone decides.
  for (; e != kNone && e < *best; e = entries_[e].next) {
    const Entry& entry = entries_[e];
    if (Describes(desc, entry.latitude, entry.longitude, entry.latitude_step,
                  entry.longitude_step)) {
      *best = e;
      return;
    }
  }
}

TileWithUsage* TileOriginIndex::FirstTileNamedBy(
    const TileDescriptor& desc) const {
  if (!built_) return usage::FirstTileNamedBy(tiles_, desc);
  if (!CanMatch(desc.latitude, desc.longitude)) return nullptr;

  // A match at the guess bounds the search: chains run in list order, so
  // each is read only as far as the entries before it, and for a file in
  // list order none of those match (often there are none).
  size_t best = kNone;
  if (next_guess_ < entry_count_) {
    const Entry& guess = entries_[next_guess_];
    if (Describes(desc, guess.latitude, guess.longitude, guess.latitude_step,
                  guess.longitude_step)) {
      best = next_guess_;
    }
  }
  // A stored origin beyond the grid by more than a degree can only name a
  // tile off the grid.
  if (OnGrid(desc.latitude, desc.longitude, kGridLimit + 1.0)) {
    const CellRange latitudes = CellsNear(desc.latitude);
    const CellRange longitudes = CellsNear(desc.longitude);
    for (int64_t lat = latitudes.first; lat <= latitudes.last; ++lat) {
      for (int64_t lon = longitudes.first; lon <= longitudes.last; ++lon) {
        ScanChain(buckets_[BucketOf(Cell{lat, lon})], desc, &best);
      }
    }
  }
  ScanChain(off_grid_, desc, &best);
  if (best == kNone) return nullptr;
  next_guess_ = best + 1;
  return entries_[best].tile;
}

}  // namespace usage
}  // namespace telvar
