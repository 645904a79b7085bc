// The constants with which a lookup turns an AP's north and east offsets
// into latitude and longitude around the tile origin. The tile writer
// converts positions back into offsets with the same ones.

#ifndef TILE_AP_POSITION_H_
#define TILE_AP_POSITION_H_

namespace telvar {
namespace ap_position {

constexpr double kMeterPerDegreeLatitude = 111132.7;
// The shorter degree-to-radian value that the longitude scale has always
// used; kept so that positions stay the same to the last digit.
constexpr double kDegreeToRadianForCosine = 0.0174532925;

}  // namespace ap_position
}  // namespace telvar

#endif  // TILE_AP_POSITION_H_
