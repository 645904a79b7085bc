#include "tools/cli/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace telvar {
namespace cli {

namespace {

constexpr int kMinDecimals = 4;
constexpr int kMaxDecimals = 9;

// The fewest decimals (kMinDecimals to kMaxDecimals) that write `step`
// without loss to a relative 1e-9.
int DecimalsOf(double step) {
  double scale = std::pow(10.0, kMinDecimals);
  for (int decimals = kMinDecimals; decimals < kMaxDecimals; ++decimals) {
    const double scaled = step * scale;
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) {
      return decimals;
    }
    scale *= 10.0;
  }
  return kMaxDecimals;
}

// index × step rounded to `decimals`: the double nearest to the name's
// number, as strtod would read it, since both the whole number of
// 10^-decimals and the power of ten are exact and the division rounds once.
double RoundedMultiple(int64_t index, double step, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(static_cast<double>(index) * step * scale) / scale;
}

// The index i with origin(i) <= value < origin(i + 1). The floor of the
// quotient is off by one where rounding of either side crosses a boundary.
template <typename Origin>
int64_t IndexOf(double value, double step, Origin origin) {
  int64_t index = static_cast<int64_t>(std::floor(value / step));
  while (value < origin(index)) --index;
  while (value >= origin(index + 1)) ++index;
  return index;
}

}  // namespace

TileGrid::TileGrid(double step_lat_deg, double step_lon_deg)
    : step_lat_deg_(step_lat_deg),
      step_lon_deg_(step_lon_deg),
      decimals_(std::max(DecimalsOf(step_lat_deg), DecimalsOf(step_lon_deg))) {}

int64_t TileGrid::RowOf(double lat_deg) const {
  return IndexOf(lat_deg, step_lat_deg_,
                 [this](int64_t row) { return CellLatitude(row); });
}

int64_t TileGrid::ColumnOf(double lon_deg) const {
  return IndexOf(lon_deg, step_lon_deg_,
                 [this](int64_t column) { return CellLongitude(column); });
}

double TileGrid::CellLatitude(int64_t row) const {
  return RoundedMultiple(row, step_lat_deg_, decimals_);
}

double TileGrid::CellLongitude(int64_t column) const {
  return RoundedMultiple(column, step_lon_deg_, decimals_);
}

std::string TileGrid::TileFileName(int64_t row, int64_t column) const {
  char name[96];
  std::snprintf(name, sizeof(name), "%+0*.*f_%+0*.*f.tile", decimals_ + 4,
                decimals_, CellLatitude(row), decimals_ + 5, decimals_,
                CellLongitude(column));
  return name;
}

}  // namespace cli
}  // namespace telvar
