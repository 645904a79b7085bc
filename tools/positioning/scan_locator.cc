/*
 * Locates scans against a hash index of the MACs in all tiles. The constructor gathers (key, tile)
 * pairs, sorts them and fills the table once; after that only the failure counter changes.
 * Locating a scan first reduces it to distinct MACs, then looks each one up through the index and
 * its tile, and hands the known ones to the position estimate.
 */
#include "tools/positioning/scan_locator.h"

#include <algorithm>

#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file.h>

#include "util/angles.h"

namespace telvar {
namespace positioning {
namespace {

// Fibonacci hashing: the key times 2^64 / golden ratio, its top bits.
size_t SlotOf(uint64_t key, int bits) {
  // Zero bits means a table of one slot; the shift would then be by 64, which is undefined for a
  // 64-bit value.
  return bits == 0 ? 0
                   : static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >>
                                         (64 - bits));
}

}  // namespace

ScanLocator::ScanLocator(std::vector<TileFile*> tiles)
    : tiles_(std::move(tiles)) {
  // One MAC of one tile: its key, the tile's place in tiles_.
  struct Entry {
    uint64_t key;
    uint32_t tile;
  };
  size_t total = 0;
  for (const TileFile* tile : tiles_) total += tile->accessPointCount();
  std::vector<Entry> entries;
  entries.reserve(total);
  for (uint32_t t = 0; t < tiles_.size(); ++t) {
    const unsigned count = tiles_[t]->accessPointCount();
    MacAddress mac;
    for (unsigned i = 0; i < count; ++i) {
      // A MAC that cannot be read is left out of the index, so it will not be found through this
      // tile.
      if (tiles_[t]->accessPointMac(i, &mac)) {
        entries.push_back({mac.orderKey(), t});
      }
    }
  }
  // Sorting by key makes the tiles of one MAC adjacent, and by tile within a key keeps them in the
  // order given, which Find relies on to ask the first tile first.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.tile < b.tile;
  });
  // A MAC twice in one tile: that tile is asked once, as before.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) {
                              return a.key == b.key && a.tile == b.tile;
                            }),
                entries.end());

  // Sizes the table to the smallest power of two at least twice the distinct MACs: 5 MACs need 10,
  // so 16 slots and 4 bits. Some slot therefore stays unused, which is what ends every probe.
  size_t distinct = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    distinct += i == 0 || entries[i].key != entries[i - 1].key ? 1 : 0;
  }
  while ((size_t{1} << slot_bits_) < 2 * distinct) ++slot_bits_;
  slots_.assign(size_t{1} << slot_bits_, Slot());
  const size_t mask = slots_.size() - 1;
  size_t end = 0;
  for (size_t first = 0; first < entries.size(); first = end) {
    end = first + 1;
    while (end < entries.size() && entries[end].key == entries[first].key) {
      ++end;
    }
    size_t place = SlotOf(entries[first].key, slot_bits_);
    while (slots_[place].count != 0) place = (place + 1) & mask;
    Slot& slot = slots_[place];
    slot.key = entries[first].key;
    slot.count = static_cast<uint32_t>(end - first);
    if (slot.count == 1) {
      slot.tile = entries[first].tile;
    } else {
      // For example, a MAC in tiles 0 and 2, added when shared_tiles_ has 3 entries, gets tile 3
      // and count 2, and its tiles stand at places 3 and 4.
      slot.tile = static_cast<uint32_t>(shared_tiles_.size());
      for (size_t k = first; k < end; ++k) {
        shared_tiles_.push_back(entries[k].tile);
      }
    }
  }
}

const ScanLocator::Slot* ScanLocator::SlotFor(uint64_t key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  // An unused slot proves the key absent, since slots are never emptied once the table is built.
  for (size_t place = SlotOf(key, slot_bits_); slots_[place].count != 0;
       place = (place + 1) & mask) {
    if (slots_[place].key == key) return &slots_[place];
  }
  return nullptr;
}

std::vector<HeardAp> DistinctHeard(const std::vector<HeardAp>& heard) {
  std::vector<size_t> order(heard.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability puts the earliest reading of a MAC first in its run, so order[run] is where it was
  // first heard.
  std::stable_sort(order.begin(), order.end(), [&heard](size_t a, size_t b) {
    return heard[a].mac < heard[b].mac;
  });
  // Each MAC's reading, kept at the place where the MAC was first heard.
  std::vector<bool> first(heard.size());
  std::vector<HeardAp> reading(heard.begin(), heard.end());
  for (size_t run = 0; run < order.size();) {
    const size_t kept = order[run];
    first[kept] = true;
    size_t next = run + 1;
    for (; next < order.size() && heard[order[next]].mac == heard[kept].mac;
         ++next) {
      const HeardAp& other = heard[order[next]];
      HeardAp& best = reading[kept];
      // A reading with a signal beats one without: none, -70 and -60 give -60.
      if (other.has_rssi &&
          (!best.has_rssi || other.rssi_dbm > best.rssi_dbm)) {
        best.has_rssi = true;
        best.rssi_dbm = other.rssi_dbm;
      }
    }
    run = next;
  }
  std::vector<HeardAp> distinct;
  distinct.reserve(heard.size());
  for (size_t i = 0; i < heard.size(); ++i) {
    if (first[i]) distinct.push_back(reading[i]);
  }
  return distinct;
}

bool ScanLocator::Find(const common::MacBytes& mac, KnownAp* ap) {
  MacAddress address;
  if (address.setMac(mac.data()) != 0) return false;
  const Slot* slot = SlotFor(address.orderKey());
  if (slot == nullptr) return false;
  for (uint32_t k = 0; k < slot->count; ++k) {
    TileFile* tile =
        tiles_[slot->count == 1 ? slot->tile : shared_tiles_[slot->tile + k]];
    bool found = false;
    Point2DER position;
    // The index says this tile holds the MAC, so "not found" counts as a failure too. The next
    // tile is then tried, so Find may succeed although the counter rose.
    if (tile->lookup(found, address, position, nullptr, 0) != 0 || !found) {
      ++lookup_failures_;
      continue;
    }
    // The lookup answers in radians, while KnownAp holds degrees.
    ap->lat_deg = position.lat * kRadianToDegree;
    ap->lon_deg = position.lon * kRadianToDegree;
    ap->mar_m = position.mar;
    ap->hepe_m = position.error;
    return true;
  }
  return false;
}

ScanFix ScanLocator::Locate(const Scan& scan) {
  ScanFix result;
  const std::vector<HeardAp> heard_aps = DistinctHeard(scan.heard);
  result.aps_heard = static_cast<int>(heard_aps.size());
  for (const HeardAp& heard : heard_aps) {
    KnownAp ap;
    // Unknown APs count in aps_heard only; when none is known the estimate gets an empty list and
    // the fix is not valid.
    if (!Find(heard.mac, &ap)) continue;
    ap.has_rssi = heard.has_rssi;
    ap.rssi_dbm = heard.rssi_dbm;
    result.known.push_back(ap);
  }
  result.aps_known = static_cast<int>(result.known.size());
  result.fix = EstimatePosition(result.known);
  return result;
}

}  // namespace positioning
}  // namespace telvar
