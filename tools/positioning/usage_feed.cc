/*
 * Converts a fix to radians and a scan's MACs to lookup records, then reports the visit and, only
 * if that succeeds, the hit.
 */
#include "tools/positioning/usage_feed.h"

#include <telvar/host/list.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/host/scan.h>

#include "tools/positioning/local_frame.h"
#include "util/angles.h"

namespace telvar {
namespace positioning {

int RecordScanUsage(TileUsageRecorder& recorder, const Scan& scan,
                    const PositionFix& fix, const char** failed_operation) {
  LocationEstimation estimate(true, Point2D(fix.lat_deg * kDegreeToRadian,
                                            fix.lon_deg * kDegreeToRadian));
  ostrel::List<LookupRecord> lookups;
  for (const HeardAp& heard : scan.heard) {
    MacAddress mac;
    if (mac.setMac(heard.mac.data()) == 0) {
      // Inserting at the front reverses the order heard; a MAC that setMac refuses is left out.
      lookups.insertFront(LookupRecord(ScanRecord(mac)));
    }
  }
  int code = recorder.visit(estimate);
  if (code != 0) {
    *failed_operation = "visit";
    return code;
  }
  code = recorder.hit(estimate, lookups);
  // On success failed_operation is left untouched, so callers must check the code first.
  if (code != 0) *failed_operation = "hit";
  return code;
}

}  // namespace positioning
}  // namespace telvar
