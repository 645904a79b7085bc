// telvar-tile svg: a map of tiles and their APs, drawn to scale with degree
// axes: each AP a dot coloured by its reliability, and its MAR as the
// outline of a circle where the circles leave the map readable (or when
// asked for), all clipped to the plot.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/tile_aps.h"
#include "tools/common/file_io.h"
#include "tools/common/geo_point.h"
#include "tools/common/mac_text.h"
#include "tools/common/map_svg.h"
#include "tools/common/output_file.h"
#include "tools/common/result_text.h"
#include "tools/common/utc_time.h"
#include "tools/common/xml_text.h"
#include "tools/writer/stored_tile_writer.h"

namespace telvar {
namespace cli {
namespace {

using common::GeoBox;
using common::MapProjection;

// Page layout, pixels.
constexpr double kPlotSize = 800.0;  // the longer side of the plot
constexpr double kMarginLeft = 90.0;
constexpr double kMarginRight = 30.0;
constexpr double kMarginTop = 60.0;
constexpr double kMarginBottom = 60.0;
constexpr double kMaxDotRadius = 2.5;
constexpr double kMinDotRadius = 0.8;
constexpr int kTicksWanted = 6;
// MAR circles are drawn by default while their areas add up to no more
// than this many plots: beyond it they cover the map many times over and
// hide the dots (a learned tile of 150 APs of 200 m over 400 m: ~100).
constexpr double kMaxRangeCoverage = 1.5;
constexpr unsigned kMaxReliability = 15;

// When the MAR circles are drawn.
enum class Ranges { kAuto, kAll, kNone };

struct SvgOptions {
  std::vector<std::string> paths;
  std::string output;
  std::string ranges = "auto";  // auto, all or none: see Ranges
};

Ranges RangesNamed(const std::string& name) {
  if (name == "all") return Ranges::kAll;
  if (name == "none") return Ranges::kNone;
  return Ranges::kAuto;
}

std::string Format(const char* format, double a, double b = 0.0, double c = 0.0,
                   double d = 0.0) {
  char text[256];
  std::snprintf(text, sizeof(text), format, a, b, c, d);
  return text;
}

// 1, 2 or 5 times a power of ten, about span / kTicksWanted.
double TickStep(double span) {
  const double raw = span / kTicksWanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (raw <= factor * power) return factor * power;
  }
  return 10.0 * power;
}

// The largest 1, 2 or 5 times a power of ten not above `value`.
double RoundBelow(double value) {
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double factor : {5.0, 2.0}) {
    if (factor * power <= value) return factor * power;
  }
  return power;
}

// The first and last tick of a span, as multiples of the step; a tick a
// hair outside the span by rounding still counts.
int64_t TickFrom(double low, double step) {
  return static_cast<int64_t>(std::ceil(low / step - 1e-9));
}
int64_t TickTo(double high, double step) {
  return static_cast<int64_t>(std::floor(high / step + 1e-9));
}

int TickDecimals(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

GeoBox Bounds(const std::vector<TileContents>& tiles) {
  GeoBox box;
  bool first = true;
  auto grow = [&](double lat, double lon) {
    if (first) {
      box = GeoBox{lat, lon, lat, lon};
      first = false;
    }
    box.south = std::min(box.south, lat);
    box.north = std::max(box.north, lat);
    box.west = std::min(box.west, lon);
    box.east = std::max(box.east, lon);
  };
  for (const TileContents& contents : tiles) {
    const TileFile& t = *contents.tile;
    grow(t.latitude_deg, t.longitude_deg);
    grow(t.latitude_deg + t.step_in_latitude_deg,
         t.longitude_deg + t.step_in_longitude_deg);
    for (const TileAp& ap : contents.aps)
      grow(ap.position.lat_deg, ap.position.lon_deg);
  }
  // A box of no extent still needs a scale; a margin keeps the tile edges
  // and the APs on them off the frame.
  constexpr double kMinSpan = 1e-6;
  constexpr double kPadding = 0.04;
  const double pad_lat = std::max(box.north - box.south, kMinSpan) * kPadding;
  const double pad_lon = std::max(box.east - box.west, kMinSpan) * kPadding;
  return GeoBox{box.south - pad_lat, box.west - pad_lon, box.north + pad_lat,
                box.east + pad_lon};
}

// The date part of the creation time.
std::string DateText(int64_t msec) {
  const std::string text = common::UtcTextFromSeconds(msec / 1000);
  return text.empty() ? "?" : text.substr(0, text.find('T'));
}

std::string Title(const std::vector<TileContents>& tiles) {
  double south = tiles[0].tile->latitude_deg;
  double west = tiles[0].tile->longitude_deg;
  int64_t oldest = tiles[0].tile->time_of_file_creation_msec;
  int64_t newest = oldest;
  size_t aps = 0;
  for (const TileContents& contents : tiles) {
    south = std::min(south, contents.tile->latitude_deg);
    west = std::min(west, contents.tile->longitude_deg);
    oldest = std::min(oldest, contents.tile->time_of_file_creation_msec);
    newest = std::max(newest, contents.tile->time_of_file_creation_msec);
    aps += contents.aps.size();
  }
  std::string title = tiles.size() == 1
                          ? "Tile at "
                          : std::to_string(tiles.size()) + " tiles from ";
  title += Format("%+.4f, %+.4f", south, west) + ": " + std::to_string(aps) +
           (aps == 1 ? " AP" : " APs") + ", created " + DateText(oldest);
  if (DateText(newest) != DateText(oldest)) title += " to " + DateText(newest);
  return title;
}

// Calls `draw(value, label)` for each tick from `low` to `high`: round
// degrees, labelled with the decimals their step needs.
template <typename Draw>
void ForEachTick(double low, double high, Draw draw) {
  const double step = TickStep(high - low);
  const int decimals = TickDecimals(step);
  for (int64_t tick = TickFrom(low, step); tick <= TickTo(high, step); ++tick) {
    const double value = static_cast<double>(tick) * step;
    char label[32];
    std::snprintf(label, sizeof(label), "%.*f\u00B0", decimals, value);
    draw(value, label);
  }
}

std::string GridLine(double x1, double y1, double x2, double y2) {
  return Format(
      "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
      "stroke=\"#ddd\"/>\n",
      x1, y1, x2, y2);
}

// Grid lines and labels every tick step, in latitude and longitude.
std::string Axes(const MapProjection& map, const GeoBox& box) {
  std::string svg = "<g class=\"axes\">\n";
  const double left = kMarginLeft;
  const double right = kMarginLeft + map.PlotWidth();
  const double top = kMarginTop;
  const double bottom = kMarginTop + map.PlotHeight();
  svg += Format(
      "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
      "fill=\"none\" stroke=\"#333\"/>\n",
      left, top, right - left, bottom - top);

  // Latitudes: horizontal lines, labels left of the plot.
  ForEachTick(box.south, box.north, [&](double lat, const std::string& label) {
    const double y = map.Y(lat);
    svg += GridLine(left, y, right, y);
    svg += Format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">", left - 6,
                  y + 4) +
           label + "</text>\n";
  });
  // Longitudes: vertical lines, labels below the plot.
  ForEachTick(box.west, box.east, [&](double lon, const std::string& label) {
    const double x = map.X(lon);
    svg += GridLine(x, top, x, bottom);
    svg += Format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">", x,
                  bottom + 18) +
           label + "</text>\n";
  });
  svg += Format(
      "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">"
      "longitude (degrees)</text>\n",
      (left + right) / 2, bottom + 40);
  svg += Format(
      "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 %.2f %.2f)\">latitude (degrees)</text>\n",
      left - 70, (top + bottom) / 2, left - 70, (top + bottom) / 2);
  return svg + "</g>\n";
}

// A bar of a round number of metres in the plot's lower right corner.
std::string ScaleBar(const MapProjection& map) {
  const double plot_meters = map.PlotWidth() / map.PixelsOfMeters(1.0);
  const double meters = RoundBelow(plot_meters / 4.0);
  const double length = map.PixelsOfMeters(meters);
  const double right = kMarginLeft + map.PlotWidth() - 12;
  const double y = kMarginTop + map.PlotHeight() - 14;
  std::string svg = Format(
      "<g class=\"scale\"><line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" "
      "y2=\"%.2f\" stroke=\"#000\" stroke-width=\"3\"/>",
      right - length, y, right, y);
  const std::string label = meters >= 1000.0 ? Format("%g km", meters / 1000.0)
                                             : Format("%g m", meters);
  // A white outline keeps the label readable over dots and circles.
  svg += Format(
      "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" "
      "stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">",
      right - length / 2, y - 6);
  return svg + label + "</text></g>\n";
}

// The colour of a reliability, 0 (red) through orange and yellow to 15
// (green): a hue from 0 to 120 degrees at a fixed saturation and value.
std::string ReliabilityColour(unsigned reliability) {
  const double share =
      static_cast<double>(std::min(reliability, kMaxReliability)) /
      kMaxReliability;
  const double hue = 120.0 * share;  // degrees
  const double value = 0.85;
  const double chroma = value * 0.9;
  const double x = chroma * (1.0 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1.0));
  const double m = value - chroma;
  const double red = hue < 60.0 ? chroma : x;
  const double green = hue < 60.0 ? x : chroma;
  char text[8];
  std::snprintf(text, sizeof(text), "#%02x%02x%02x",
                static_cast<int>(std::lround((red + m) * 255)),
                static_cast<int>(std::lround((green + m) * 255)),
                static_cast<int>(std::lround(m * 255)));
  return text;
}

// How many plots the MAR circles of every AP would cover, each circle
// counted at most once: the measure of how crowded they would look.
double RangeCoverage(const MapProjection& map,
                     const std::vector<TileContents>& tiles) {
  const double plot = map.PlotWidth() * map.PlotHeight();
  double covered = 0.0;
  for (const TileContents& contents : tiles) {
    for (const TileAp& ap : contents.aps) {
      const double r = map.PixelsOfMeters(ap.mar_m);
      covered += std::min(M_PI * r * r, plot);
    }
  }
  return plot > 0.0 ? covered / plot : 0.0;
}

// Dots shrink as the APs crowd, so that neighbours stay apart.
double DotRadius(const MapProjection& map, size_t ap_count) {
  if (ap_count == 0) return kMaxDotRadius;
  const double spacing =
      std::sqrt(map.PlotWidth() * map.PlotHeight() / ap_count);
  return std::clamp(spacing / 6.0, kMinDotRadius, kMaxDotRadius);
}

std::string TileShapes(const MapProjection& map, const TileContents& contents,
                       bool ranges, double dot_radius) {
  const TileFile& t = *contents.tile;
  const double x = map.X(t.longitude_deg);
  const double y = map.Y(t.latitude_deg + t.step_in_latitude_deg);
  std::string svg = Format(
      "<rect class=\"tile\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
      "height=\"%.2f\">",
      x, y, map.X(t.longitude_deg + t.step_in_longitude_deg) - x,
      map.Y(t.latitude_deg) - y);
  svg += "<title>" + common::XmlEscaped(BaseName(contents.path)) +
         "</title></rect>\n";
  // The outlines first, so that every dot lies above every circle.
  if (ranges) {
    for (const TileAp& ap : contents.aps) {
      svg +=
          Format("<circle class=\"mar\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"/>\n",
                 map.X(ap.position.lon_deg), map.Y(ap.position.lat_deg),
                 map.PixelsOfMeters(ap.mar_m));
    }
  }
  for (const TileAp& ap : contents.aps) {
    svg += "<circle class=\"dot\"" +
           Format(" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"",
                  map.X(ap.position.lon_deg), map.Y(ap.position.lat_deg),
                  dot_radius) +
           " fill=\"" + ReliabilityColour(ap.reliability) + "\"><title>" +
           common::MacText(ap.mac) +
           Format(" MAR %.1f m, HEPE %.1f m, reliability %.0f</title>",
                  ap.mar_m, ap.hepe_m, ap.reliability) +
           "</circle>\n";
  }
  return svg;
}

// The colour key of the dots, above the plot's left corner.
std::string ReliabilityKey() {
  std::string svg = "<g class=\"key\">";
  const double y = kMarginTop - 14;
  svg += Format("<text x=\"%.2f\" y=\"%.2f\" fill=\"#555\">reliability</text>",
                kMarginLeft, y + 4);
  for (unsigned r = 0; r <= kMaxReliability; ++r) {
    svg += Format("<rect x=\"%.2f\" y=\"%.2f\" width=\"8\" height=\"8\"",
                  kMarginLeft + 82 + 8.0 * r, y - 4) +
           " fill=\"" + ReliabilityColour(r) + "\"/>";
  }
  svg += Format(
      "<text x=\"%.2f\" y=\"%.2f\" fill=\"#555\">0</text>"
      "<text x=\"%.2f\" y=\"%.2f\" fill=\"#555\">15</text>",
      kMarginLeft + 72, y + 4, kMarginLeft + 82 + 8.0 * 16 + 4, y + 4);
  return svg + "</g>\n";
}

std::string Picture(const std::vector<TileContents>& tiles, Ranges ranges) {
  const GeoBox box = Bounds(tiles);
  const MapProjection map(box, kPlotSize, kMarginLeft, kMarginTop);
  const bool draw_ranges = ranges == Ranges::kAll ||
                           (ranges == Ranges::kAuto &&
                            RangeCoverage(map, tiles) <= kMaxRangeCoverage);
  size_t ap_count = 0;
  for (const TileContents& contents : tiles) ap_count += contents.aps.size();
  const double dot_radius = DotRadius(map, ap_count);
  const double width = kMarginLeft + map.PlotWidth() + kMarginRight;
  const double height = kMarginTop + map.PlotHeight() + kMarginBottom;
  std::string svg = common::SvgDocumentStart(width, height, 12);
  svg +=
      "<style>.tile{fill:#1f77b4;fill-opacity:0.06;stroke:#1f77b4;"
      "stroke-width:1.5}.mar{fill:none;stroke:#1f3b73;stroke-opacity:0.35;"
      "stroke-width:0.8}.dot{stroke:#222;stroke-width:0.3}</style>\n";
  svg += common::SvgWhiteBackground(width, height);
  svg += Format(
      "<defs><clipPath id=\"plot\"><rect x=\"%.2f\" y=\"%.2f\" "
      "width=\"%.2f\" height=\"%.2f\"/></clipPath></defs>\n",
      kMarginLeft, kMarginTop, map.PlotWidth(), map.PlotHeight());
  svg += Format(
      "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" "
      "font-size=\"16\">",
      width / 2, kMarginTop / 2 + 6);
  svg += common::XmlEscaped(Title(tiles)) + "</text>\n";
  svg += Axes(map, box);
  svg += "<g clip-path=\"url(#plot)\">\n";
  for (const TileContents& contents : tiles) {
    svg += TileShapes(map, contents, draw_ranges, dot_radius);
  }
  svg += "</g>\n" + ScaleBar(map);
  svg += ReliabilityKey();
  svg += Format(
      "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" "
      "fill=\"#555\">",
      kMarginLeft + map.PlotWidth(), kMarginTop - 10);
  svg += draw_ranges ? "dots: APs; circles: MAR to scale"
                     : "dots: APs (MAR circles: --ranges all)";
  return svg + "</text>\n</svg>\n";
}

int RunSvg(const SvgOptions& options) {
  const std::vector<std::string>& paths = options.paths;
  const std::string& output = options.output;
  const std::string overwritten = common::InputOverwrittenBy(output, paths);
  if (!overwritten.empty()) {
    return common::ReportError(output,
                               "output would replace the tile " + overwritten);
  }
  int status = 0;
  std::vector<TileContents> tiles;
  for (const std::string& path : paths) {
    TileContents contents;
    status |= ReadTileContents(path, &contents);
    if (contents.tile != nullptr) tiles.push_back(std::move(contents));
  }
  if (status != 0) return status;
  const std::string svg = Picture(tiles, RangesNamed(options.ranges));
  const std::string error = common::WriteOutput(output, svg);
  return error.empty() ? 0 : common::ReportError(output, error);
}

}  // namespace

void AddSvgCommand(CLI::App* svg, int& exit_status) {
  auto options = std::make_shared<SvgOptions>();
  svg->add_option("TILE", options->paths, "stored tile files")->required();
  svg->add_option("-o,--output", options->output, "SVG file ('-' for stdout)")
      ->required();
  svg->add_option("--ranges", options->ranges,
                  "MAR circles (outlines): auto draws them while they cover "
                  "the map less than about one and a half times over; all, "
                  "none")
      ->check(CLI::IsMember({"auto", "all", "none"}))
      ->capture_default_str();
  svg->footer(
      "Each AP is a dot coloured by its reliability, from 0 (red) to 15 "
      "(green), that shrinks as the APs crowd; hover for its MAC, MAR, HEPE "
      "and reliability. Tiles are outlined rectangles; everything is clipped "
      "to the plot.");
  svg->callback([options, &exit_status] { exit_status = RunSvg(*options); });
}

}  // namespace cli
}  // namespace telvar
