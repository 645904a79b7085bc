// The host's controller: configuration numbers read by the tile layer.
//
// telvar::pController points at a default instance with the values below;
// a host may point it at its own instance. The library only reads it.

#ifndef TELVAR_HOST_CONTROLLER_H_
#define TELVAR_HOST_CONTROLLER_H_

#include <cstdint>

#include <telvar/host/host_export.h>

namespace telvar {

struct OSTREL_EXPORT Controller {
  int32_t usageBucketSizeSec = 86400;      // one day
  int32_t usageRecordMaxAgeSec = 2592000;  // 30 days
  double tileAdjacencyMargin = 500.0;      // metres, for is_in_boundary
  int32_t hitDistanceThresholdM = 250;     // metres
  bool usageDebugLog = false;
};

OSTREL_EXPORT extern Controller* pController;

}  // namespace telvar

#endif  // TELVAR_HOST_CONTROLLER_H_
