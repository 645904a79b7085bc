// Usage records and the per-tile history.
//
// A tile's history is an ostrel::List<TileUsageRecord>, newest first, one
// record per time bucket. TileWithUsage pairs a tile file with its history;
// TileDescriptor names a tile in the usage history file.

#ifndef TELVAR_TILE_USAGE_RECORD_H_
#define TELVAR_TILE_USAGE_RECORD_H_

#include <cstdint>

#include <telvar/export.h>
#include <telvar/host/list.h>

namespace telvar {

class TileFile;

class TELVAR_EXPORT TileUsageRecord {
 public:
  // All counters 0, timestamp = the current time.
  TileUsageRecord();
  TileUsageRecord(const TileUsageRecord& other);
  TileUsageRecord& operator=(const TileUsageRecord& other) = default;
  virtual ~TileUsageRecord();

  // Adds each of other's five counters to this record's counter of the same
  // name (wrapping 32-bit addition); the timestamp stays. Returns 0.
  int merge(const TileUsageRecord& other);

  int32_t timestamp;  // seconds since 1970-01-01 UTC
  int32_t visitCount;
  int32_t adjacentCount;
  int32_t hitCount;
  int32_t unconfirmedHitCount;
  int32_t outlierCount;
};

// Logs one record at verbose level under "TileUsage".
TELVAR_EXPORT void dumpUsageRec(const TileUsageRecord& record);

class TELVAR_EXPORT TileWithUsage {
 public:
  TileWithUsage();
  // Deletes the tile file (which may unlink it), then the history.
  virtual ~TileWithUsage();
  TileWithUsage(const TileWithUsage&) = delete;
  TileWithUsage& operator=(const TileWithUsage&) = delete;

  TileFile* tileFile;                        // owned
  ostrel::List<TileUsageRecord>* usageList;  // owned, may be null
  uint32_t reserved;
};

struct TELVAR_EXPORT TileDescriptor {
  TileDescriptor();

  int32_t recordCount;
  double latitude;
  double longitude;
  float latitudeStep;
  float longitudeStep;
};

}  // namespace telvar

#endif  // TELVAR_TILE_USAGE_RECORD_H_
