// The parts of every map the tools draw as SVG: the projection of degrees
// onto the page and the document's opening.

#ifndef TOOLS_COMMON_MAP_SVG_H_
#define TOOLS_COMMON_MAP_SVG_H_

#include <string>

#include "tools/common/geo_point.h"

namespace telvar {
namespace common {

// Degrees to page pixels: an equirectangular map whose longitudes shrink
// by the cosine of the middle latitude, so that shapes look right. The
// longer side of `box` spans `plot_size` pixels; its north-west corner lies
// at (`left`, `top`). Metres are drawn in the lookup's scale of latitude,
// so that circles of metres match the positions.
class MapProjection {
 public:
  MapProjection(const GeoBox& box, double plot_size, double left, double top);

  double X(double lon_deg) const {
    return left_ + (lon_deg - box_.west) * x_scale_ * pixels_per_degree_;
  }
  double Y(double lat_deg) const {
    return top_ + (box_.north - lat_deg) * pixels_per_degree_;
  }
  double PixelsOfMeters(double meters) const;
  double PlotWidth() const { return X(box_.east) - left_; }
  double PlotHeight() const { return Y(box_.south) - top_; }
  const GeoBox& box() const { return box_; }

 private:
  GeoBox box_;
  double left_;
  double top_;
  double x_scale_ = 1.0;
  double pixels_per_degree_ = 1.0;
};

// The XML declaration and the opening <svg> tag of a standalone document
// of `width` × `height` pixels, then a white background over all of it.
std::string SvgDocumentStart(double width, double height, int font_size);
std::string SvgWhiteBackground(double width, double height);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_MAP_SVG_H_
