// Aligned-PER decoder of TileHeader, FileOffset and TimeStampL64.

#include <cstdint>

#include <telvar/asn1/AsnTileHeader.h>

#include "asn1/rt/internal/bit_io.h"
#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/dlist.h"
#include "asn1/rt/internal/error_info.h"
#include "asn1/rt/internal/mem_heap.h"
#include "asn1/rt/internal/per_integer.h"
#include "asn1/rt/internal/per_length.h"
#include "asn1/rt/internal/per_open_type.h"
#include "asn1/rt/internal/per_real.h"

namespace asn_header {

namespace {

// Decodes one member under its member name: `read` reads the value. After
// a failure the name stays pushed, so the error information names it.
template <typename Read>
int DecodeMember(OSCTXT* ctxt, const char* name, Read read) {
  // The push and the pop must stay paired around `read`, because the pop takes off only the last
  // name. It is reached on success alone, so a failure nested several names deep keeps its whole
  // path.
  rtxCtxtPushElemName(ctxt, name);
  int stat = read();
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopElemName(ctxt);
  return 0;
}

// Reads the additions named by the bit-map into `additions`.
int DecodeAdditions(OSCTXT* ctxt, const OSOCTET* bitmap, OSUINT32 count,
                    OSRTDList* additions) {
  // Each bit adds one list entry, whether set or clear. A clear bit appends a null entry, so an
  // addition's place in the list is its place in the bit-map: bits 1, 0, 1 give entry, null,
  // entry.
  for (OSUINT32 i = 0; i < count; ++i) {
    ASN1OpenType* entry = nullptr;
    if (bitmap[i] != 0) {
      entry = static_cast<ASN1OpenType*>(
          rtxMemHeapAlloc(ctxt, sizeof(ASN1OpenType)));
      if (entry == nullptr) return ASN1_RT_ERR(ctxt, ASN1_E_NOMEM);
      // The octets come from the memory of `ctxt`, as the clean-up below shows, and so does the
      // entry. The list is therefore usable only while that context lives.
      int stat = pd_OpenType(ctxt, &entry->data, &entry->numocts);
      if (stat != 0) {
        rtxMemHeapFreePtr(ctxt, entry);
        return ASN1_RT_ERR(ctxt, stat);
      }
    }
    if (rtxDListAppend(ctxt, additions, entry) == nullptr) {
      // The list did not take the entry, so nothing else refers to it. The octets go first, since
      // their pointer is read from the entry.
      if (entry != nullptr) {
        rtxMemHeapFreePtr(ctxt, const_cast<OSOCTET*>(entry->data));
        rtxMemHeapFreePtr(ctxt, entry);
      }
      return ASN1_RT_ERR(ctxt, ASN1_E_NOMEM);
    }
  }
  return 0;
}

// Extension part: the count n, n presence bits, then one open type per set
// bit. The bit-map lives in context memory for the duration of this step.
int DecodeExtensionPart(OSCTXT* ctxt, OSRTDList* additions) {
  rtxCtxtPushElemName(ctxt, "extElem1");
  OSUINT32 count = 0;
  int stat = pd_SmallLength(ctxt, &count);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);

  OSOCTET* bitmap = static_cast<OSOCTET*>(rtxMemHeapAlloc(ctxt, count));
  if (bitmap == nullptr) return ASN1_RT_ERR(ctxt, ASN1_E_NOMEM);
  // A failed read ends the loop but does not return, so that the bit-map is released below on
  // success and failure alike.
  for (OSUINT32 i = 0; i < count && stat == 0; ++i) {
    bool bit = false;
    stat = rtxDecBit(ctxt, &bit);
    bitmap[i] = bit ? 1 : 0;
  }
  // The additions start only after the last presence bit, so the whole bit-map has to be read
  // before the first open type.
  if (stat == 0) stat = DecodeAdditions(ctxt, bitmap, count, additions);
  rtxMemHeapFreePtr(ctxt, bitmap);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);

  rtxCtxtPopElemName(ctxt);
  return 0;
}

}  // namespace

// Reads an offset bounded by 0 and UINT32_MAX. The bounds must equal those in asn1PE_FileOffset,
// because PER derives the form of a constrained integer from them.
int asn1PD_FileOffset(OSCTXT* ctxt, OSUINT32* value) {
  rtxCtxtPushTypeName(ctxt, "FileOffset");
  int stat = pd_ConsUnsigned(ctxt, value, 0, UINT32_MAX);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopTypeName(ctxt);
  return 0;
}

int asn1PD_AsnTileHeader_TimeStampL64(OSCTXT* ctxt, OSINT64* value) {
  rtxCtxtPushTypeName(ctxt, "TimeStampL64");
  int stat = pd_ConsInt64(ctxt, value, INT64_MIN, INT64_MAX);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  rtxCtxtPopTypeName(ctxt);
  return 0;
}

// Reads the fields in wire order: extension bit, five presence bits, ten mandatory members, three
// optional ones, two with defaults, then the additions. The order has to mirror asn1PE_TileHeader
// exactly, since nothing in the message names a field. After a non-zero return the record is
// partly overwritten and must not be used.
int asn1PD_TileHeader(OSCTXT* ctxt, ASN1T_TileHeader* value) {
  if (ctxt == nullptr || value == nullptr) return ASN1_E_NOTREADY;
  rtxCtxtPushTypeName(ctxt, "TileHeader");

  bool extended = false;
  int stat = rtxDecBit(ctxt, &extended);
  if (stat != 0) return ASN1_RT_ERR(ctxt, stat);

  // The record may hold an earlier message. Optional members are only written when present, so a
  // flag left at 1 would pass off an old value as part of this message. The list is emptied
  // because DecodeAdditions appends to it.
  value->m.offset_MAC_sectionPresent = 0;
  value->m.offset_AP_sectionPresent = 0;
  value->m.size_per_AP_recordPresent = 0;
  rtxDListInit(&value->extElem1);

  // Bits 0 to 2 stand for the optional members and end up in the flags of `m`. Bits 3 and 4 stand
  // for the members with defaults, which have no flag.
  bool bitmap[5] = {false, false, false, false, false};
  for (bool& bit : bitmap) {
    stat = rtxDecBit(ctxt, &bit);
    if (stat != 0) return ASN1_RT_ERR(ctxt, stat);
  }

  // The bounds are part of the format: PER sends a constrained integer as its distance from the
  // lower bound, so a formatVersion of 3 travels as 2. A changed bound here misreads messages from
  // an unchanged encoder.
  stat = DecodeMember(ctxt, "formatVersion", [&] {
    return pd_ConsUInt16(ctxt, &value->formatVersion, 1, 65535);
  });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "latitude_deg",
                      [&] { return pd_Real(ctxt, &value->latitude_deg); });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "longitude_deg",
                      [&] { return pd_Real(ctxt, &value->longitude_deg); });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "step_in_latitude_deg", [&] {
    return pd_Real(ctxt, &value->step_in_latitude_deg);
  });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "step_in_longitude_deg", [&] {
    return pd_Real(ctxt, &value->step_in_longitude_deg);
  });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "time_of_file_creation_msec", [&] {
    return asn1PD_AsnTileHeader_TimeStampL64(
        ctxt, &value->time_of_file_creation_msec);
  });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "contentVersion", [&] {
    return pd_ConsUnsigned(ctxt, &value->contentVersion, 1, UINT32_MAX);
  });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "max_age_hour", [&] {
    return pd_ConsUInt16(ctxt, &value->max_age_hour, 1, 65535);
  });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "level_of_detail", [&] {
    return pd_ConsUInt8(ctxt, &value->level_of_detail, 1, 255);
  });
  if (stat != 0) return stat;
  stat = DecodeMember(ctxt, "num_access_points", [&] {
    return pd_ConsUnsigned(ctxt, &value->num_access_points, 0, UINT32_MAX);
  });
  if (stat != 0) return stat;

  // When the bit is clear the member keeps whatever value it had, so readers of the record must
  // test the flag before the value.
  if (bitmap[0]) {
    value->m.offset_MAC_sectionPresent = 1;
    stat = DecodeMember(ctxt, "offset_MAC_section", [&] {
      return asn1PD_FileOffset(ctxt, &value->offset_MAC_section);
    });
    if (stat != 0) return stat;
  }
  if (bitmap[1]) {
    value->m.offset_AP_sectionPresent = 1;
    stat = DecodeMember(ctxt, "offset_AP_section", [&] {
      return asn1PD_FileOffset(ctxt, &value->offset_AP_section);
    });
    if (stat != 0) return stat;
  }
  if (bitmap[2]) {
    value->m.size_per_AP_recordPresent = 1;
    stat = DecodeMember(ctxt, "size_per_AP_record", [&] {
      return pd_ConsUInt16(ctxt, &value->size_per_AP_record, 3, 65535);
    });
    if (stat != 0) return stat;
  }

  // Absent means the default, which is stored explicitly so that a reused record does not keep the
  // value of an earlier message. Callers can read the member without asking whether it was sent.
  if (bitmap[3]) {
    stat = DecodeMember(ctxt, "num_bytes_for_distance", [&] {
      return pd_ConsUInt8(ctxt, &value->num_bytes_for_distance, 1, 4);
    });
    if (stat != 0) return stat;
  } else {
    value->num_bytes_for_distance = 1;
  }
  // A clear bit yields 5. For a unit of 10 the bit is set and the value follows. The default must
  // agree with the encoder's test for leaving the member out.
  if (bitmap[4]) {
    stat = DecodeMember(ctxt, "distance_unit_in_meters", [&] {
      return pd_ConsUInt8(ctxt, &value->distance_unit_in_meters, 1, 255);
    });
    if (stat != 0) return stat;
  } else {
    value->distance_unit_in_meters = 5;
  }

  // With the extension bit clear, no count or bit-map follows and extElem1 stays empty from the
  // reset above.
  if (extended) {
    stat = DecodeExtensionPart(ctxt, &value->extElem1);
    if (stat != 0) return stat;
  }

  rtxCtxtPopTypeName(ctxt);
  return 0;
}

}  // namespace asn_header
