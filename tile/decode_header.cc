// Decoding a tile's header into the object's header copy.

#include <cstdio>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/asn1/rt/pu_debug.h>
#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

namespace telvar {

namespace {
constexpr char kTag[] = "TileFile";
constexpr bool kAlignedPer = true;
}  // namespace

int TileFileImp::decodeHeader(const unsigned char* data, unsigned length) {
  if (data == nullptr) {
    ostrel::log_error(kTag, "decode: result %d", 2);
    return 2;
  }

  ASN1PERDecodeBuffer buffer(data, length, kAlignedPer);
  asn_header::ASN1T_TileHeader record;
  asn_header::ASN1C_TileHeader control(buffer, record);
  if (debugMsgEnabled) {
    buffer.setDiag(true);
    pu_setTrace(buffer.getCtxtPtr(), true);
  }
  if (buffer.getStatus() != 0) {
    if (debugMsgEnabled) buffer.printErrorInfo();
    ostrel::log_error(kTag, "decode: result %d", 3);
    return 3;
  }
  if (control.Decode() != 0) {
    ostrel::log_error(kTag, "decode: result %d", 4);
    return 4;
  }
  if (debugMsgEnabled) {
    std::printf("Dump of decoded bit fields:\n");
    pu_bindump(buffer.getCtxtPtr(), "Data");
  }

  // Extension additions are not kept: the header copy has no place for
  // them.
  formatVersion = record.formatVersion;
  latitude_deg = record.latitude_deg;
  longitude_deg = record.longitude_deg;
  step_in_latitude_deg = record.step_in_latitude_deg;
  step_in_longitude_deg = record.step_in_longitude_deg;
  time_of_file_creation_msec = record.time_of_file_creation_msec;
  contentVersion = record.contentVersion;
  max_age_hour = record.max_age_hour;
  level_of_detail = record.level_of_detail;
  num_access_points = record.num_access_points;
  // The record leaves an absent OPTIONAL member unset; the copy holds 0.
  offset_MAC_section =
      record.m.offset_MAC_sectionPresent ? record.offset_MAC_section : 0;
  offset_AP_section =
      record.m.offset_AP_sectionPresent ? record.offset_AP_section : 0;
  size_per_AP_record =
      record.m.size_per_AP_recordPresent ? record.size_per_AP_record : 0;
  num_bytes_for_distance = record.num_bytes_for_distance;
  distance_unit_in_meters = record.distance_unit_in_meters;
  offset_MAC_sectionPresent = record.m.offset_MAC_sectionPresent != 0;
  offset_AP_sectionPresent = record.m.offset_AP_sectionPresent != 0;
  size_per_AP_recordPresent = record.m.size_per_AP_recordPresent != 0;

  ostrel::log_verbose(
      kTag,
      "tile decode: format: %d, lat: %f+%f, lon: %f+%f, version:%u, LOD: %d, "
      "creation time: %lld sec, max age: %d hrs",
      static_cast<int>(formatVersion), latitude_deg, step_in_latitude_deg,
      longitude_deg, step_in_longitude_deg,
      static_cast<unsigned>(contentVersion), static_cast<int>(level_of_detail),
      static_cast<long long>(time_of_file_creation_msec / 1000),
      static_cast<int>(max_age_hour));
  return 0;
}

}  // namespace telvar
