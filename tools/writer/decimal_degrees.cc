/*
 * Converts degrees to whole decimal units and back through text, so that FarEdge can add integers
 * instead of doubles.
 */
#include "tools/writer/decimal_degrees.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace telvar {
namespace writer {

namespace {

constexpr int kMinDegreeDecimals = 4;

}  // namespace

int DecimalsOf(double degrees) {
  const double magnitude = std::fabs(degrees);
  double scale = std::pow(10.0, kMinDegreeDecimals);
  for (int decimals = kMinDegreeDecimals; decimals < kMaxDegreeDecimals;
       ++decimals) {
    const double scaled = magnitude * scale;
    // The tolerance is relative: 0.0125 scales to 125 and needs 4 decimals. Zero passes at once,
    // as 0 <= 0.
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) {
      return decimals;
    }
    scale *= 10.0;
  }
  return kMaxDegreeDecimals;
}

int64_t DegreeUnits(double degrees, int decimals) {
  return std::llround(degrees * std::pow(10.0, decimals));
}

double DegreesOfUnits(int64_t units, int decimals) {
  // "123e-4": no decimal point, so the locale cannot change the reading.
  char text[40];
  std::snprintf(text, sizeof(text), "%llde-%d", static_cast<long long>(units),
                decimals);
  return std::strtod(text, nullptr);
}

double FarEdge(double origin, double step) {
  // Both values need the same scale to be added: 48.1 and 0.00005 take 5 decimals, 4810000 + 5
  // units, read back as 48.10005.
  const int decimals = std::max(DecimalsOf(origin), DecimalsOf(step));
  return DegreesOfUnits(
      DegreeUnits(origin, decimals) + DegreeUnits(step, decimals), decimals);
}

}  // namespace writer
}  // namespace telvar
