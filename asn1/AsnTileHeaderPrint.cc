// Text printers of TileHeader, FileOffset and TimeStampL64.

#include <telvar/asn1/AsnTileHeader.h>

#include "asn1/rt/internal/print_to_string.h"

namespace asn_header {

// Writes the indentation and then the named value. No write position is passed along: both calls
// get the same start of the buffer and its full size. `value` is dereferenced without a test and
// must not be null.
int asn1PrtToStr_FileOffset(const char* name, const OSUINT32* value,
                            char* buffer, unsigned size) {
  if (rtPrintToStringIndent(buffer, size) != 0) return -1;
  return rtPrintToStringUnsigned(name, *value, buffer, size);
}

// Works like the FileOffset printer, but through the signed 64-bit routine, so that times below
// zero keep their sign.
int asn1PrtToStr_AsnTileHeader_TimeStampL64(const char* name,
                                            const OSINT64* value, char* buffer,
                                            unsigned size) {
  if (rtPrintToStringIndent(buffer, size) != 0) return -1;
  return rtPrintToStringInt64(name, *value, buffer, size);
}

namespace {

// The 64-bit parameter lets members of 8, 16 and 32 bits share this helper without loss.
int PrintUnsigned(const char* name, OSUINT64 value, char* buffer,
                  unsigned size) {
  if (rtPrintToStringIndent(buffer, size) != 0) return -1;
  return rtPrintToStringUnsigned(name, value, buffer, size);
}

// Stops at a failed indentation, so the value is never written without it.
int PrintReal(const char* name, OSREAL value, char* buffer, unsigned size) {
  if (rtPrintToStringIndent(buffer, size) != 0) return -1;
  return rtPrintToStringReal(name, value, buffer, size);
}

}  // namespace

// Prints the members in wire order between an opening and a closing brace. The first step that
// fails ends the printing with -1, and nothing here takes back the text written before it, so the
// buffer is complete only on success. `value` must not be null.
int asn1PrtToStr_TileHeader(const char* name, const ASN1T_TileHeader* value,
                            char* buffer, unsigned size) {
  if (rtPrintToStringOpenBrace(name, buffer, size) != 0) return -1;
  if (PrintUnsigned("formatVersion", value->formatVersion, buffer, size) != 0) {
    return -1;
  }
  if (PrintReal("latitude_deg", value->latitude_deg, buffer, size) != 0) {
    return -1;
  }
  if (PrintReal("longitude_deg", value->longitude_deg, buffer, size) != 0) {
    return -1;
  }
  if (PrintReal("step_in_latitude_deg", value->step_in_latitude_deg, buffer,
                size) != 0) {
    return -1;
  }
  if (PrintReal("step_in_longitude_deg", value->step_in_longitude_deg, buffer,
                size) != 0) {
    return -1;
  }
  if (asn1PrtToStr_AsnTileHeader_TimeStampL64(
          "time_of_file_creation_msec", &value->time_of_file_creation_msec,
          buffer, size) != 0) {
    return -1;
  }
  if (PrintUnsigned("contentVersion", value->contentVersion, buffer, size) !=
      0) {
    return -1;
  }
  if (PrintUnsigned("max_age_hour", value->max_age_hour, buffer, size) != 0) {
    return -1;
  }
  if (PrintUnsigned("level_of_detail", value->level_of_detail, buffer, size) !=
      0) {
    return -1;
  }
  if (PrintUnsigned("num_access_points", value->num_access_points, buffer,
                    size) != 0) {
    return -1;
  }
  // An absent member is skipped and does not count as a failure: with the flag at 0 the call on
  // the right of && is not made. Printing it regardless would show a value that was never part of
  // the message.
  if (value->m.offset_MAC_sectionPresent &&
      asn1PrtToStr_FileOffset("offset_MAC_section", &value->offset_MAC_section,
                              buffer, size) != 0) {
    return -1;
  }
  if (value->m.offset_AP_sectionPresent &&
      asn1PrtToStr_FileOffset("offset_AP_section", &value->offset_AP_section,
                              buffer, size) != 0) {
    return -1;
  }
  // The same rule as for the two offsets, but through PrintUnsigned, since this member has no type
  // printer of its own here.
  if (value->m.size_per_AP_recordPresent &&
      PrintUnsigned("size_per_AP_record", value->size_per_AP_record, buffer,
                    size) != 0) {
    return -1;
  }
  // Both members with defaults are printed unconditionally. The text therefore shows 1 and 5 even
  // where the encoded message left them out.
  if (PrintUnsigned("num_bytes_for_distance", value->num_bytes_for_distance,
                    buffer, size) != 0) {
    return -1;
  }
  if (PrintUnsigned("distance_unit_in_meters", value->distance_unit_in_meters,
                    buffer, size) != 0) {
    return -1;
  }
  // The call below is made directly and not through a helper that indents, so the indentation has
  // to be written first. The list is passed on even when it is empty.
  if (rtPrintToStringIndent(buffer, size) != 0) return -1;
  if (rtPrintToStringOpenTypeExtBraceText("extElem1", &value->extElem1, buffer,
                                          size) != 0) {
    return -1;
  }
  // The status of the closing brace becomes the result of the whole print.
  return rtPrintToStringCloseBrace(buffer, size);
}

}  // namespace asn_header
