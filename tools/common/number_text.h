// Numbers the tools derive, as they print them: positions to 1e-7 degrees
// (about a centimetre) and distances to 0.1 m. A derived value carries the
// noise of its arithmetic in the digits below those (45.46711761704701),
// and no figure of the tiles is that fine. Values that must read back
// bit for bit (the header members) are printed whole, not through these.

#ifndef TOOLS_COMMON_NUMBER_TEXT_H_
#define TOOLS_COMMON_NUMBER_TEXT_H_

namespace telvar {
namespace common {

// The double nearest to `degrees` rounded to 7 decimals, which a JSON or
// shortest-form printer writes with at most 7 decimals.
double PrintedDegrees(double degrees);

// The same for metres, to 1 decimal.
double PrintedMetres(double metres);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_NUMBER_TEXT_H_
