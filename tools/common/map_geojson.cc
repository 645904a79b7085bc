/*
 * Builds GeoJSON geometries and features as JSON values and joins features into one collection
 * text. Every coordinate passes through GeoJsonPosition, which fixes the axis order and the
 * rounding in one place. GeoJsonCollection keeps the text unclosed while features are added, and
 * Finish supplies the closing brackets.
 */
#include "tools/common/map_geojson.h"

#include <utility>

#include "tools/common/number_text.h"
namespace telvar {
namespace common {

Json GeoJsonPosition(const GeoPoint& point) {
  return Json::array(
      {PrintedDegrees(point.lon_deg), PrintedDegrees(point.lat_deg)});
}

Json GeoJsonPoint(const GeoPoint& point) {
  return Json{{"type", "Point"}, {"coordinates", GeoJsonPosition(point)}};
}

Json GeoJsonRectangle(const GeoBox& box) {
  const GeoPoint south_west(Latitude{box.south}, Longitude{box.west});
  const GeoPoint south_east(Latitude{box.south}, Longitude{box.east});
  const GeoPoint north_east(Latitude{box.north}, Longitude{box.east});
  const GeoPoint north_west(Latitude{box.north}, Longitude{box.west});
  Json ring =
      Json::array({GeoJsonPosition(south_west), GeoJsonPosition(south_east),
                   GeoJsonPosition(north_east), GeoJsonPosition(north_west),
                   GeoJsonPosition(south_west)});
  // A polygon's coordinates are a list of rings, so the single ring needs one more array around
  // it.
  return Json{{"type", "Polygon"}, {"coordinates", Json::array({ring})}};
}

Json GeoJsonLineString(const std::vector<GeoPoint>& points) {
  Json line = Json::array();
  for (const GeoPoint& point : points) line.push_back(GeoJsonPosition(point));
  return Json{{"type", "LineString"}, {"coordinates", line}};
}

Json GeoJsonFeature(Json geometry, Json properties) {
  return Json{{"type", "Feature"},
              {"geometry", std::move(geometry)},
              {"properties", std::move(properties)}};
}

GeoJsonCollection::GeoJsonCollection()
    : text_("{\"type\": \"FeatureCollection\", \"features\": [") {}

void GeoJsonCollection::Add(const Json& feature) {
  // The separator goes before each feature, so no comma trails the last one.
  text_ += first_ ? "\n" : ",\n";
  first_ = false;
  text_ += feature.dump();
}

// Closes a copy and leaves `text_` open; with no features the array is simply empty.
std::string GeoJsonCollection::Finish() { return text_ + "\n]}\n"; }

}  // namespace common
}  // namespace telvar
