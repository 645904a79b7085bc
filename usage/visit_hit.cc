// visit and hit: position fixes and AP lookups turned into usage records.

#include <cstdint>

#include <telvar/host/controller.h>
#include <telvar/host/log.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file.h>

#include "usage/tile_usage_recorder_impl.h"
#include "util/angles.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileUsage";

struct TileCorners {
  Point2D south_west;
  Point2D north_east;
};

// The corners as Point2D values hold them; the sums are taken in degrees.
TileCorners CornersOf(const TileFile& tile) {
  TileCorners corners;
  // Point2D holds radians while the tile header holds degrees, so each angle is converted once
  // here. IsInside recognises a tile across the 180th meridian only by a negative stored east
  // longitude: from 179.5 with a step of 1, the sum passed on is 180.5 degrees.
  corners.south_west.setLatRad(tile.latitude_deg * kDegreeToRadian);
  corners.south_west.setLonRad(tile.longitude_deg * kDegreeToRadian);
  corners.north_east.setLatRad((tile.latitude_deg + tile.step_in_latitude_deg) *
                               kDegreeToRadian);
  corners.north_east.setLonRad(
      (tile.longitude_deg + tile.step_in_longitude_deg) * kDegreeToRadian);
  return corners;
}

// South and west edges excluded, north and east edges included. A tile
// whose west corner is east of +0 and whose east corner is west of -0
// crosses the 180th meridian. NaN compares false everywhere.
bool IsInside(const Point2D& fix, const TileCorners& corners) {
  const double south = corners.south_west.lat;
  const double north = corners.north_east.lat;
  const double west = corners.south_west.lon;
  const double east = corners.north_east.lon;
  bool latitude_inside = south < fix.lat && fix.lat <= north;
  bool longitude_inside;
  // In degrees, with west 179.5 and east -179.5, a fix at 179.8 passes the first half and one at
  // -179.8 the second. A longitude of exactly 0 fails both.
  if (west > 0 && east < 0) {
    longitude_inside =
        (fix.lon > 0 && fix.lon > west) || (fix.lon < 0 && fix.lon <= east);
  } else {
    longitude_inside = west < fix.lon && fix.lon <= east;
  }
  return latitude_inside && longitude_inside;
}

// Logs the code and hands it back, so callers can fail in one return statement. Code 2 means no
// tile list; 101 and 102 mean the update failed for a visit or for an adjacent fix.
int VisitFailed(int code) {
  ostrel::log_error(kTag, "visit failed %d", code);
  return code;
}

int HitFailed(int code) {
  ostrel::log_error(kTag, "hit failed %d", code);
  return code;
}

}  // namespace

// Each tile gets at most one record per fix, a visit or an adjacency. The walk doesn't stop at a
// match, so overlapping tiles are all credited. A failed update ends it, and tiles handled earlier
// keep their records.
int TileUsageRecorderImpl::visit(LocationEstimation& fix) {
  if (tileList == nullptr) return VisitFailed(2);
  if (!fix.valid) return 0;
  // Set before the walk, so that updates made ahead of a failure are still marked. An invalid fix
  // has returned by now and leaves the flag alone.
  dirty = true;

  for (auto* node = tileList->head(); node != nullptr; node = node->next) {
    TileWithUsage* tile = node->value;
    const TileFile& tile_file = *tile->tileFile;
    TileCorners corners = CornersOf(tile_file);

    if (IsInside(fix.position, corners)) {
      TileUsageRecord rec;
      rec.visitCount = 1;
      if (updateUsageRec(tile, rec) != 0) return VisitFailed(101);
      ostrel::log_verbose(kTag, "visiting tile (%.4f,%.4f)",
                          tile_file.latitude_deg, tile_file.longitude_deg);
    } else if (fix.position.is_in_boundary(pController->tileAdjacencyMargin,
                                           corners.south_west,
                                           corners.north_east) != 0) {
      TileUsageRecord rec;
      rec.adjacentCount = 1;
      if (updateUsageRec(tile, rec) != 0) return VisitFailed(102);
      ostrel::log_verbose(kTag, "fix is very close to tile (%.4f,%.4f)",
                          tile_file.latitude_deg, tile_file.longitude_deg);
    }
  }
  return 0;
}

// Looks up each scanned access point in every tile and adds one record per tile that knows it.
// Unlike in visit, an invalid fix still counts, as unconfirmed hits.
int TileUsageRecorderImpl::hit(LocationEstimation& fix,
                               ostrel::List<LookupRecord>& lookups) {
  if (tileList == nullptr) return HitFailed(2);
  dirty = true;

  for (auto* lookup = lookups.head(); lookup != nullptr;
       lookup = lookup->next) {
    for (auto* node = tileList->head(); node != nullptr; node = node->next) {
      TileWithUsage* tile = node->value;
      TileFile& tile_file = *tile->tileFile;

      MacAddress mac;
      if (lookup->value.scan.getMac(&mac) != 0) return HitFailed(101);

      bool found = false;
      Point2DER ap_position;
      // A nonzero result aborts the whole call, whereas an access point absent from the tile
      // merely leaves found false and moves on.
      if (tile_file.lookup(found, mac, ap_position, nullptr, 0) != 0) {
        return HitFailed(102);
      }
      if (!found) continue;

      TileUsageRecord rec;
      // Validity is tested first, so the position of an invalid fix never enters the distance. The
      // threshold is inclusive: with 100, a distance of 100 m is a hit and 100.5 m an outlier.
      if (!fix.valid) {
        rec.unconfirmedHitCount = 1;
        ostrel::log_verbose(kTag, "NOT confirmed hit on tile (%.4f,%.4f)",
                            tile_file.latitude_deg, tile_file.longitude_deg);
      } else if (fix.position.getGreatCircleDistanceMeter(ap_position) <=
                 static_cast<double>(pController->hitDistanceThresholdM)) {
        rec.hitCount = 1;
        ostrel::log_verbose(kTag, "confirmed hit on tile (%.4f,%.4f)",
                            tile_file.latitude_deg, tile_file.longitude_deg);
      } else {
        // Farther than the threshold, or a distance that is not a number.
        rec.outlierCount = 1;
        ostrel::log_verbose(kTag, "outlier hit on tile (%.4f,%.4f)",
                            tile_file.latitude_deg, tile_file.longitude_deg);
      }
      if (updateUsageRec(tile, rec) != 0) return HitFailed(103);
    }
  }
  return 0;
}

}  // namespace telvar
