// Aligned-PER encoder of TileHeader, FileOffset and TimeStampL64.

#include <cstdint>

#include <telvar/asn1/AsnTileHeader.h>

#include "asn1/rt/internal/bit_io.h"
#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/error_info.h"
#include "asn1/rt/internal/per_integer.h"
#include "asn1/rt/internal/per_length.h"
#include "asn1/rt/internal/per_open_type.h"
#include "asn1/rt/internal/per_real.h"

namespace asn_header {

namespace {

// A member test failed: the member's name and value go into the error
// information. The member's name stays pushed.
int ConstraintFailure(OSCTXT* ctxt, OSUINT32 value, const char* file,
                      int line) {
  // The name is taken from the top of the name stack, so this must run while the failing member is
  // still pushed.
  rtxErrAddElemNameParm(ctxt);
  rtxErrAddUIntParm(ctxt, value);
  return rtxErrSetData(ctxt, ASN1_E_CONSTRAINT, file, line);
}

// A macro, so that the file and line recorded are those of the failed test and not of the helper
// above.
#define CONSTRAINT_FAILURE(ctxt, value) \
  ConstraintFailure((ctxt), (value), __FILE__, __LINE__)

// A constrained unsigned member, tested against its bounds first.
int EncodeUnsignedMember(OSCTXT* ctxt, const char* name, OSUINT32 value,
                         OSUINT32 lower, OSUINT32 upper) {
  // Narrower members widen to OSUINT32 on the way in, which lets one helper serve all the unsigned
  // members that carry bounds of their own.
  rtxCtxtPushElemName(ctxt, name);
  // The test comes before any bit of the member is written. A newly constructed record fails here:
  // its formatVersion is 0 and the lower bound is 1. contentVersion, max_age_hour and
  // level_of_detail likewise start at 0 and must be set before encoding.
  if (value < lower || value > upper) return CONSTRAINT_FAILURE(ctxt, value);
  int stat = pe_ConsUnsigned(ctxt, value, lower, upper);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopElemName(ctxt);
  return 0;
}

// No range is tested here: latitudes, longitudes and steps go to pe_Real as they stand.
int EncodeRealMember(OSCTXT* ctxt, const char* name, OSREAL value) {
  rtxCtxtPushElemName(ctxt, name);
  int stat = pe_Real(ctxt, value);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopElemName(ctxt);
  return 0;
}

// Takes no bounds, since asn1PE_FileOffset supplies them. The member name is pushed around the
// type name, as on the decoding side.
int EncodeFileOffsetMember(OSCTXT* ctxt, const char* name, OSUINT32 value) {
  rtxCtxtPushElemName(ctxt, name);
  int stat = asn1PE_FileOffset(ctxt, value);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopElemName(ctxt);
  return 0;
}

// Extension part: the count of additions, one bit per addition, then the
// octets of each addition that has any.
int EncodeExtensionPart(OSCTXT* ctxt, const OSRTDList* additions) {
  // The three steps must keep this order, which DecodeExtensionPart relies on. The count is that
  // of the list, null entries included, so additions that were absent when decoded keep their
  // places: entry, null, entry is sent as count 3 with bits 1, 0, 1.
  rtxCtxtPushElemName(ctxt, "extElem1");
  int stat = pe_SmallLength(ctxt, additions->count);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  stat = pe_OpenTypeExtBits(ctxt, additions);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  stat = pe_OpenTypeExt(ctxt, additions);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopElemName(ctxt);
  return 0;
}

}  // namespace

// The counterpart of asn1PD_FileOffset; the bounds of the two have to change together.
int asn1PE_FileOffset(OSCTXT* ctxt, OSUINT32 value) {
  rtxCtxtPushTypeName(ctxt, "FileOffset");
  int stat = pe_ConsUnsigned(ctxt, value, 0, UINT32_MAX);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopTypeName(ctxt);
  return 0;
}

int asn1PE_AsnTileHeader_TimeStampL64(OSCTXT* ctxt, OSINT64 value) {
  rtxCtxtPushTypeName(ctxt, "TimeStampL64");
  int stat = pe_ConsInt64(ctxt, value, INT64_MIN, INT64_MAX);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopTypeName(ctxt);
  return 0;
}

// Writes the record in the order asn1PD_TileHeader reads it. The record itself is not modified.
// After a failure the bits already written stay in the buffer, so its content is a complete
// message only when 0 is returned. Null pointers are refused before a name is pushed or a bit
// written.
int asn1PE_TileHeader(OSCTXT* ctxt, ASN1T_TileHeader* value) {
  if (ctxt == nullptr || value == nullptr) return ASN1_E_NOTREADY;
  rtxCtxtPushTypeName(ctxt, "TileHeader");

  // The extension bit is derived from the list and not stored in the record. It also decides below
  // whether the extension part is written, so bit and content cannot disagree.
  const bool extended = value->extElem1.count > 0;
  int stat = rtxEncBit(ctxt, extended);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);

  // A member equal to its default is left out and the decoder puts the default back. A distance
  // unit of 5 costs one clear bit; 10 sets the bit and sends the value. The constants 1 and 5 are
  // repeated in the decoder and in the constructor of the record, and all three places must agree.
  const bool sendDistanceBytes = value->num_bytes_for_distance != 1;
  const bool sendDistanceUnit = value->distance_unit_in_meters != 5;
  // The decoder assigns these bits to members by position alone, so the order is part of the
  // format.
  const bool bitmap[5] = {
      value->m.offset_MAC_sectionPresent != 0,
      value->m.offset_AP_sectionPresent != 0,
      value->m.size_per_AP_recordPresent != 0,
      sendDistanceBytes,
      sendDistanceUnit,
  };
  for (bool bit : bitmap) {
    stat = rtxEncBit(ctxt, bit);
    if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  }

  stat = EncodeUnsignedMember(ctxt, "formatVersion", value->formatVersion, 1,
                              65535);
  if (stat != 0) return stat;
  stat = EncodeRealMember(ctxt, "latitude_deg", value->latitude_deg);
  if (stat != 0) return stat;
  stat = EncodeRealMember(ctxt, "longitude_deg", value->longitude_deg);
  if (stat != 0) return stat;
  stat = EncodeRealMember(ctxt, "step_in_latitude_deg",
                          value->step_in_latitude_deg);
  if (stat != 0) return stat;
  stat = EncodeRealMember(ctxt, "step_in_longitude_deg",
                          value->step_in_longitude_deg);
  if (stat != 0) return stat;

  // Written out in place because the helpers above take no signed 64-bit value. It follows the
  // same pattern: the name stays pushed after a failure.
  rtxCtxtPushElemName(ctxt, "time_of_file_creation_msec");
  stat = asn1PE_AsnTileHeader_TimeStampL64(ctxt,
                                           value->time_of_file_creation_msec);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopElemName(ctxt);

  stat = EncodeUnsignedMember(ctxt, "contentVersion", value->contentVersion, 1,
                              UINT32_MAX);
  if (stat != 0) return stat;
  stat =
      EncodeUnsignedMember(ctxt, "max_age_hour", value->max_age_hour, 1, 65535);
  if (stat != 0) return stat;
  stat = EncodeUnsignedMember(ctxt, "level_of_detail", value->level_of_detail,
                              1, 255);
  if (stat != 0) return stat;
  stat = EncodeUnsignedMember(ctxt, "num_access_points",
                              value->num_access_points, 0, UINT32_MAX);
  if (stat != 0) return stat;

  // The flag alone decides. An offset filled in without setting its flag is not sent and raises no
  // error.
  if (value->m.offset_MAC_sectionPresent) {
    stat = EncodeFileOffsetMember(ctxt, "offset_MAC_section",
                                  value->offset_MAC_section);
    if (stat != 0) return stat;
  }
  if (value->m.offset_AP_sectionPresent) {
    stat = EncodeFileOffsetMember(ctxt, "offset_AP_section",
                                  value->offset_AP_section);
    if (stat != 0) return stat;
  }
  // The bounds are tested only for a present member, so the 0 set by the constructor does no harm
  // while the flag is clear. With the flag set, a value below 3 is a constraint failure.
  if (value->m.size_per_AP_recordPresent) {
    stat = EncodeUnsignedMember(ctxt, "size_per_AP_record",
                                value->size_per_AP_record, 3, 65535);
    if (stat != 0) return stat;
  }
  // Leaving out the default does not hide bad values: 0 and 5 both differ from 1, so they reach
  // the bounds test and fail it.
  if (sendDistanceBytes) {
    stat = EncodeUnsignedMember(ctxt, "num_bytes_for_distance",
                                value->num_bytes_for_distance, 1, 4);
    if (stat != 0) return stat;
  }
  if (sendDistanceUnit) {
    stat = EncodeUnsignedMember(ctxt, "distance_unit_in_meters",
                                value->distance_unit_in_meters, 1, 255);
    if (stat != 0) return stat;
  }

  // Comes last, after every member of the root, as the decoder expects.
  if (extended) {
    stat = EncodeExtensionPart(ctxt, &value->extElem1);
    if (stat != 0) return stat;
  }

  rtxCtxtPopTypeName(ctxt);
  return 0;
}

}  // namespace asn_header
