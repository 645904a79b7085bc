// Decoding a usage history file image with the library's own format unit,
// for a view of it and for the check that a file is whole before the
// recorder loads it (which deletes a file it finds damaged).

#ifndef TOOLS_CLI_USAGE_HISTORY_DECODER_H_
#define TOOLS_CLI_USAGE_HISTORY_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <telvar/tile_usage_record.h>

namespace telvar {
namespace cli {

// The counters of a tile's records, summed.
struct Totals {
  int64_t visit = 0;
  int64_t adjacent = 0;
  int64_t hit = 0;
  int64_t unconfirmed = 0;
  int64_t outlier = 0;

  void Add(const TileUsageRecord& r) {
    visit += r.visitCount;
    adjacent += r.adjacentCount;
    hit += r.hitCount;
    unconfirmed += r.unconfirmedHitCount;
    outlier += r.outlierCount;
  }
  // APs of the tile found in scans, whatever the fix said.
  int64_t AllHits() const { return hit + unconfirmed + outlier; }
  // Share of the found APs that disagreed with the fix; negative when no
  // AP of the tile was found.
  double OutlierShare() const {
    return AllHits() > 0 ? static_cast<double>(outlier) / AllHits() : -1.0;
  }
};

// One tile entry of the file: its descriptor and records, newest first.
struct ShownTile {
  TileDescriptor desc;
  std::vector<TileUsageRecord> records;
  Totals totals;
};

// The whole file as read.
struct ShownHistory {
  std::string digest_hex;
  int32_t tile_count = 0;
  std::vector<ShownTile> tiles;
  size_t trailing_bytes = 0;  // after the last entry; the library never
                              // reads them
};

// Decodes a history file image; returns what is wrong with it ("damaged:
// ..."), or empty.
std::string DecodeHistory(const std::vector<unsigned char>& file,
                          ShownHistory* shown);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_USAGE_HISTORY_DECODER_H_
