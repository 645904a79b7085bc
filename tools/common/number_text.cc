#include "tools/common/number_text.h"

#include <cmath>

namespace telvar {
namespace common {
namespace {

// The whole number of `scale`ths nearest to `value`, divided back: both
// steps round once, so the result is the double nearest to the decimal.
// Values too large to scale (and NaN, infinities) are left as they are.
double RoundedTo(double value, double scale) {
  const double scaled = value * scale;
  if (!(std::fabs(scaled) < 9e15)) return value;
  return std::round(scaled) / scale;
}

}  // namespace

double PrintedDegrees(double degrees) { return RoundedTo(degrees, 1e7); }

double PrintedMetres(double metres) { return RoundedTo(metres, 10.0); }

}  // namespace common
}  // namespace telvar
