// A scan: the access points one scan heard, with their signal when given.

#ifndef TOOLS_POSITIONING_SCAN_H_
#define TOOLS_POSITIONING_SCAN_H_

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

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_SCAN_H_
