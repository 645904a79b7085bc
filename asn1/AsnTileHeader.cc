// The TileHeader record and its control class.

#include <telvar/asn1/AsnTileHeader.h>

#include "asn1/rt/internal/dlist.h"

namespace asn_header {

static_assert(sizeof(ASN1T_TileHeader::m) == 4,
              "the presence bits share one 32-bit word");

ASN1T_TileHeader::ASN1T_TileHeader()
    : m{0, 0, 0},
      formatVersion(0),
      latitude_deg(0.0),
      longitude_deg(0.0),
      step_in_latitude_deg(0.0),
      step_in_longitude_deg(0.0),
      time_of_file_creation_msec(0),
      contentVersion(0),
      max_age_hour(0),
      level_of_detail(0),
      num_access_points(0),
      offset_MAC_section(0),
      offset_AP_section(0),
      size_per_AP_record(0),
      num_bytes_for_distance(1),
      distance_unit_in_meters(5) {
  rtxDListInit(&extElem1);
}

// The nodes of extElem1 live in the memory of `context`, which the
// reference releases.
ASN1T_TileHeader::~ASN1T_TileHeader() = default;

ASN1C_TileHeader::ASN1C_TileHeader(ASN1T_TileHeader& data) : msgData(data) {}

ASN1C_TileHeader::ASN1C_TileHeader(ASN1PERMessageBuffer& msgBuf,
                                   ASN1T_TileHeader& data)
    : ASN1CType(msgBuf), msgData(data) {}

ASN1C_TileHeader::ASN1C_TileHeader(OSCTXT* ctxt, ASN1T_TileHeader& data)
    : ASN1CType(ctxt), msgData(data) {}

ASN1C_TileHeader::~ASN1C_TileHeader() = default;

int ASN1C_TileHeader::EncodeTo(ASN1PERMessageBuffer& buffer) {
  int stat = setMsgBuf(buffer, true);
  if (stat != 0) return stat;
  return asn1PE_TileHeader(buffer.getCtxtPtr(), &msgData);
}

int ASN1C_TileHeader::DecodeFrom(ASN1PERMessageBuffer& buffer, int /*flag*/) {
  int stat = setMsgBuf(buffer, true);
  if (stat != 0) return stat;
  OSCTXT* ctxt = buffer.getCtxtPtr();
  if (msgData.context.get() != ctxt) {
    // Additions decoded from another context live in that context's memory:
    // forget them before the record lets go of it, so that no entry of
    // extElem1 outlives its octets.
    if (msgData.context.get() != nullptr) rtxDListInit(&msgData.extElem1);
    msgData.context.reset(ctxt);
  }
  return asn1PD_TileHeader(ctxt, &msgData);
}

int ASN1C_TileHeader::toString(const char* name, char* buffer, unsigned size) {
  return asn1PrtToStr_TileHeader(name, &msgData, buffer, size);
}

int ASN1C_TileHeader::toString(char* buffer, unsigned size) {
  return toString("TileHeader", buffer, size);
}

}  // namespace asn_header
