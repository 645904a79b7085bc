// From an AP's position and error figures to the codes of its AP record:
// the inverse of what TileFileImp::lookup and LoadNedApInfo make of them.
//
// lookup places an AP at
//   latitude  = north × unit / 111132.7 + latitude_deg
//   longitude = east × unit / (cos(latitude_deg × 0.0174532925) × 111132.7)
//               + longitude_deg
// (degrees, the cosine of the tile origin's latitude). The codes here are
// those formulas solved for north and east and rounded to the nearest
// whole unit, so a lookup gives each AP back within half a unit. Error
// figures go to the smallest code whose metres, by the host's code curves,
// are at least the given metres: a lookup never reports less error than
// was put in.

#ifndef TOOLS_WRITER_AP_ENCODING_H_
#define TOOLS_WRITER_AP_ENCODING_H_

#include <cstdint>

#include "tools/common/ap_list.h"

namespace telvar {
namespace writer {

struct StoredTileHeader;
class StoredTileWriter;

// The header values that an AP's north and east codes depend on.
struct TileFrame {
  double latitude_deg = 0.0;  // origin, the south-west corner
  double longitude_deg = 0.0;
  double step_in_latitude_deg = 0.0;
  double step_in_longitude_deg = 0.0;
  int num_bytes_for_distance = 2;
  int distance_unit_in_meters = 1;
};

// The largest AP error code: bit 7 of the byte must stay clear.
constexpr uint8_t kMaxApErrorCode = 127;
// The largest HEPE step, the high nibble of the HEPE/reliability code.
constexpr uint8_t kMaxHepeStep = 15;
// The largest distance unit the header can carry.
constexpr int kMaxDistanceUnit = 255;

// The largest north or east code of `num_bytes` bytes.
uint32_t MaxDistanceCode(int num_bytes);

// The tile's extent in metres as lookup measures it: northward, and
// eastward along the origin's latitude.
double NorthExtentMeters(const TileFrame& frame);
double EastExtentMeters(const TileFrame& frame);

// The smallest distance unit whose codes of the frame's byte count reach
// across the whole tile in both directions; 0 when even kMaxDistanceUnit
// does not. The frame's own unit is not looked at.
int SmallestDistanceUnit(const TileFrame& frame);

// True iff the position lies in the tile: from its origin (included) to
// origin + step (excluded) in latitude and in longitude, the far edge the
// decimal sum (FarEdge), the same on every target.
bool TileContains(const TileFrame& frame, double lat_deg, double lon_deg);

// The north and east codes of a position. Returns false, leaving both
// untouched, when the position lies south or west of the origin or when a
// code does not fit the frame's bytes.
bool EncodeOffsets(const TileFrame& frame, double lat_deg, double lon_deg,
                   uint32_t* north, uint32_t* east);

// The smallest AP error code whose metres are at least `mar_m`, at most
// kMaxApErrorCode.
uint8_t ApErrorCode(double mar_m);

// The HEPE/reliability code: the smallest HEPE step whose metres are at
// least `hepe_m` (at most kMaxHepeStep) in the high nibble, `reliability`
// (0 to 15) in the low nibble.
uint8_t HepeReliabilityCode(double hepe_m, uint8_t reliability);

// Bytes of an AP record: the north and east codes of `num_bytes` each, the
// AP error code and, when asked for, the HEPE/reliability code.
int ApRecordSize(int num_bytes, bool with_hepe_reliability);

// The frame's origin, steps, code bytes and unit into `*header`, and back.
void SetFrame(const TileFrame& frame, StoredTileHeader* header);
TileFrame FrameOf(const StoredTileHeader& header);

// Adds `ap` to the tile at its codes in `frame`, with its HEPE/reliability
// code when asked for. Returns false, adding nothing, when the AP's
// position has no codes in the frame.
bool AddAp(const TileFrame& frame, const common::ListedAp& ap,
           bool with_hepe_reliability, StoredTileWriter* tile);

}  // namespace writer
}  // namespace telvar

#endif  // TOOLS_WRITER_AP_ENCODING_H_
