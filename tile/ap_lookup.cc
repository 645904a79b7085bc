// The two lookups of a loaded tile: is a MAC in the MAC index, and where
// is that AP.

#include <cmath>
#include <cstdint>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/ap_position.h"
#include "util/angles.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileFile";
using ap_position::kDegreeToRadianForCosine;
using ap_position::kMeterPerDegreeLatitude;

// The plain three-way binary search of `mac` among `count` entries sorted
// by MacAddress::reverseCompareTo. Returns true and sets `*match` (relative
// to `entries`) when one equals it; among equal entries the one the halving
// meets first is the match.
bool ThreeWaySearch(const MacAddress* entries, unsigned count, uint64_t key,
                    unsigned* match) {
  unsigned low = 0;
  unsigned high = count;
  while (low < high) {
    unsigned middle = low + (high - low) / 2;
    const uint64_t probe = entries[middle].orderKey();
    if (key == probe) {
      *match = middle;
      return true;
    }
    if (key < probe) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return false;
}

// The index of the first of `count` sorted entries (count > 0) whose key is
// not below `key`, or `count`. The halving runs without a branch on each
// compare, whose outcome cannot be predicted; both entries the next step
// may probe are fetched ahead, so that a large index's cache misses
// overlap instead of following one another.
unsigned LowerBound(const MacAddress* entries, unsigned count, uint64_t key) {
  const MacAddress* base = entries;
  while (count > 1) {
    const unsigned half = count / 2;
    __builtin_prefetch(base + half / 2);
    __builtin_prefetch(base + half + half / 2);
    base = base[half].orderKey() < key ? base + half : base;
    count -= half;
  }
  return static_cast<unsigned>(base - entries) + (base->orderKey() < key);
}

// The match of the three-way search, found by the cheaper halving. The two
// agree whenever the key occurs once; for a key that occurs more than once
// the three-way search's own choice is kept.
bool FindMac(const MacAddress* entries, unsigned count, const MacAddress& mac,
             unsigned* match) {
  const uint64_t key = mac.orderKey();
  const unsigned first = LowerBound(entries, count, key);
  if (first == count || entries[first].orderKey() != key) return false;
  if (first + 1 < count && entries[first + 1].orderKey() == key) {
    return ThreeWaySearch(entries, count, key, match);
  }
  *match = first;
  return true;
}

// Whether `mac` is among `count` sorted entries (count > 0). Presence
// needs no match position, so the halving can run without a branch on
// each compare: the probes' outcomes cannot be predicted, and a missed
// prediction costs more than the compare.
bool ContainsMac(const MacAddress* entries, unsigned count,
                 const MacAddress& mac) {
  const uint64_t key = mac.orderKey();
  const MacAddress* base = entries;
  while (count > 1) {
    const unsigned half = count / 2;
    base = base[half].orderKey() <= key ? base + half : base;
    count -= half;
  }
  return base->orderKey() == key;
}

}  // namespace

int TileFileImp::lookup(bool& found, const MacAddress& mac) {
  found = false;
  int result = 0;
  if (!loaded) {
    result = 2;
  } else if (macIndex.size() == 0) {
    result = 3;
  }
  if (result != 0) {
    ostrel::log_error(kTag, "lookup2 failure %d", result);
    return result;
  }
  found = ContainsMac(macIndex.data(), macIndex.size(), mac);
  return 0;
}

int TileFileImp::lookup(bool& found, const MacAddress& mac, Point2DER& position,
                        unsigned int* entryIndex, unsigned int searchStart) {
  found = false;
  int result = 0;
  if (!loaded) {
    result = 2;
  } else if (macIndex.size() == 0) {
    result = 3;
  } else if (searchStart > macIndex.size() - 1) {
    result = 4;
  }
  if (result != 0) {
    ostrel::log_error(kTag, "lookup failure %d", result);
    return result;
  }

  unsigned match;
  if (!FindMac(macIndex.data() + searchStart, macIndex.size() - searchStart,
               mac, &match)) {
    return 0;
  }
  const unsigned k = searchStart + match;
  if (entryIndex != nullptr) *entryIndex = k;

  unsigned north = 0;
  unsigned east = 0;
  float mar = 0.0f;
  float hepe = 0.0f;
  unsigned reliability = 0;
  if (LoadNedApInfo(k, north, east, mar, hepe, reliability) != 0) {
    ostrel::log_error(kTag, "lookup failure %d", 10);
    return 10;
  }

  // North and east offsets around the tile origin; the longitude scale is
  // taken at the origin's latitude.
  if (longitudeScaleLatitudeDeg != latitude_deg) {
    meterPerDegreeLongitude =
        std::cos(latitude_deg * kDegreeToRadianForCosine) *
        kMeterPerDegreeLatitude;
    longitudeScaleLatitudeDeg = latitude_deg;
  }
  const double latitude =
      (static_cast<double>(north) / kMeterPerDegreeLatitude + latitude_deg) *
      kDegreeToRadian;
  const double longitude =
      (static_cast<double>(east) / meterPerDegreeLongitude + longitude_deg) *
      kDegreeToRadian;
  position.setLatRad(latitude);
  position.setLonRad(longitude);
  position.error = hepe;
  position.mar = mar;
  position.reliability = reliability;

  // The line's text is dearer than the rest of the lookup: it is made only
  // for someone who sees it.
  if (ostrel::log_is_shown(ostrel::kLogInfo)) {
    ostrel::log_info(kTag,
                     "lookup: found %02X%02X%02X%02X%02X%02X at (%.7f, %.7f) "
                     "with error %.7f m mar %.7f Reliability %u",
                     mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
                     position.lat * kRadianToDegree,
                     position.lon * kRadianToDegree,
                     static_cast<double>(position.error),
                     static_cast<double>(position.mar), position.reliability);
  }
  found = true;
  return 0;
}

}  // namespace telvar
