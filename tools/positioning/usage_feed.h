// Feeding a located scan to the tile usage recorder, as a device does: the
// estimate becomes a position fix (`visit`), and the scan's APs the lookup
// records of a `hit` with that fix.

#ifndef TOOLS_POSITIONING_USAGE_FEED_H_
#define TOOLS_POSITIONING_USAGE_FEED_H_

#include <telvar/tile_usage_recorder.h>

#include "tools/positioning/position_estimator.h"
#include "tools/positioning/scan_csv.h"

namespace telvar {
namespace positioning {

// Records `scan`, located at `fix` (valid), with `recorder`. Returns 0, or
// the first nonzero code, with `*failed_operation` set to "visit" or "hit".
int RecordScanUsage(TileUsageRecorder& recorder, const Scan& scan,
                    const PositionFix& fix, const char** failed_operation);

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_USAGE_FEED_H_
