// The header copy of a tile file object and the codec's header record hold
// the same fifteen values and three presence flags; these two functions
// copy one into the other.
//
// HeaderCopy is TileFile, or any type whose members carry the header copy's
// names (the tile writer's header values). Header-only, so that the writer,
// which is no part of the library, fills its records through the same copy.

#ifndef TILE_HEADER_COPY_H_
#define TILE_HEADER_COPY_H_

#include <telvar/asn1/AsnTileHeader.h>

namespace telvar {

// Replaces the header copy with the values of `record`. The record leaves an
// absent OPTIONAL member unset; the copy holds 0 for it. Extension additions
// are not kept: the header copy has no place for them.
template <typename HeaderCopy>
void CopyHeaderToTile(const asn_header::ASN1T_TileHeader& record,
                      HeaderCopy* tile) {
  tile->formatVersion = record.formatVersion;
  tile->latitude_deg = record.latitude_deg;
  tile->longitude_deg = record.longitude_deg;
  tile->step_in_latitude_deg = record.step_in_latitude_deg;
  tile->step_in_longitude_deg = record.step_in_longitude_deg;
  tile->time_of_file_creation_msec = record.time_of_file_creation_msec;
  tile->contentVersion = record.contentVersion;
  tile->max_age_hour = record.max_age_hour;
  tile->level_of_detail = record.level_of_detail;
  tile->num_access_points = record.num_access_points;
  tile->offset_MAC_section =
      record.m.offset_MAC_sectionPresent ? record.offset_MAC_section : 0;
  tile->offset_AP_section =
      record.m.offset_AP_sectionPresent ? record.offset_AP_section : 0;
  tile->size_per_AP_record =
      record.m.size_per_AP_recordPresent ? record.size_per_AP_record : 0;
  tile->num_bytes_for_distance = record.num_bytes_for_distance;
  tile->distance_unit_in_meters = record.distance_unit_in_meters;
  tile->offset_MAC_sectionPresent = record.m.offset_MAC_sectionPresent != 0;
  tile->offset_AP_sectionPresent = record.m.offset_AP_sectionPresent != 0;
  tile->size_per_AP_recordPresent = record.m.size_per_AP_recordPresent != 0;
}

// Sets the header values and presence bits of `record` from the header
// copy; every value is copied as it is, present or not. The record's
// extension additions are left alone.
template <typename HeaderCopy>
void CopyTileToHeader(const HeaderCopy& tile,
                      asn_header::ASN1T_TileHeader* record) {
  record->m.offset_MAC_sectionPresent = tile.offset_MAC_sectionPresent;
  record->m.offset_AP_sectionPresent = tile.offset_AP_sectionPresent;
  record->m.size_per_AP_recordPresent = tile.size_per_AP_recordPresent;
  record->formatVersion = tile.formatVersion;
  record->latitude_deg = tile.latitude_deg;
  record->longitude_deg = tile.longitude_deg;
  record->step_in_latitude_deg = tile.step_in_latitude_deg;
  record->step_in_longitude_deg = tile.step_in_longitude_deg;
  record->time_of_file_creation_msec = tile.time_of_file_creation_msec;
  record->contentVersion = tile.contentVersion;
  record->max_age_hour = tile.max_age_hour;
  record->level_of_detail = tile.level_of_detail;
  record->num_access_points = tile.num_access_points;
  record->offset_MAC_section = tile.offset_MAC_section;
  record->offset_AP_section = tile.offset_AP_section;
  record->size_per_AP_record = tile.size_per_AP_record;
  record->num_bytes_for_distance = tile.num_bytes_for_distance;
  record->distance_unit_in_meters = tile.distance_unit_in_meters;
}

}  // namespace telvar

#endif  // TILE_HEADER_COPY_H_
