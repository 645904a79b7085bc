/*
 * Builds, alters and compares tile header encodings for the codec tests. A test starts from the
 * example octets or the example record, changes them through BitWriter, Splice or a member, and
 * runs them through Encode or Decode, each of which sets up its own buffer and control object. The
 * outcome is then compared as hex text or with SameRecord, which names the first member that
 * differs.
 */
#include "tests/asn1/header_test_util.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <telvar/asn1/rt/message_buffer.h>

#include "tests/support/example_header.h"

namespace asn1_test {

// Pairs up digits: high holds the first digit of an octet, or -1 when none is waiting. For "4b" it
// is 4, then 4 * 16 + 11 gives 0x4B. A last digit without a partner is dropped, and characters
// other than hex digits and white space are not detected, so the text must be well formed.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  int high = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int digit =
        std::isdigit(static_cast<unsigned char>(c))
            ? c - '0'
            : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  std::string out;
  // Room for a space, two digits and the terminator, the longest piece written below.
  char piece[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(piece, sizeof(piece), i == 0 ? "%02X" : " %02X", bytes[i]);
    out += piece;
  }
  return out;
}

Bytes ExampleEncoding() { return telvar_test::kExampleHeader; }

asn_header::ASN1T_TileHeader ExampleRecord() {
  asn_header::ASN1T_TileHeader r;
  r.formatVersion = 2;
  r.latitude_deg = 37.5;
  r.longitude_deg = -122.5;
  r.step_in_latitude_deg = 0.5;
  r.step_in_longitude_deg = 0.5;
  r.time_of_file_creation_msec = 1400000000000LL;
  r.contentVersion = 7;
  r.max_age_hour = 720;
  r.level_of_detail = 1;
  r.num_access_points = 3;
  // An optional member counts only with its presence bit set, so each bit is set together with its
  // value.
  r.m.offset_MAC_sectionPresent = 1;
  r.offset_MAC_section = 300;
  r.m.offset_AP_sectionPresent = 1;
  r.offset_AP_section = 318;
  r.m.size_per_AP_recordPresent = 1;
  r.size_per_AP_record = 4;
  r.num_bytes_for_distance = 2;
  r.distance_unit_in_meters = 5;
  return r;
}

// Keeps the first `bits` bits, which `bytes` must hold, and clears the rest of the last octet,
// because Put only ever sets bits. For 346 bits that is (346 + 7) / 8 = 44 octets with 346 % 8 = 2
// bits used in the last, and 0xFF00 >> 2 cut to one octet is the mask 0xC0.
BitWriter::BitWriter(const Bytes& bytes, size_t bits)
    : bytes_(bytes.begin(), bytes.begin() + (bits + 7) / 8), bits_(bits) {
  if (bits % 8 != 0) {
    bytes_.back() &= static_cast<uint8_t>(0xFF00u >> (bits % 8));
  }
}

// Goes from the highest of the nbits down to the lowest, so Put(5, 3) writes 1, 0, 1. The test of
// i <= 64 also keeps the shift below the width of the value, beyond which it would be undefined.
BitWriter& BitWriter::Put(uint64_t value, unsigned nbits) {
  for (unsigned i = nbits; i > 0; --i) {
    // A new zero octet is added only when the last one is full, so bytes_ holds exactly the octets
    // that bits_ needs.
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (i <= 64 && ((value >> (i - 1)) & 1)) {
      bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
    }
    ++bits_;
  }
  return *this;
}

BitWriter& BitWriter::Align() {
  while (bits_ % 8 != 0) Put(0, 1);
  return *this;
}

BitWriter& BitWriter::Octets(const Bytes& octets) {
  for (uint8_t octet : octets) Put(octet, 8);
  return *this;
}

// Changes a bit already written and does not extend the text, so index must lie below the bits
// held. Index 10 is mask 0x20 in octet 1.
void BitWriter::SetBit(size_t index, bool value) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (index % 8));
  if (value) {
    bytes_[index / 8] |= mask;
  } else {
    bytes_[index / 8] &= static_cast<uint8_t>(~mask);
  }
}

Bytes Encode(asn_header::ASN1T_TileHeader& record, int* status) {
  ASN1PEREncodeBuffer buffer(true);
  asn_header::ASN1C_TileHeader control(buffer, record);
  *status = control.Encode();
  // The message belongs to the encode buffer, which ends with this function, so the octets are
  // copied out.
  const unsigned char* data = buffer.getMsgPtr();
  const size_t length = pu_getMsgLen(buffer.getCtxtPtr());
  return data != nullptr ? Bytes(data, data + length) : Bytes();
}

int Decode(const Bytes& bytes, asn_header::ASN1T_TileHeader* record) {
  // A copy of exactly the input size, so that any read past it is caught.
  Bytes exact(bytes);
  // An empty input is passed as a null pointer with size 0, as data() of an empty vector has no
  // specified value.
  ASN1PERDecodeBuffer buffer(exact.empty() ? nullptr : exact.data(),
                             exact.size(), true);
  asn_header::ASN1C_TileHeader control(buffer, *record);
  return control.Decode();
}

// Works on its own copy of the octets. A count of 0 only inserts and an empty hex text only
// removes; offset + count must not go past the end.
Bytes Splice(Bytes bytes, size_t offset, size_t count, const std::string& hex) {
  const Bytes insert = FromHex(hex);
  bytes.erase(bytes.begin() + offset, bytes.begin() + offset + count);
  bytes.insert(bytes.begin() + offset, insert.begin(), insert.end());
  return bytes;
}

namespace {

// Plain == would call NaN different from itself and -0 equal to +0, hence the two extra tests.
bool SameReal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// Flattens the extension list so that two lists compare as octets: an absent entry followed by AB
// CD becomes '-', '+', AB, CD.
Bytes Additions(const asn_header::ASN1T_TileHeader& r) {
  // Present entries as their octets, absent ones as a marker.
  Bytes out;
  for (const OSRTDListNode* n = r.extElem1.head; n != nullptr; n = n->next) {
    const ASN1OpenType* entry = static_cast<const ASN1OpenType*>(n->data);
    if (entry == nullptr) {
      out.push_back('-');
      continue;
    }
    out.push_back('+');
    out.insert(out.end(), entry->data, entry->data + entry->numocts);
  }
  return out;
}

}  // namespace

// Stops at the first difference; `*why` is written only then, so it keeps its old text when the
// records agree.
bool SameRecord(const asn_header::ASN1T_TileHeader& a,
                const asn_header::ASN1T_TileHeader& b, std::string* why) {
  char text[160];
#define CHECK_MEMBER(cond, member)                           \
  if (!(cond)) {                                             \
    std::snprintf(text, sizeof(text), "%s differs", member); \
    *why = text;                                             \
    return false;                                            \
  }
  CHECK_MEMBER(a.m.offset_MAC_sectionPresent == b.m.offset_MAC_sectionPresent,
               "offset_MAC_sectionPresent");
  CHECK_MEMBER(a.m.offset_AP_sectionPresent == b.m.offset_AP_sectionPresent,
               "offset_AP_sectionPresent");
  CHECK_MEMBER(a.m.size_per_AP_recordPresent == b.m.size_per_AP_recordPresent,
               "size_per_AP_recordPresent");
  CHECK_MEMBER(a.formatVersion == b.formatVersion, "formatVersion");
  CHECK_MEMBER(SameReal(a.latitude_deg, b.latitude_deg), "latitude_deg");
  CHECK_MEMBER(SameReal(a.longitude_deg, b.longitude_deg), "longitude_deg");
  CHECK_MEMBER(SameReal(a.step_in_latitude_deg, b.step_in_latitude_deg),
               "step_in_latitude_deg");
  CHECK_MEMBER(SameReal(a.step_in_longitude_deg, b.step_in_longitude_deg),
               "step_in_longitude_deg");
  CHECK_MEMBER(a.time_of_file_creation_msec == b.time_of_file_creation_msec,
               "time_of_file_creation_msec");
  CHECK_MEMBER(a.contentVersion == b.contentVersion, "contentVersion");
  CHECK_MEMBER(a.max_age_hour == b.max_age_hour, "max_age_hour");
  CHECK_MEMBER(a.level_of_detail == b.level_of_detail, "level_of_detail");
  CHECK_MEMBER(a.num_access_points == b.num_access_points, "num_access_points");
  // The presence bits were found equal above, so looking at a's bit is enough. The value of an
  // absent member is ignored, since it means nothing.
  CHECK_MEMBER(!a.m.offset_MAC_sectionPresent ||
                   a.offset_MAC_section == b.offset_MAC_section,
               "offset_MAC_section");
  CHECK_MEMBER(!a.m.offset_AP_sectionPresent ||
                   a.offset_AP_section == b.offset_AP_section,
               "offset_AP_section");
  CHECK_MEMBER(!a.m.size_per_AP_recordPresent ||
                   a.size_per_AP_record == b.size_per_AP_record,
               "size_per_AP_record");
  CHECK_MEMBER(a.num_bytes_for_distance == b.num_bytes_for_distance,
               "num_bytes_for_distance");
  CHECK_MEMBER(a.distance_unit_in_meters == b.distance_unit_in_meters,
               "distance_unit_in_meters");
  CHECK_MEMBER(Additions(a) == Additions(b), "extElem1");
#undef CHECK_MEMBER
  return true;
}

}  // namespace asn1_test
