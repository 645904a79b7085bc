// Any byte string that decodes as a tile header survives the round trip:
// its record encodes, the encoding decodes to the same record (extension
// additions included) and consumes exactly its own octets, and encoding
// that record again gives the same octets, since the encoder's output is
// the canonical form. The tile file object's decode agrees with the codec,
// and its own encoding of the header copy is the codec's encoding of the
// record without the extension additions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/asn1/rt/message_buffer.h>
#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "fuzz/fuzz_check.h"

namespace {

using asn_header::ASN1T_TileHeader;
using Bytes = std::vector<uint8_t>;

void DropLogLine(ostrel::LogLevel, const char*, const char*, void*) {}

int Decode(const uint8_t* data, size_t size, ASN1T_TileHeader* record,
           size_t* consumed) {
  ASN1PERDecodeBuffer buffer(size == 0 ? nullptr : data, size, true);
  asn_header::ASN1C_TileHeader control(buffer, *record);
  int status = control.Decode();
  *consumed = buffer.getMsgLen();
  return status;
}

Bytes Encode(ASN1T_TileHeader& record) {
  ASN1PEREncodeBuffer buffer(true);
  asn_header::ASN1C_TileHeader control(buffer, record);
  FUZZ_CHECK(control.Encode() == 0, "a decoded record encodes");
  const unsigned char* octets = buffer.getMsgPtr();
  FUZZ_CHECK(octets != nullptr, "an encoding has octets");
  return Bytes(octets, octets + pu_getMsgLen(buffer.getCtxtPtr()));
}

// Equal as values: NaN equals NaN, -0 differs from +0.
bool SameReal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The extension additions: '-' for an absent one, '+' and the octets for
// one that is present.
Bytes Additions(const ASN1T_TileHeader& r) {
  Bytes out;
  for (const OSRTDListNode* n = r.extElem1.head; n != nullptr; n = n->next) {
    const auto* entry = static_cast<const ASN1OpenType*>(n->data);
    out.push_back(entry == nullptr ? '-' : '+');
    if (entry != nullptr) {
      out.insert(out.end(), entry->data, entry->data + entry->numocts);
    }
  }
  return out;
}

// The value of an OPTIONAL member as the header copy holds it.
template <typename T>
T Optional(unsigned present, T value) {
  return present != 0 ? value : T{0};
}

// The record's root members as the header copy of a tile file object
// holds them (an absent OPTIONAL member as 0).
void RecordAsHeaderCopy(const ASN1T_TileHeader& r, telvar::TileFile* copy) {
  copy->formatVersion = r.formatVersion;
  copy->latitude_deg = r.latitude_deg;
  copy->longitude_deg = r.longitude_deg;
  copy->step_in_latitude_deg = r.step_in_latitude_deg;
  copy->step_in_longitude_deg = r.step_in_longitude_deg;
  copy->time_of_file_creation_msec = r.time_of_file_creation_msec;
  copy->contentVersion = r.contentVersion;
  copy->max_age_hour = r.max_age_hour;
  copy->level_of_detail = r.level_of_detail;
  copy->num_access_points = r.num_access_points;
  copy->offset_MAC_section =
      Optional(r.m.offset_MAC_sectionPresent, r.offset_MAC_section);
  copy->offset_AP_section =
      Optional(r.m.offset_AP_sectionPresent, r.offset_AP_section);
  copy->size_per_AP_record =
      Optional(r.m.size_per_AP_recordPresent, r.size_per_AP_record);
  copy->num_bytes_for_distance = r.num_bytes_for_distance;
  copy->distance_unit_in_meters = r.distance_unit_in_meters;
  copy->offset_MAC_sectionPresent = r.m.offset_MAC_sectionPresent != 0;
  copy->offset_AP_sectionPresent = r.m.offset_AP_sectionPresent != 0;
  copy->size_per_AP_recordPresent = r.m.size_per_AP_recordPresent != 0;
}

// The inverse: a record to encode, without extension additions.
void HeaderCopyAsRecord(const telvar::TileFile& c, ASN1T_TileHeader* r) {
  r->m.offset_MAC_sectionPresent = c.offset_MAC_sectionPresent;
  r->m.offset_AP_sectionPresent = c.offset_AP_sectionPresent;
  r->m.size_per_AP_recordPresent = c.size_per_AP_recordPresent;
  r->formatVersion = c.formatVersion;
  r->latitude_deg = c.latitude_deg;
  r->longitude_deg = c.longitude_deg;
  r->step_in_latitude_deg = c.step_in_latitude_deg;
  r->step_in_longitude_deg = c.step_in_longitude_deg;
  r->time_of_file_creation_msec = c.time_of_file_creation_msec;
  r->contentVersion = c.contentVersion;
  r->max_age_hour = c.max_age_hour;
  r->level_of_detail = c.level_of_detail;
  r->num_access_points = c.num_access_points;
  r->offset_MAC_section = c.offset_MAC_section;
  r->offset_AP_section = c.offset_AP_section;
  r->size_per_AP_record = c.size_per_AP_record;
  r->num_bytes_for_distance = c.num_bytes_for_distance;
  r->distance_unit_in_meters = c.distance_unit_in_meters;
}

bool SameHeaderCopy(const telvar::TileFile& a, const telvar::TileFile& b) {
  return a.formatVersion == b.formatVersion &&
         SameReal(a.latitude_deg, b.latitude_deg) &&
         SameReal(a.longitude_deg, b.longitude_deg) &&
         SameReal(a.step_in_latitude_deg, b.step_in_latitude_deg) &&
         SameReal(a.step_in_longitude_deg, b.step_in_longitude_deg) &&
         a.time_of_file_creation_msec == b.time_of_file_creation_msec &&
         a.contentVersion == b.contentVersion &&
         a.max_age_hour == b.max_age_hour &&
         a.level_of_detail == b.level_of_detail &&
         a.num_access_points == b.num_access_points &&
         a.offset_MAC_section == b.offset_MAC_section &&
         a.offset_AP_section == b.offset_AP_section &&
         a.size_per_AP_record == b.size_per_AP_record &&
         a.num_bytes_for_distance == b.num_bytes_for_distance &&
         a.distance_unit_in_meters == b.distance_unit_in_meters &&
         a.offset_MAC_sectionPresent == b.offset_MAC_sectionPresent &&
         a.offset_AP_sectionPresent == b.offset_AP_sectionPresent &&
         a.size_per_AP_recordPresent == b.size_per_AP_recordPresent;
}

bool SameRecord(const ASN1T_TileHeader& a, const ASN1T_TileHeader& b) {
  telvar::TileFileImp copy_a, copy_b;
  RecordAsHeaderCopy(a, &copy_a);
  RecordAsHeaderCopy(b, &copy_b);
  return SameHeaderCopy(copy_a, copy_b) && Additions(a) == Additions(b);
}

// The tile file object's encoding of its header copy.
Bytes EncodeHeaderCopy(telvar::TileFileImp& tile) {
  FUZZ_CHECK(tile.encode() == 0, "the header copy encodes");
  unsigned length = 0;
  const unsigned char* octets = nullptr;
  FUZZ_CHECK(tile.getEncodedLength(&length) == 0, "encoded length");
  FUZZ_CHECK(tile.getEncodedBuffer(&octets) == 0, "encoded buffer");
  return Bytes(octets, octets + length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::SetLogSink(&DropLogLine, nullptr);
  // An exact copy, so that a read past the input is caught.
  const Bytes input(data, data + size);
  ASN1T_TileHeader first;
  size_t consumed = 0;
  const int status = Decode(input.data(), input.size(), &first, &consumed);

  // Never null, so that an empty input reaches the decoder.
  static const uint8_t kNoOctets = 0;
  telvar::TileFileImp tile;
  const int tile_result =
      tile.decodeHeader(input.empty() ? &kNoOctets : input.data(),
                        static_cast<unsigned>(input.size()));
  if (status != 0) {
    FUZZ_CHECK(status < 0, "codec failures are negative");
    FUZZ_CHECK(tile_result == 4, "the tile object refuses what the codec does");
    return 0;
  }
  FUZZ_CHECK(tile_result == 0, "the tile object decodes what the codec does");
  FUZZ_CHECK(consumed <= input.size(), "decoding stays inside the input");
  telvar::TileFileImp expected_copy;
  RecordAsHeaderCopy(first, &expected_copy);
  FUZZ_CHECK(SameHeaderCopy(tile, expected_copy),
             "the header copy is the decoded record");

  const Bytes canonical = Encode(first);
  ASN1T_TileHeader second;
  size_t canonical_consumed = 0;
  FUZZ_CHECK(Decode(canonical.data(), canonical.size(), &second,
                    &canonical_consumed) == 0,
             "the encoding decodes");
  FUZZ_CHECK(canonical_consumed == canonical.size(),
             "the encoding is consumed exactly");
  FUZZ_CHECK(SameRecord(first, second), "the round trip keeps the record");
  FUZZ_CHECK(Encode(second) == canonical,
             "a canonical encoding re-encodes to itself");

  // Without extension additions the codec and the tile object agree.
  ASN1T_TileHeader root_only;
  HeaderCopyAsRecord(expected_copy, &root_only);
  FUZZ_CHECK(EncodeHeaderCopy(tile) == Encode(root_only),
             "the header copy encodes as the record without additions");
  return 0;
}
