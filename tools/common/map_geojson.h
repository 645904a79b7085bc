// The parts of every map the tools write as GeoJSON (RFC 7946): positions
// in its longitude-first order, points, rectangles, line strings, features,
// and the FeatureCollection text with one feature a line, so that a file
// stays readable and grows with its features only.

#ifndef TOOLS_COMMON_MAP_GEOJSON_H_
#define TOOLS_COMMON_MAP_GEOJSON_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/common/geo_point.h"

namespace telvar {
namespace common {

using Json = nlohmann::ordered_json;

// [longitude, latitude], each to 7 decimals (PrintedDegrees).
Json GeoJsonPosition(const GeoPoint& point);

Json GeoJsonPoint(const GeoPoint& point);

// The rectangle as a polygon whose ring runs counter-clockwise from the
// south-west corner (east, north, west, back south) and is closed, as RFC
// 7946 asks of exterior rings.
Json GeoJsonRectangle(const GeoBox& box);

Json GeoJsonLineString(const std::vector<GeoPoint>& points);

Json GeoJsonFeature(Json geometry, Json properties);

// A FeatureCollection built one feature at a time.
class GeoJsonCollection {
 public:
  GeoJsonCollection();

  void Add(const Json& feature);
  // The whole document, ending in a line end.
  std::string Finish();

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_MAP_GEOJSON_H_
