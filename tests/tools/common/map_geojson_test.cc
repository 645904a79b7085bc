/*
 * Pins the GeoJSON made from points, lines, boxes and features. Shapes are compared as parsed
 * JSON, so the spacing of the expected text does not matter, while rounding and the layout of a
 * collection are compared as text, where each character counts. Features are added to a collection
 * one by one and Finish returns the whole document.
 */
#include "tools/common/map_geojson.h"

#include <gtest/gtest.h>

namespace {

using telvar::common::GeoBox;
using telvar::common::GeoPoint;
using telvar::common::Json;
using telvar::common::Latitude;
using telvar::common::Longitude;

// RFC 7946 puts the longitude first; a swap would move Turin to Somalia.
TEST(MapGeoJson, PositionsAreLongitudeFirst) {
  const GeoPoint turin(Latitude{45.07}, Longitude{7.69});
  EXPECT_EQ(telvar::common::GeoJsonPosition(turin),
            Json::parse("[7.69,45.07]"));
  EXPECT_EQ(telvar::common::GeoJsonPoint(turin),
            Json::parse(R"({"type":"Point","coordinates":[7.69,45.07]})"));
  EXPECT_EQ(telvar::common::GeoJsonLineString(
                {turin, GeoPoint(Latitude{45.5}, Longitude{7.0})}),
            Json::parse(R"({"type":"LineString",
                            "coordinates":[[7.69,45.07],[7.0,45.5]]})"));
}

// Positions are derived figures: printed to 1e-7 degrees, not with the
// noise of their arithmetic in sixteen decimals.
TEST(MapGeoJson, PositionsArePrintedToSevenDecimals) {
  const GeoPoint noisy(Latitude{45.46711761704701}, Longitude{-7.000000049});
  // Compared as text to show the digits: 45.46711761704701 rounds to 45.4671176, and -7.000000049
  // is less than half a step of 1e-7 from -7.0.
  EXPECT_EQ(telvar::common::GeoJsonPosition(noisy).dump(), "[-7.0,45.4671176]");
  // Already at seven decimals, so rounding must give back the same digits with no new tail.
  const GeoPoint exact(Latitude{-89.9999999}, Longitude{179.1234567});
  EXPECT_EQ(telvar::common::GeoJsonPosition(exact).dump(),
            "[179.1234567,-89.9999999]");
}

TEST(MapGeoJson, RectangleRingIsClosedAndCounterClockwise) {
  // The box lists latitude before longitude but positions are the other way round. The ring runs
  // south-west, south-east, north-east, north-west and back to the start: five positions for four
  // corners.
  const GeoBox box{45.0, 7.0, 45.5, 7.25};  // south, west, north, east
  EXPECT_EQ(telvar::common::GeoJsonRectangle(box),
            Json::parse(R"({"type":"Polygon","coordinates":[[
                [7.0,45.0],[7.25,45.0],[7.25,45.5],[7.0,45.5],[7.0,45.0]]]})"));
}

TEST(MapGeoJson, CollectionHoldsOneFeatureALine) {
  telvar::common::GeoJsonCollection empty;
  EXPECT_EQ(empty.Finish(),
            "{\"type\": \"FeatureCollection\", \"features\": [\n]}\n");

  telvar::common::GeoJsonCollection two;
  const Json point =
      telvar::common::GeoJsonPoint(GeoPoint(Latitude{1.5}, Longitude{2.5}));
  two.Add(telvar::common::GeoJsonFeature(point, {{"n", 1}}));
  two.Add(telvar::common::GeoJsonFeature(point, {{"n", 2}}));
  const std::string text = two.Finish();
  const std::string feature =
      R"({"type":"Feature","geometry":{"type":"Point","coordinates":[2.5,1.5]},)";
  // The comma stands between features and not after the last, which JSON would reject.
  EXPECT_EQ(text, "{\"type\": \"FeatureCollection\", \"features\": [\n" +
                      feature + R"("properties":{"n":1}})" + ",\n" + feature +
                      R"("properties":{"n":2}})" + "\n]}\n");
  const Json parsed = Json::parse(text);
  EXPECT_EQ(parsed["features"].size(), 2u);
}

}  // namespace
