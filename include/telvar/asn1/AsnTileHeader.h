// The tile header: ASN.1 module AsnTileHeader in aligned PER.
//
//   FileOffset   ::= INTEGER (0..4294967295)
//   TimeStampL64 ::= INTEGER (-9223372036854775808..9223372036854775807)
//   TileHeader   ::= SEQUENCE {
//     formatVersion              INTEGER (1..65535),
//     latitude_deg               REAL,
//     longitude_deg              REAL,
//     step_in_latitude_deg       REAL,
//     step_in_longitude_deg      REAL,
//     time_of_file_creation_msec TimeStampL64,
//     contentVersion             INTEGER (1..4294967295),
//     max_age_hour               INTEGER (1..65535),
//     level_of_detail            INTEGER (1..255),
//     num_access_points          INTEGER (0..4294967295),
//     offset_MAC_section         FileOffset OPTIONAL,
//     offset_AP_section          FileOffset OPTIONAL,
//     size_per_AP_record         INTEGER (3..65535) OPTIONAL,
//     num_bytes_for_distance     INTEGER (1..4) DEFAULT 1,
//     distance_unit_in_meters    INTEGER (1..255) DEFAULT 5,
//     ...
//   }
//
// The encoders and decoders return 0 or a negative error value
// (asn1/rt/types.h); ASN1_E_CONSTRAINT (-16) for a value outside its
// constraint, ASN1_E_NOMEM (-10) when the extension part finds no memory.

#ifndef TELVAR_ASN1_ASN_TILE_HEADER_H_
#define TELVAR_ASN1_ASN_TILE_HEADER_H_

#include <telvar/asn1/rt/context_ref.h>
#include <telvar/asn1/rt/ctype.h>
#include <telvar/asn1/rt/dlist.h>
#include <telvar/asn1/rt/message_buffer.h>
#include <telvar/asn1/rt/open_type.h>
#include <telvar/asn1/rt/types.h>
#include <telvar/export.h>

namespace asn_header {

struct TELVAR_EXPORT ASN1T_TileHeader {
  // Context whose memory holds the octets of `extElem1` (set by decoding).
  OSRTCtxtRef context;
  struct {
    unsigned offset_MAC_sectionPresent : 1;
    unsigned offset_AP_sectionPresent : 1;
    unsigned size_per_AP_recordPresent : 1;
  } m;
  OSUINT16 formatVersion;
  OSREAL latitude_deg;
  OSREAL longitude_deg;
  OSREAL step_in_latitude_deg;
  OSREAL step_in_longitude_deg;
  OSINT64 time_of_file_creation_msec;
  OSUINT32 contentVersion;
  OSUINT16 max_age_hour;
  OSUINT8 level_of_detail;
  OSUINT32 num_access_points;
  OSUINT32 offset_MAC_section;
  OSUINT32 offset_AP_section;
  OSUINT16 size_per_AP_record;
  OSUINT8 num_bytes_for_distance;
  OSUINT8 distance_unit_in_meters;
  // One node per extension addition, in wire order. A node's data is null
  // for an absent addition, else an ASN1OpenType with its octets.
  OSRTDList extElem1;

  // No presence bits, the two defaults (1 and 5), empty extElem1; every
  // other member zero.
  ASN1T_TileHeader();
  ~ASN1T_TileHeader();
  ASN1T_TileHeader(const ASN1T_TileHeader&) = default;
  ASN1T_TileHeader& operator=(const ASN1T_TileHeader&) = default;
};

// Binds one record to a message buffer.
class TELVAR_EXPORT ASN1C_TileHeader : public ASN1CType {
 public:
  explicit ASN1C_TileHeader(ASN1T_TileHeader& data);
  ASN1C_TileHeader(ASN1PERMessageBuffer& msgBuf, ASN1T_TileHeader& data);
  ASN1C_TileHeader(OSCTXT* ctxt, ASN1T_TileHeader& data);
  ~ASN1C_TileHeader() override;

  // Attaches `buffer` (initialised) and encodes the bound record into it.
  int EncodeTo(ASN1PERMessageBuffer& buffer) override;
  // Attaches `buffer` (initialised) and decodes one value into the bound
  // record, which then shares the buffer's context. `flag` is not used.
  int DecodeFrom(ASN1PERMessageBuffer& buffer, int flag) override;

  // Appends the bound record, printed under `name` ("TileHeader" in the
  // second form), to the NUL-terminated text in `buffer`. 0, or -1 when the
  // text does not fit (what fitted stays).
  int toString(const char* name, char* buffer, unsigned size);
  int toString(char* buffer, unsigned size);

  ASN1T_TileHeader& getData() { return msgData; }

 protected:
  ASN1T_TileHeader& msgData;
};

TELVAR_EXPORT int asn1PE_TileHeader(OSCTXT* ctxt, ASN1T_TileHeader* value);
TELVAR_EXPORT int asn1PD_TileHeader(OSCTXT* ctxt, ASN1T_TileHeader* value);

TELVAR_EXPORT int asn1PE_FileOffset(OSCTXT* ctxt, OSUINT32 value);
TELVAR_EXPORT int asn1PD_FileOffset(OSCTXT* ctxt, OSUINT32* value);

TELVAR_EXPORT int asn1PE_AsnTileHeader_TimeStampL64(OSCTXT* ctxt,
                                                    OSINT64 value);
TELVAR_EXPORT int asn1PD_AsnTileHeader_TimeStampL64(OSCTXT* ctxt,
                                                    OSINT64* value);

// Text printers: append to the NUL-terminated text in `buffer` (`size`
// octets in all). 0, or -1 as soon as a piece does not fit; the pieces
// written before stay.
TELVAR_EXPORT int asn1PrtToStr_TileHeader(const char* name,
                                          const ASN1T_TileHeader* value,
                                          char* buffer, unsigned size);
TELVAR_EXPORT int asn1PrtToStr_FileOffset(const char* name,
                                          const OSUINT32* value, char* buffer,
                                          unsigned size);
TELVAR_EXPORT int asn1PrtToStr_AsnTileHeader_TimeStampL64(const char* name,
                                                          const OSINT64* value,
                                                          char* buffer,
                                                          unsigned size);

}  // namespace asn_header

#endif  // TELVAR_ASN1_ASN_TILE_HEADER_H_
