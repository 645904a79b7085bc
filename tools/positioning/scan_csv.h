// Scan files: CSV "scan_id,mac,rssi", one line per access point heard, RSSI
// in dBm and possibly empty, read with the tools' CSV reader (RFC 4180
// quoting). A header line, when there is one, names the columns, found by
// name in any order (rssi may be left out, other columns are ignored);
// without one the columns are scan_id,mac,rssi. Lines of one scan need not
// be adjacent; scans keep the order in which their ids first appear.

#ifndef TOOLS_POSITIONING_SCAN_CSV_H_
#define TOOLS_POSITIONING_SCAN_CSV_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/mac_text.h"

namespace telvar {
namespace positioning {

struct HeardAp {
  common::MacBytes mac{};
  bool has_rssi = false;
  int rssi_dbm = 0;
};

struct Scan {
  std::string id;
  std::vector<HeardAp> heard;
};

struct ScanReadResult {
  std::vector<Scan> scans;
  uint64_t bad_lines = 0;
  std::vector<uint64_t> first_bad_lines;  // at most 10
  bool read_failed = false;
};

ScanReadResult ReadScans(std::FILE* in);

// Writes the header and one line per heard AP. Returns false on a write
// error.
bool WriteScans(std::FILE* out, const std::vector<Scan>& scans);

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_SCAN_CSV_H_
