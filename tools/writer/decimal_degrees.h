// Degrees as whole numbers of 10^-decimals: how the grid's cell origins and
// a tile's far edges are formed, so that no floating-point evaluation
// precision changes them. A sum or product of doubles may be carried in
// more bits than a double has (x87's 80 on 32-bit x86) and so land on the
// other side of a cell edge than it does elsewhere; whole numbers are
// exact, and the one conversion back to degrees rounds as strtod does.

#ifndef TOOLS_WRITER_DECIMAL_DEGREES_H_
#define TOOLS_WRITER_DECIMAL_DEGREES_H_

#include <cstdint>

namespace telvar {
namespace writer {

// The most decimals the grid and the edges keep.
constexpr int kMaxDegreeDecimals = 9;

// The fewest decimals, from 4 to kMaxDegreeDecimals, that write `degrees`
// to a relative 1e-9; kMaxDegreeDecimals when none does.
int DecimalsOf(double degrees);

// `degrees` in units of 10^-decimals, rounded to the nearest whole unit.
// For a value of at most `decimals` decimals the product lies within a
// hair of a whole number, so the rounding cannot go either way.
int64_t DegreeUnits(double degrees, int decimals);

// The double nearest to units × 10^-decimals, read from its decimal text
// by strtod, which rounds correctly whatever the floating-point unit.
double DegreesOfUnits(int64_t units, int decimals);

// The double nearest to the decimal sum of `origin` and `step`, each taken
// with the decimals it needs: the far edge of a tile, from origin
// (included) to origin + step (excluded).
double FarEdge(double origin, double step);

}  // namespace writer
}  // namespace telvar

#endif  // TOOLS_WRITER_DECIMAL_DEGREES_H_
