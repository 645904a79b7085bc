// The partial-tile trace: a flat file of 24-byte records naming tiles that
// were removed before their maximum age ran out, so that the host can ask
// whether a position lies in such a tile while it would still be valid.
//
// Free functions at global scope. No function keeps the file open between
// calls; calls must not overlap.

#ifndef TELVAR_PARTIAL_TILE_H_
#define TELVAR_PARTIAL_TILE_H_

#include <cstdint>

#include <telvar/export.h>

// One trace record. The file holds its 24-byte image, little-endian.
struct t_partial_tile_info_struct {
  float lat_deg;       // tile origin latitude, degrees
  float lon_deg;       // tile origin longitude, degrees
  uint64_t file_msec;  // tile creation time, ms since 1970-01-01 UTC
  int32_t age_hour;    // maximum age, hours; 0 counts as expired
  uint32_t reserved;   // written as zero, never read
};

static_assert(sizeof(t_partial_tile_info_struct) == 24,
              "the trace record image is 24 bytes");

// Appends `record` (null is refused with a log line), then logs every
// record.
TELVAR_EXPORT void PartialTileFileAppend(t_partial_tile_info_struct* record);
// Logs every record of the trace file.
TELVAR_EXPORT void PartialTilePrintAll();
// 1 when the record's expiry second has passed (or its age is 0), else 0.
TELVAR_EXPORT int PartialTileEntryExpired(t_partial_tile_info_struct* record);
// 1 when (lat, lon) lies in the 0.01-degree square of a record at
// (tile_lat, tile_lon), bounds included; else 0.
TELVAR_EXPORT int POINT_IS_IN_TILE(float lat, float lon, float tile_lat,
                                   float tile_lon);
// 1 when an unexpired record's square holds the position, else 0.
TELVAR_EXPORT int PartialTileContainsPoint(float lat, float lon);
// Removes expired records; returns 0.
TELVAR_EXPORT int removeExpiredTileTrace();
// Removes the records of the tile at (lat, lon) and every expired record;
// returns 0.
TELVAR_EXPORT int PartialTileEntryDelete(float lat, float lon);

// Makes every trace function use `path` from now on; null restores the
// default "/data/misc/location/telvar/partial_tile.dat". For tools that
// inspect a trace file pulled off a device, and for tests; the library
// never calls it.
TELVAR_EXPORT void PartialTileSetFilePath(const char* path);

#endif  // TELVAR_PARTIAL_TILE_H_
