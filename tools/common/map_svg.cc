/*
 * Fits a box of degrees onto a drawing area and writes the opening text of an SVG page. The
 * constructor derives one pixels-per-degree scale, which positions and metre lengths share.
 */
#include "tools/common/map_svg.h"

#include <algorithm>
#include <cmath>

#include "tile/ap_position.h"
#include "tools/common/string_printf.h"
#include "util/angles.h"

namespace telvar {
namespace common {

MapProjection::MapProjection(const GeoBox& box, double plot_size, double left,
                             double top)
    : box_(box), left_(left), top_(top) {
  const double middle = (box.south + box.north) / 2.0;
  x_scale_ = std::cos(middle * kDegreeToRadian);
  const double width = (box.east - box.west) * x_scale_;
  const double height = box.north - box.south;
  // A box 2 degrees wide and 1 high around latitude 60 measures about 1 by 1 after shrinking, so
  // 1000 pixels give 1000 per degree. The box needs some extent, or the divisor is zero.
  pixels_per_degree_ = plot_size / std::max(width, height);
}

double MapProjection::PixelsOfMeters(double meters) const {
  return meters / ap_position::kMeterPerDegreeLatitude * pixels_per_degree_;
}

// Leaves the svg element open; the caller has to close it.
std::string SvgDocumentStart(double width, double height, int font_size) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
         StringPrintf(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
             "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
             "font-family=\"sans-serif\" font-size=\"%d\">\n",
             width, height, width, height, font_size);
}

std::string SvgWhiteBackground(double width, double height) {
  return StringPrintf("<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n",
                      width, height);
}

}  // namespace common
}  // namespace telvar
