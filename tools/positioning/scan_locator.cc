#include "tools/positioning/scan_locator.h"

#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file.h>

#include "util/angles.h"

namespace telvar {
namespace positioning {

bool ScanLocator::Find(const common::MacBytes& mac, KnownAp* ap) {
  MacAddress address;
  if (address.setMac(mac.data()) != 0) return false;
  for (TileFile* tile : tiles_) {
    bool present = false;
    if (tile->lookup(present, address) != 0 || !present) continue;
    bool found = false;
    Point2DER position;
    if (tile->lookup(found, address, position, nullptr, 0) != 0 || !found) {
      ++lookup_failures_;
      continue;
    }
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
  result.aps_heard = static_cast<int>(scan.heard.size());
  for (const HeardAp& heard : scan.heard) {
    KnownAp ap;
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
