#include "usage/tile_origin_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/usage/usage_test_support.h"
#include "usage/usage_history_format.h"

namespace {

using telvar::TileDescriptor;
using telvar::TileWithUsage;
using telvar::usage::FirstTileNamedBy;
using telvar::usage::TileOriginIndex;
using telvar_test::TileList;

constexpr double kT = telvar::usage::kMatchTolerance;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TileDescriptor Desc(double lat, double lon, float lat_step, float lon_step) {
  TileDescriptor desc;
  desc.latitude = lat;
  desc.longitude = lon;
  desc.latitudeStep = lat_step;
  desc.longitudeStep = lon_step;
  return desc;
}

// The index must name, for every descriptor, the tile that a walk of the
// list from its head names.
void ExpectSameAsWalk(TileList& tiles,
                      const std::vector<TileDescriptor>& descs) {
  const TileOriginIndex index(tiles.list());
  for (const TileDescriptor& desc : descs) {
    EXPECT_EQ(index.FirstTileNamedBy(desc),
              FirstTileNamedBy(tiles.list(), desc))
        << desc.latitude << " " << desc.longitude << " " << desc.latitudeStep
        << " " << desc.longitudeStep;
  }
}

TEST(TileOriginIndex, NamesTheFirstMatchingTileOfTheList) {
  TileList tiles;
  TileWithUsage* a = tiles.Add(45.0, 7.0, 0.5, 0.5);
  TileWithUsage* b = tiles.Add(45.0, 7.0, 0.5, 0.5);   // a duplicate of a
  TileWithUsage* c = tiles.Add(45.0, 7.0, 0.25, 0.5);  // another extent
  // Within the tolerance of d, in the neighbouring 1/1024-degree cell.
  TileWithUsage* d = tiles.Add(10.0 + 0.5 * kT, 20.0, 1.0, 1.0);
  TileWithUsage* e = tiles.Add(10.0 - 0.5 * kT, 20.0, 1.0, 1.0);
  tiles.Add(kNaN, 7.0, 0.5, 0.5);
  tiles.Add(45.0, kInf, 0.5, 0.5);
  const TileOriginIndex index(tiles.list());
  struct Case {
    TileDescriptor desc;
    TileWithUsage* named;
  } cases[] = {
      {Desc(45.0, 7.0, 0.5f, 0.5f), a},
      {Desc(45.0 + 0.9 * kT, 7.0 - 0.9 * kT, 0.5f, 0.5f), a},
      {Desc(45.0 + kT, 7.0, 0.5f, 0.5f), nullptr},
      {Desc(45.0, 7.0, 0.25f, 0.5f), c},
      // Both lie within the tolerance; d comes first in the list.
      {Desc(10.0, 20.0, 1.0f, 1.0f), d},
      {Desc(10.0 - kT, 20.0, 1.0f, 1.0f), e},
      {Desc(kNaN, 7.0, 0.5f, 0.5f), nullptr},
      {Desc(45.0, kInf, 0.5f, 0.5f), nullptr},
      {Desc(-45.0, -7.0, 0.5f, 0.5f), nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.FirstTileNamedBy(c.desc), c.named)
        << c.desc.latitude << " " << c.desc.longitude;
    EXPECT_EQ(FirstTileNamedBy(tiles.list(), c.desc), c.named);
  }
  EXPECT_NE(b, nullptr);  // b is never named: a always comes first
}

// Origins on and around the edges of the index's cells, at the edges of
// the tolerance, negative, near zero and far out, drawn against each other.
TEST(TileOriginIndex, AgreesWithTheWalkAroundCellEdgesAndFarOut) {
  const double cell = 1.0 / 1024;
  std::vector<double> origins = {0.0, -0.0, 1e-300, -1e-300, 3e9, -3e9, 1e300};
  for (double base : {0.0, 45.0 * 1024 * cell, -7.0, 179.999}) {
    for (double k : {-1.0, 0.0, 1.0, 2.0}) {
      const double edge = std::floor(base / cell + k) * cell;
      for (double off : {0.0, 0.5 * kT, 0.99 * kT, kT, 1.01 * kT, -0.5 * kT,
                         -0.99 * kT, -kT, 0.124 * cell, 0.126 * cell}) {
        origins.push_back(edge + off);
        origins.push_back(std::nextafter(edge + off, kInf));
      }
    }
  }
  TileList tiles;
  for (double lat : origins) tiles.Add(lat, origins[0], 0.5, 0.5);
  for (double lon : origins) tiles.Add(45.0, lon, 0.5, 0.5);
  std::vector<TileDescriptor> descs;
  for (double v : origins) {
    descs.push_back(Desc(v, origins[0], 0.5f, 0.5f));
    descs.push_back(Desc(45.0, v, 0.5f, 0.5f));
    descs.push_back(Desc(v, v, 0.5f, 0.5f));
  }
  ExpectSameAsWalk(tiles, descs);
}

TEST(TileOriginIndex, AgreesWithTheWalkOnCrowdedRandomTiles) {
  std::mt19937 random(12345);
  // Few distinct origins, so that many tiles share or nearly share one.
  std::uniform_int_distribution<int> slot(0, 40);
  std::uniform_real_distribution<double> jitter(-2 * kT, 2 * kT);
  std::uniform_int_distribution<int> extent(1, 3);
  auto origin = [&](double base) {
    return base + slot(random) * 0.3 * kT + jitter(random);
  };
  TileList tiles;
  for (int i = 0; i < 400; ++i) {
    tiles.Add(origin(45.0), origin(-7.0), 0.1 * extent(random),
              0.1 * extent(random));
  }
  std::vector<TileDescriptor> descs;
  for (int i = 0; i < 4000; ++i) {
    descs.push_back(Desc(origin(45.0), origin(-7.0),
                         static_cast<float>(0.1 * extent(random)),
                         static_cast<float>(0.1 * extent(random))));
  }
  ExpectSameAsWalk(tiles, descs);
}

// A file saved from the list names its tiles in list order, and the index
// tries the tile after the last one named first: among crowded tiles that
// guess often matches while an earlier tile matches too, and must lose.
TEST(TileOriginIndex, AgreesWithTheWalkWhenNamedInListOrder) {
  std::mt19937 random(54321);
  std::uniform_int_distribution<int> slot(0, 6);
  std::uniform_real_distribution<double> jitter(-kT, kT);
  auto origin = [&](double base) {
    return base + slot(random) * 0.5 * kT + jitter(random);
  };
  TileList tiles;
  for (int i = 0; i < 300; ++i) tiles.Add(origin(45.0), origin(7.0), 0.5, 0.5);
  for (int i = 0; i < 100; ++i) tiles.Add(-33.0 + i, 151.0, 0.5, 0.5);
  std::vector<TileDescriptor> in_order;
  for (auto* node = tiles.list().head(); node != nullptr; node = node->next) {
    const telvar::TileFile& file = *node->value->tileFile;
    in_order.push_back(Desc(file.latitude_deg, file.longitude_deg,
                            static_cast<float>(file.step_in_latitude_deg),
                            static_cast<float>(file.step_in_longitude_deg)));
  }
  std::vector<TileDescriptor> descs = in_order;
  descs.insert(descs.end(), in_order.rbegin(), in_order.rend());
  for (const TileDescriptor& desc : in_order) {
    descs.push_back(desc);
    descs.push_back(desc);  // the same tile again: the guess has moved on
  }
  ExpectSameAsWalk(tiles, descs);
}

TEST(TileOriginIndex, EmptyListNamesNothing) {
  TileList tiles;
  const TileOriginIndex index(tiles.list());
  EXPECT_EQ(index.FirstTileNamedBy(Desc(0.0, 0.0, 0.0f, 0.0f)), nullptr);
}

}  // namespace
