// PlaceGrid: places bucketed in square cells, for finding those within a
// radius of a point without looking at every one; the synthetic towns' APs
// as a receiver could hear them.

#ifndef TOOLS_DEMO_PLACE_GRID_H_
#define TOOLS_DEMO_PLACE_GRID_H_

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tools/positioning/local_frame.h"

namespace telvar {
namespace demo {

class PlaceGrid {
 public:
  PlaceGrid(double cell_m, double radius_m)
      : cell_m_(cell_m), radius_m_(radius_m) {}

  // Adds place `index` at `at`; indexes need not be dense.
  void Add(size_t index, const positioning::LocalPoint& at) {
    if (at_.size() <= index) at_.resize(index + 1);
    at_[index] = at;
    cells_[Key(CellOf(at.east_m), CellOf(at.north_m))].push_back(index);
  }

  // Calls visit(index, distance) for the places within the radius of `p`,
  // cell by cell, in the order they were added within a cell.
  template <typename Visit>
  void Near(const positioning::LocalPoint& p, Visit visit) const {
    const long reach = static_cast<long>(std::ceil(radius_m_ / cell_m_));
    const long ce = CellOf(p.east_m), cn = CellOf(p.north_m);
    for (long e = ce - reach; e <= ce + reach; ++e) {
      for (long n = cn - reach; n <= cn + reach; ++n) {
        auto it = cells_.find(Key(e, n));
        if (it == cells_.end()) continue;
        for (size_t i : it->second) {
          const double d = positioning::Distance(at_[i], p);
          if (d <= radius_m_) visit(i, d);
        }
      }
    }
  }

 private:
  long CellOf(double m) const {
    return static_cast<long>(std::floor(m / cell_m_));
  }
  static int64_t Key(long e, long n) {
    return static_cast<int64_t>(e) * 1000003 + n;
  }

  double cell_m_;
  double radius_m_;
  std::vector<positioning::LocalPoint> at_;
  std::unordered_map<int64_t, std::vector<size_t>> cells_;
};

}  // namespace demo
}  // namespace telvar

#endif  // TOOLS_DEMO_PLACE_GRID_H_
