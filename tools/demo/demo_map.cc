/*
 * Draws one DemoMap in two forms. DemoGeoJson turns it into features with rounded degrees; DemoSvg
 * picks the area with MapBounds, maps degrees to pixels through Projection, and joins the
 * fragments that the axes, tiles, APs, walk, scale bar and legend helpers return. In the SVG,
 * later fragments paint over earlier ones, so the order of joining matters. Both forms show the
 * true position of a scan that could not be located but leave out its fix and error line.
 */
#include "tools/demo/demo_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tools/common/map_geojson.h"
#include "tools/common/map_svg.h"
#include "tools/common/string_printf.h"
#include "tools/common/xml_text.h"

namespace telvar {
namespace demo {
namespace {

using common::GeoBox;
using common::GeoPoint;
using common::Json;
using common::Latitude;
using common::Longitude;

// ---- GeoJSON ----

// Seven decimals are about a centimetre: enough, and the file stays small.
double Rounded(double deg) { return std::round(deg * 1e7) / 1e7; }

// Points and lines both round through here, so the end of an error line has exactly the
// coordinates of the fix or truth point it touches.
GeoPoint RoundedPoint(const GeoPoint& point) {
  return GeoPoint(Latitude{Rounded(point.lat_deg)},
                  Longitude{Rounded(point.lon_deg)});
}

// `properties` is merged over the "kind" entry, so a caller that passed a "kind" of its own would
// replace the one given here.
Json Feature(const char* kind, Json geometry, Json properties) {
  Json all = {{"kind", kind}};
  all.update(properties);
  return common::GeoJsonFeature(std::move(geometry), std::move(all));
}

Json Point(const GeoPoint& point) {
  return common::GeoJsonPoint(RoundedPoint(point));
}

// The box is filled by position: south, west, north, east. All four are plain numbers, so a
// swapped pair would still compile and give a wrong rectangle.
Json TileFeature(const MapTile& t) {
  const GeoBox box{Rounded(t.box.south), Rounded(t.box.west),
                   Rounded(t.box.north), Rounded(t.box.east)};
  return Feature("tile", common::GeoJsonRectangle(box),
                 {{"name", t.name}, {"aps", t.aps}, {"removed", t.removed}});
}

// The line follows the true positions in walking order, so it also runs through scans without a
// fix, and "scans" counts those too.
Json WalkFeature(const std::vector<MapFix>& walk) {
  std::vector<GeoPoint> line;
  for (const MapFix& w : walk) line.push_back(RoundedPoint(w.truth));
  return Feature("walk", common::GeoJsonLineString(line),
                 {{"scans", walk.size()}});
}

// ---- SVG ----

constexpr double kPlotSize = 820.0;  // the longer side of the plot, px
// Left margin: holds the latitude labels, which end 6 px from the plot, and the rotated axis title
// 66 px from it.
constexpr double kLeft = 84.0;
// Top margin: the title's baseline lies at y = 30, above the plot's edge at 56.
constexpr double kTop = 56.0;
// Bottom margin: the longitude labels sit 18 px and the axis title 42 px below the plot.
constexpr double kBottom = 58.0;
// The legend starts 24 px right of the plot, which leaves it 226 px of this width.
constexpr double kLegendWidth = 250.0;

// Starts inside out, south above north and west beyond east, so that the first Grow sets all four
// sides. South still above north afterwards means that nothing was added.
struct Bounds {
  double south = 90.0, west = 180.0, north = -90.0, east = -180.0;
  void Grow(double lat, double lon) {
    south = std::min(south, lat);
    north = std::max(north, lat);
    west = std::min(west, lon);
    east = std::max(east, lon);
  }
};

// The area covers the tiles and the true positions, not the fixes. A fix far off therefore does
// not shrink the rest of the map; DemoSvg's clip path cuts it at the plot's edge.
GeoBox MapBounds(const DemoMap& map) {
  Bounds b;
  for (const MapTile& t : map.tiles) {
    b.Grow(t.box.south, t.box.west);
    b.Grow(t.box.north, t.box.east);
  }
  for (const MapFix& w : map.walk) b.Grow(w.truth.lat_deg, w.truth.lon_deg);
  // With no tiles and no walk the box is still inside out; a small valid one takes its place, so
  // the projection gets a positive extent.
  if (b.south > b.north) b = Bounds{0.0, 0.0, 0.001, 0.001};
  // One margin for all four sides, from the longer side in degrees: a box of 0.05 by 0.04 degrees
  // grows by 0.0015 on each side.
  const double pad = 0.03 * std::max(b.north - b.south, b.east - b.west);
  return GeoBox{b.south - pad, b.west - pad, b.north + pad, b.east + pad};
}

// The demo's projection: the longer side kPlotSize pixels, the plot's
// corner at (kLeft, kTop).
class Projection : public common::MapProjection {
 public:
  explicit Projection(const GeoBox& box)
      : MapProjection(box, kPlotSize, kLeft, kTop) {}
  double Width() const { return PlotWidth(); }
  double Height() const { return PlotHeight(); }
  double Pixels(double metres) const { return PixelsOfMeters(metres); }
  const GeoBox& bounds() const { return box(); }
};

// A round step that gives four to ten ticks over `span`.
double TickStep(double span) {
  // The factors 2, 2.5, 2 repeat, so the steps run 1e-6, 2e-6, 5e-6, 1e-5 and so on. A span of
  // 0.053 rejects 0.005 (10.6 steps) and stops at 0.01 (5.3 steps).
  double step = 1e-6;
  for (int i = 0; span / step > 10.0; ++i) step *= (i % 3 == 1) ? 2.5 : 2.0;
  return step;
}

std::string Axes(const Projection& p) {
  const GeoBox& b = p.bounds();
  const double right = kLeft + p.Width();
  const double bottom = kTop + p.Height();
  std::string svg = common::StringPrintf(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
      "fill=\"#fcfcfa\" stroke=\"#444\"/>\n",
      kLeft, kTop, p.Width(), p.Height());
  // Both axes share the step of the longer side, so grid lines are equally far apart in degrees of
  // latitude and of longitude.
  const double step = TickStep(std::max(b.north - b.south, b.east - b.west));
  // Just enough decimals to show the step: 0.005 has -log10 of about 2.3 and gets three. The 1e-9
  // keeps a rounding error in the logarithm from giving 0.01 a third decimal.
  const int decimals =
      std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  // Starts at the first multiple of the step inside the box: a south edge of 59.3312 with step
  // 0.005 gives 11867 * 0.005 = 59.335.
  for (double lat = std::ceil(b.south / step) * step; lat <= b.north;
       lat += step) {
    const double y = p.Y(lat);
    // SVG text hangs on its baseline; 4 px lower puts the middle of the digits about on the grid
    // line.
    svg += common::StringPrintf(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
        "class=\"grid\"/><text x=\"%.1f\" y=\"%.1f\" "
        "text-anchor=\"end\">%.*f\u00B0</text>\n",
        kLeft, y, right, y, kLeft - 6, y + 4, decimals, lat);
  }
  for (double lon = std::ceil(b.west / step) * step; lon <= b.east;
       lon += step) {
    const double x = p.X(lon);
    svg += common::StringPrintf(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
        "class=\"grid\"/><text x=\"%.1f\" y=\"%.1f\" "
        "text-anchor=\"middle\">%.*f\u00B0</text>\n",
        x, kTop, x, bottom, x, bottom + 18, decimals, lon);
  }
  svg += common::StringPrintf(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">longitude "
      "(degrees east)</text>\n",
      kLeft + p.Width() / 2, bottom + 42);
  // The move comes before the turn, so the text is centred on that point and reads upwards.
  svg += common::StringPrintf(
      "<text transform=\"translate(%.1f %.1f) rotate(-90)\" "
      "text-anchor=\"middle\">latitude (degrees north)</text>\n",
      kLeft - 66, kTop + p.Height() / 2);
  return svg;
}

// The length in metres is fixed and its pixel width follows the projection, so the bar grows as
// the mapped area shrinks. A translucent white box behind it keeps the label readable over tiles.
std::string ScaleBar(const Projection& p) {
  const double metres = 500.0;
  const double x = kLeft + 14;
  const double y = kTop + p.Height() - 16;
  return common::StringPrintf(
      "<g class=\"scale\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
      "height=\"26\" fill=\"white\" fill-opacity=\"0.85\"/>"
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000\" "
      "stroke-width=\"3\"/><text x=\"%.1f\" y=\"%.1f\" "
      "text-anchor=\"middle\">%.0f m</text></g>\n",
      x - 6, y - 18, p.Pixels(metres) + 12, x, y, x + p.Pixels(metres), y,
      x + p.Pixels(metres) / 2, y - 6, metres);
}

std::string Tiles(const Projection& p, const std::vector<MapTile>& tiles) {
  std::string svg;
  for (const MapTile& t : tiles) {
    // SVG's y axis points down, so a tile's upper left corner is its north-west one, and south
    // minus north gives a positive height.
    const double x = p.X(t.box.west);
    const double y = p.Y(t.box.north);
    svg += common::StringPrintf(
        "<rect class=\"%s\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
        "height=\"%.1f\"><title>",
        t.removed ? "tile removed" : "tile", x, y, p.X(t.box.east) - x,
        p.Y(t.box.south) - y);
    // The title child is what browsers show as a tooltip. The name is the one free text here, so
    // it alone is escaped.
    svg += common::XmlEscaped(t.name) +
           common::StringPrintf(", %zu APs", t.aps) +
           (t.removed ? ", removed" : "") + "</title></rect>\n";
    if (t.removed) {
      // Two lines around the tile's centre, with baselines 15 px apart.
      svg += common::StringPrintf(
          "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
          "class=\"label\">removed tile,</text><text x=\"%.1f\" y=\"%.1f\" "
          "text-anchor=\"middle\" class=\"label\">in the trace</text>\n",
          (x + p.X(t.box.east)) / 2, (y + p.Y(t.box.south)) / 2 - 2,
          (x + p.X(t.box.east)) / 2, (y + p.Y(t.box.south)) / 2 + 13);
    }
  }
  return svg;
}

std::string Aps(const Projection& p, const std::vector<MapAp>& aps) {
  // Styling the group instead of each circle keeps the line for an AP short.
  std::string svg = "<g class=\"ap\">\n";
  for (const MapAp& ap : aps) {
    svg += common::StringPrintf("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.3\"/>\n",
                                p.X(ap.position.lon_deg),
                                p.Y(ap.position.lat_deg));
  }
  return svg + "</g>\n";
}

// One pass fills three groups that are joined as lines, truths, fixes, so the error lines never
// cover a marker and the fix dots lie on top.
std::string Walk(const Projection& p, const std::vector<MapFix>& walk) {
  std::string lines = "<g class=\"error\">\n";
  std::string truths = "<g class=\"truth\">\n";
  std::string fixes = "<g class=\"fix\">\n";
  for (const MapFix& w : walk) {
    const double tx = p.X(w.truth.lon_deg);
    const double ty = p.Y(w.truth.lat_deg);
    truths += common::StringPrintf(
        "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3.2\"/>\n", tx, ty);
    // Skipped after the truth is drawn: without a valid fix the remaining fields hold only their
    // defaults, which would plot a false position.
    if (!w.valid) continue;
    const double fx = p.X(w.fix.lon_deg);
    const double fy = p.Y(w.fix.lat_deg);
    lines += common::StringPrintf(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", fx, fy, tx,
        ty);
    fixes += common::StringPrintf(
        "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.4\"><title>", fx, fy);
    fixes += common::XmlEscaped(w.scan_id) +
             common::StringPrintf(
                 ": error %.1f m, accuracy %.1f m, %d APs known</title>"
                 "</circle>\n",
                 w.error_m, w.accuracy_m, w.aps_known);
  }
  return lines + "</g>\n" + truths + "</g>\n" + fixes + "</g>\n";
}

std::string Legend(double x, double y) {
  struct Entry {
    const char* swatch;
    const char* text;
  };
  // Swatches are raw SVG, drawn around their own origin. An empty swatch marks a row that
  // continues the text above it.
  const Entry entries[] = {
      {"<rect x=\"-8\" y=\"-7\" width=\"16\" height=\"12\" class=\"tile\"/>",
       "tile (learned, built, packed,"},
      {"", "pre-processed, loaded)"},
      {"<rect x=\"-8\" y=\"-7\" width=\"16\" height=\"12\" "
       "class=\"tile removed\"/>",
       "tile removed before expiry"},
      {"<circle r=\"2\" class=\"ap\"/>", "learned AP, as the tile gives it"},
      {"<circle r=\"3.2\" class=\"truth\"/>", "true position of a walk scan"},
      {"<circle r=\"2.4\" class=\"fix\"/>", "fix from the scan"},
      {"<line x1=\"-8\" y1=\"0\" x2=\"8\" y2=\"0\" class=\"error\"/>",
       "error: fix to truth"},
  };
  std::string svg = common::StringPrintf(
      "<g transform=\"translate(%.1f %.1f)\"><text x=\"0\" y=\"0\" "
      "font-weight=\"bold\">Legend</text>\n",
      x, y);
  double row = 26.0;
  for (const Entry& e : entries) {
    // The swatch sits 4 px above the text's baseline, level with the letters; rows are 22 px
    // apart.
    svg += common::StringPrintf("<g transform=\"translate(10 %.1f)\">%s</g>",
                                row - 4, e.swatch);
    svg += common::StringPrintf("<text x=\"26\" y=\"%.1f\">%s</text>\n", row,
                                e.text);
    row += 22.0;
  }
  return svg + "</g>\n";
}

}  // namespace

std::string DemoGeoJson(const DemoMap& map) {
  common::GeoJsonCollection collection;
  for (const MapTile& t : map.tiles) collection.Add(TileFeature(t));
  for (const MapAp& ap : map.aps) {
    collection.Add(Feature("ap", Point(ap.position),
                           {{"mac", ap.mac}, {"mar_m", ap.mar_m}}));
  }
  // Added even for an empty walk, then with no points and a count of 0.
  collection.Add(WalkFeature(map.walk));
  for (const MapFix& w : map.walk) {
    collection.Add(Feature("truth", Point(w.truth), {{"scan_id", w.scan_id}}));
    if (!w.valid) continue;
    collection.Add(Feature("fix", Point(w.fix),
                           {{"scan_id", w.scan_id},
                            {"accuracy_m", w.accuracy_m},
                            {"error_m", w.error_m},
                            {"aps_known", w.aps_known}}));
    collection.Add(Feature(
        "error",
        common::GeoJsonLineString({RoundedPoint(w.fix), RoundedPoint(w.truth)}),
        {{"scan_id", w.scan_id}, {"error_m", w.error_m}}));
  }
  return collection.Finish();
}

std::string DemoSvg(const DemoMap& map) {
  const Projection p(MapBounds(map));
  // The longer plot side is 820 px, so a map wider than tall is 84 + 820 + 250 = 1154 px wide.
  const double width = kLeft + p.Width() + kLegendWidth;
  const double height = kTop + p.Height() + kBottom;
  std::string svg = common::SvgDocumentStart(width, height, 13);
  // These class names are the ones the helpers write into their elements. A removed tile has both
  // "tile" and "removed"; the later rule wins, which makes it grey and dashed.
  svg +=
      "<style>.grid{stroke:#e2e2e2}"
      ".tile{fill:#1f77b4;fill-opacity:0.06;stroke:#1f77b4;stroke-width:1.2}"
      ".removed{fill:#999;fill-opacity:0.25;stroke:#555;"
      "stroke-dasharray:6 4;stroke-width:1.5}"
      ".ap{fill:#8c8c8c}.truth{fill:none;stroke:#2ca02c;stroke-width:1.6}"
      ".fix{fill:#1f3fb4}.error{stroke:#d62728;stroke-width:1.4}"
      ".label{font-size:12px;fill:#333;paint-order:stroke;stroke:white;"
      "stroke-width:3px}</style>\n";
  svg += common::SvgWhiteBackground(width, height);
  svg += common::StringPrintf(
      "<text x=\"%.1f\" y=\"30\" font-size=\"17\" "
      "font-weight=\"bold\">",
      kLeft);
  svg += common::XmlEscaped(map.title) + "</text>\n";
  svg += Axes(p);
  // Tiles, APs and the walk are drawn inside this clip, so that a fix outside the padded area
  // cannot run over the labels or the legend.
  svg += common::StringPrintf(
      "<defs><clipPath id=\"plot\"><rect x=\"%.1f\" y=\"%.1f\" "
      "width=\"%.1f\" height=\"%.1f\"/></clipPath></defs>\n"
      "<g clip-path=\"url(#plot)\">\n",
      kLeft, kTop, p.Width(), p.Height());
  svg += Tiles(p, map.tiles) + Aps(p, map.aps) + Walk(p, map.walk);
  // The clip group closes before the scale bar and the legend; the legend lies outside the plot
  // and would vanish if it were drawn inside.
  svg += "</g>\n" + ScaleBar(p);
  svg += Legend(kLeft + p.Width() + 24, kTop + 14);
  return svg + "</svg>\n";
}

}  // namespace demo
}  // namespace telvar
