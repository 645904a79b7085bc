// The members of a tile's header copy, as every listing of them gives them
// (info --json, header decode --json, the Python module's header dict): the
// twelve that every header holds, the three OPTIONAL ones
// (offset_MAC_section, offset_AP_section, size_per_AP_record) only when
// present, then the three ...Present flags, each under its member name. A
// member added here reaches every listing.
//
// Header-only, so that the Python module takes it without another archive.

#ifndef TOOLS_COMMON_HEADER_FIELDS_H_
#define TOOLS_COMMON_HEADER_FIELDS_H_

#include <telvar/tile_file.h>

namespace telvar {
namespace common {

// Calls `visit(name, value)` for each member in the order above, `value`
// of the member's own type (an unsigned or signed integer, a double, or a
// bool).
template <typename Visit>
void VisitHeaderFields(const TileFile& t, Visit&& visit) {
  visit("formatVersion", t.formatVersion);
  visit("latitude_deg", t.latitude_deg);
  visit("longitude_deg", t.longitude_deg);
  visit("step_in_latitude_deg", t.step_in_latitude_deg);
  visit("step_in_longitude_deg", t.step_in_longitude_deg);
  visit("time_of_file_creation_msec", t.time_of_file_creation_msec);
  visit("contentVersion", t.contentVersion);
  visit("max_age_hour", t.max_age_hour);
  visit("level_of_detail", t.level_of_detail);
  visit("num_access_points", t.num_access_points);
  if (t.offset_MAC_sectionPresent) {
    visit("offset_MAC_section", t.offset_MAC_section);
  }
  if (t.offset_AP_sectionPresent) {
    visit("offset_AP_section", t.offset_AP_section);
  }
  if (t.size_per_AP_recordPresent) {
    visit("size_per_AP_record", t.size_per_AP_record);
  }
  visit("num_bytes_for_distance", t.num_bytes_for_distance);
  visit("distance_unit_in_meters", t.distance_unit_in_meters);
  visit("offset_MAC_sectionPresent", t.offset_MAC_sectionPresent);
  visit("offset_AP_sectionPresent", t.offset_AP_sectionPresent);
  visit("size_per_AP_recordPresent", t.size_per_AP_recordPresent);
}

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_HEADER_FIELDS_H_
