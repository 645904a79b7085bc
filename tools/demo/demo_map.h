// What `telvar-tile demo` draws: the tiles, the APs they hold, the walk's
// true positions and the fixes made there; as GeoJSON (RFC 7946) and as an
// SVG picture with degree axes and a legend.

#ifndef TOOLS_DEMO_DEMO_MAP_H_
#define TOOLS_DEMO_DEMO_MAP_H_

#include <string>
#include <vector>

#include "tools/common/geo_point.h"

namespace telvar {
namespace demo {

struct MapTile {
  std::string name;
  common::GeoBox box;
  size_t aps = 0;
  bool removed = false;  // removed before its expiry, left in the trace
};

struct MapAp {
  std::string mac;
  common::GeoPoint position;
  double mar_m = 0.0;
};

struct MapFix {
  std::string scan_id;
  common::GeoPoint truth;
  bool valid = false;  // the rest is set only for a located scan
  common::GeoPoint fix;
  double accuracy_m = 0.0;
  double error_m = 0.0;
  int aps_known = 0;
};

struct DemoMap {
  std::string title;
  std::vector<MapTile> tiles;
  std::vector<MapAp> aps;
  std::vector<MapFix> walk;  // in walking order
};

// A FeatureCollection, one feature a line: a polygon per tile, a point per
// AP, the walk as a line string and a point per true position, a point per
// fix, and a line string from each fix to its truth. Each feature's
// "kind" property says which.
std::string DemoGeoJson(const DemoMap& map);

// A standalone SVG document (with its XML declaration).
std::string DemoSvg(const DemoMap& map);

}  // namespace demo
}  // namespace telvar

#endif  // TOOLS_DEMO_DEMO_MAP_H_
