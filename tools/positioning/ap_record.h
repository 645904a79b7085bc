// ApRecord: one access point as learned from observation logs, the unit of
// the AP list that tiles are built from.

#ifndef TOOLS_POSITIONING_AP_RECORD_H_
#define TOOLS_POSITIONING_AP_RECORD_H_

#include "tools/positioning/mac_text.h"

namespace telvar {
namespace positioning {

struct ApRecord {
  MacBytes mac{};
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  double mar_m = 0.0;   // radius over which the AP is heard
  double hepe_m = 0.0;  // uncertainty of the position
  int reliability = 0;  // 0 to 15, growing with observations and spread
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_AP_RECORD_H_
