// Degrees and radians.
//
// Tile headers, trace records and the usage history file hold angles in
// degrees; telvar::Point2D holds radians.

#ifndef UTIL_ANGLES_H_
#define UTIL_ANGLES_H_

namespace telvar {

constexpr double kDegreeToRadian = 0.017453292519943295;
constexpr double kRadianToDegree = 57.29577951308232;

}  // namespace telvar

#endif  // UTIL_ANGLES_H_
