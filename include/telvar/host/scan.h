// Scan and fix types of the host: ScanRecord, LookupRecord,
// LocationEstimation.

#ifndef TELVAR_HOST_SCAN_H_
#define TELVAR_HOST_SCAN_H_

#include <telvar/host/host_export.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>

namespace telvar {

// One scanned access point.
class OSTREL_EXPORT ScanRecord {
 public:
  ScanRecord() : rssi(0) {}
  explicit ScanRecord(const MacAddress& scanned) : mac(scanned), rssi(0) {}

  // Copies the scanned MAC into `*out`. Returns 0; 1 when `out` is null or
  // the record holds no MAC.
  int getMac(MacAddress* out) const;

  MacAddress mac;
  int rssi;  // dBm; not read by the tile layer
};

// One AP of a scan as the host hands it to the usage recorder.
struct OSTREL_EXPORT LookupRecord {
  LookupRecord() = default;
  explicit LookupRecord(const ScanRecord& record) : scan(record) {}

  ScanRecord scan;
};

// A position fix: a one-byte validity flag, then the position in radians.
struct OSTREL_EXPORT LocationEstimation {
  LocationEstimation() : valid(false) {}
  LocationEstimation(bool is_valid, const Point2D& at)
      : valid(is_valid), position(at) {}

  bool valid;
  Point2D position;
};

}  // namespace telvar

#endif  // TELVAR_HOST_SCAN_H_
