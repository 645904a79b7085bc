// The TileHeader codec against the aligned-PER layout of the header.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <telvar/asn1/AsnTileHeader.h>

#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/mem_heap.h"
#include "asn1/rt/internal/name_stack.h"
#include "gtest/gtest.h"
#include "tests/asn1/header_test_util.h"

namespace asn1_test {
namespace {

using asn_header::ASN1C_TileHeader;
using asn_header::ASN1T_TileHeader;

// The names are those the codec has pushed on the context and not yet popped, joined with dots.
// After a failure they locate the member, as in "TileHeader.formatVersion"; after a success the
// path is empty.
std::string NamePath(OSCTXT* ctxt) {
  char path[256];
  rtxCtxtGetNamePath(ctxt, path, sizeof(path));
  return path;
}

TEST(TileHeaderCodec, ExampleDecodes) {
  ASN1T_TileHeader decoded;
  ASSERT_EQ(0, Decode(ExampleEncoding(), &decoded));
  std::string why;
  EXPECT_TRUE(SameRecord(ExampleRecord(), decoded, &why)) << why;
  EXPECT_EQ(1u, decoded.m.offset_MAC_sectionPresent);
  EXPECT_EQ(1u, decoded.m.offset_AP_sectionPresent);
  EXPECT_EQ(1u, decoded.m.size_per_AP_recordPresent);
  // The example has its extension bit clear, so the decoder must leave the list of additions
  // empty.
  EXPECT_EQ(0u, decoded.extElem1.count);
}

TEST(TileHeaderCodec, ExampleEncodes) {
  ASN1T_TileHeader record = ExampleRecord();
  // Starts at -1 so that a helper that stored no status could not pass for a success.
  int status = -1;
  EXPECT_EQ(ToHex(ExampleEncoding()), ToHex(Encode(record, &status)));
  EXPECT_EQ(0, status);
}

TEST(TileHeaderCodec, ConstructorSetsDefaults) {
  ASN1T_TileHeader record;
  EXPECT_EQ(0u, record.m.offset_MAC_sectionPresent);
  EXPECT_EQ(0u, record.m.offset_AP_sectionPresent);
  EXPECT_EQ(0u, record.m.size_per_AP_recordPresent);
  // 1 and 5 are the values the encoder leaves out of the message, and an absent member has to read
  // back as the same value. The constructor and the codec must therefore agree on them.
  EXPECT_EQ(1, record.num_bytes_for_distance);
  EXPECT_EQ(5, record.distance_unit_in_meters);
  EXPECT_EQ(0u, record.extElem1.count);
  EXPECT_EQ(nullptr, record.context.get());
}

// One field changed from the example: the encoding is the example with the
// listed octets replaced (applied in order), and it decodes back.
struct Edit {
  // Counts in the bytes as the edits before it left them. An edit that changes the length moves
  // what follows, so in the lists below it stands before the same-length replacement of octet 0,
  // which shifts nothing.
  size_t offset;
  // With an empty hex string the edit is a pure deletion; with a count of 0 it is a pure
  // insertion, as in {44, 0, "FF FF FF"}, which appends to the 44-octet example.
  size_t count;
  const char* hex;
};

struct LayoutCase {
  const char* name;
  // Applied to a fresh copy of the example record. It has to describe the same difference as the
  // edits, because FieldLayout compares the two in both directions.
  std::function<void(ASN1T_TileHeader&)> change;
  std::vector<Edit> edits;
};

Bytes Edited(const std::vector<Edit>& edits) {
  Bytes bytes = ExampleEncoding();
  for (const Edit& e : edits) bytes = Splice(bytes, e.offset, e.count, e.hex);
  return bytes;
}

const double kInf = std::numeric_limits<double>::infinity();

// The first octet of the example is 78, or 0 11110 00: the extension bit, the presence of MAC
// offset, AP offset, record size, distance bytes and distance unit, then fill. Dropping the MAC
// offset clears the 40 bit, which gives 38, and removes three octets at 35. The last two presence
// bits follow from comparing the value with its default, not from a flag in m.
std::vector<LayoutCase> LayoutCases() {
  // Offsets in the example: 0 bit-map, 1 format version, 3, 7, 11 and 15 the four REALs, 19 time,
  // 28 content version, 30 maximum age, 32 level, 33 number of access points, 35 and 38 the
  // section offsets, 41 record size, 43 the distance members. A change to the example record that
  // alters a field's length shifts the offsets after it throughout these tests.
  return {
      // Presence bit-map (first octet: extension bit, five bits, fill).
      {"mac offset absent",
       [](ASN1T_TileHeader& r) { r.m.offset_MAC_sectionPresent = 0; },
       {{35, 3, ""}, {0, 1, "38"}}},
      {"ap offset absent",
       [](ASN1T_TileHeader& r) { r.m.offset_AP_sectionPresent = 0; },
       {{38, 3, ""}, {0, 1, "58"}}},
      {"record size absent",
       [](ASN1T_TileHeader& r) { r.m.size_per_AP_recordPresent = 0; },
       {{41, 2, ""}, {0, 1, "68"}}},
      {"distance bytes default",
       [](ASN1T_TileHeader& r) { r.num_bytes_for_distance = 1; },
       {{43, 1, ""}, {0, 1, "70"}}},
      {"distance bytes 4",
       [](ASN1T_TileHeader& r) { r.num_bytes_for_distance = 4; },
       {{43, 1, "C0"}}},
      {"distance unit 6",
       [](ASN1T_TileHeader& r) { r.distance_unit_in_meters = 6; },
       {{43, 1, "41 40"}, {0, 1, "7C"}}},
      {"distance unit 255 alone",
       [](ASN1T_TileHeader& r) {
         // With the distance bytes absent the unit starts on an octet boundary, so 255 - 1 is the
         // plain octet FE. In the case above, the two bits 01 for 2 - 1 come first and push the
         // eight bits of 6 - 1 across the boundary: 01 000001, then 01 and fill, which is 41 40.
         r.num_bytes_for_distance = 1;
         r.distance_unit_in_meters = 255;
       },
       {{43, 1, "FE"}, {0, 1, "74"}}},
      // Two-octet fields: value - lower bound.
      {"format version 65535",
       [](ASN1T_TileHeader& r) { r.formatVersion = 65535; },
       {{1, 2, "FF FE"}}},
      {"max age 65535",
       [](ASN1T_TileHeader& r) { r.max_age_hour = 65535; },
       {{30, 2, "FF FE"}}},
      {"record size 3",
       [](ASN1T_TileHeader& r) { r.size_per_AP_record = 3; },
       {{41, 2, "00 00"}}},
      {"level 255",
       [](ASN1T_TileHeader& r) { r.level_of_detail = 255; },
       {{32, 1, "FE"}}},
      // Time: 3 bits k - 1, fill, k octets of value + 2^63.
      {"time 0",
       [](ASN1T_TileHeader& r) { r.time_of_file_creation_msec = 0; },
       {{19, 9, "E0 80 00 00 00 00 00 00 00"}}},
      {"time -1",
       [](ASN1T_TileHeader& r) { r.time_of_file_creation_msec = -1; },
       {{19, 9, "E0 7F FF FF FF FF FF FF FF"}}},
      {"time max",
       [](ASN1T_TileHeader& r) {
         // Adding 2^63 maps the signed range onto the unsigned one, so the maximum becomes eight
         // octets of FF. The lead octet E0 is k - 1 = 7 as 111, followed by five fill bits.
         r.time_of_file_creation_msec = std::numeric_limits<int64_t>::max();
       },
       {{19, 9, "E0 FF FF FF FF FF FF FF FF"}}},
      {"time min (k = 1)",
       [](ASN1T_TileHeader& r) {
         // The minimum maps to 0, which still takes one octet. The field shrinks from nine octets
         // to two, and the fields after it move up.
         r.time_of_file_creation_msec = std::numeric_limits<int64_t>::min();
       },
       {{19, 9, "00 00"}}},
      {"time min + 255 (k = 1)",
       [](ASN1T_TileHeader& r) {
         r.time_of_file_creation_msec =
             std::numeric_limits<int64_t>::min() + 255;
       },
       {{19, 9, "00 FF"}}},
      {"time min + 256 (k = 2)",
       [](ASN1T_TileHeader& r) {
         // 256 is the first value that needs a second octet: k - 1 = 1 in three bits is 001, so
         // the lead octet is 20 and 01 00 follows. The 255 of the case above still fits in one.
         r.time_of_file_creation_msec =
             std::numeric_limits<int64_t>::min() + 256;
       },
       {{19, 9, "20 01 00"}}},
      // 32-bit ranges: 2 bits k - 1, fill, k octets.
      {"content version 1",
       [](ASN1T_TileHeader& r) { r.contentVersion = 1; },
       {{28, 2, "00 00"}}},
      {"content version 257",
       [](ASN1T_TileHeader& r) { r.contentVersion = 257; },
       {{28, 2, "40 01 00"}}},
      {"content version max",
       [](ASN1T_TileHeader& r) { r.contentVersion = UINT32_MAX; },
       {{28, 2, "C0 FF FF FF FE"}}},
      {"no access points",
       [](ASN1T_TileHeader& r) { r.num_access_points = 0; },
       {{33, 2, "00 00"}}},
      {"access points max",
       [](ASN1T_TileHeader& r) { r.num_access_points = UINT32_MAX; },
       {{33, 2, "C0 FF FF FF FF"}}},
      {"mac offset 0x1000000",
       [](ASN1T_TileHeader& r) { r.offset_MAC_section = 0x1000000; },
       {{35, 3, "C0 01 00 00 00"}}},
      {"ap offset 255",
       [](ASN1T_TileHeader& r) { r.offset_AP_section = 255; },
       {{38, 3, "00 FF"}}},
      // REAL: length octet, then the canonical contents.
      {"latitude 0",
       [](ASN1T_TileHeader& r) { r.latitude_deg = 0.0; },
       {{3, 4, "00"}}},
      {"latitude -0",
       [](ASN1T_TileHeader& r) { r.latitude_deg = -0.0; },
       {{3, 4, "01 43"}}},
      {"latitude +inf",
       [](ASN1T_TileHeader& r) { r.latitude_deg = kInf; },
       {{3, 4, "01 40"}}},
      {"latitude -inf",
       [](ASN1T_TileHeader& r) { r.latitude_deg = -kInf; },
       {{3, 4, "01 41"}}},
      {"latitude NaN",
       [](ASN1T_TileHeader& r) {
         // FieldLayout decodes this back through SameRecord, which must therefore count two NaNs
         // as equal although == does not.
         r.latitude_deg = std::numeric_limits<double>::quiet_NaN();
       },
       {{3, 4, "01 42"}}},
      {"latitude 1",
       [](ASN1T_TileHeader& r) { r.latitude_deg = 1.0; },
       {{3, 4, "03 80 00 01"}}},
      {"latitude 0.1",
       [](ASN1T_TileHeader& r) { r.latitude_deg = 0.1; },
       {{3, 4, "09 80 C9 0C CC CC CC CC CC CD"}}},
      {"step 2^-200",
       [](ASN1T_TileHeader& r) {
         // The mantissa is 1 and the exponent -200 lies below the -128 that one octet can hold.
         // The first contents octet becomes 81 instead of 80 to announce a two-octet exponent,
         // here FF 38, and the length 04 counts both parts.
         r.step_in_latitude_deg = std::ldexp(1, -200);
       },
       {{11, 4, "04 81 FF 38 01"}}},
      {"step max double",
       [](ASN1T_TileHeader& r) {
         // The largest double is (2^53 - 1) * 2^971. The exponent is 03 CB, and the 53 one bits
         // fill seven mantissa octets starting with 1F; together with the first contents octet
         // that makes 10, the length 0A.
         r.step_in_longitude_deg = std::numeric_limits<double>::max();
       },
       {{15, 4, "0A 81 03 CB 1F FF FF FF FF FF FF"}}},
      {"longitude -min normal",
       [](ASN1T_TileHeader& r) {
         // The sign is the 40 bit of the first contents octet, hence C1 where a positive value has
         // 81. The rest is 1 * 2^-1022, with FC 02 for the exponent.
         r.longitude_deg = -std::numeric_limits<double>::min();
       },
       {{7, 4, "04 C1 FC 02 01"}}},
      {"longitude min subnormal",
       [](ASN1T_TileHeader& r) {
         // This is 2^-1074, and FB CE is -1074. A subnormal has no implicit leading one, so a
         // codec that treated it like a normal double would get both mantissa and exponent wrong.
         r.longitude_deg = std::numeric_limits<double>::denorm_min();
       },
       {{7, 4, "04 81 FB CE 01"}}},
  };
}

TEST(TileHeaderCodec, FieldLayout) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    ASN1T_TileHeader record = ExampleRecord();
    c.change(record);
    const Bytes expected = Edited(c.edits);
    int status = -1;
    EXPECT_EQ(ToHex(expected), ToHex(Encode(record, &status)));
    EXPECT_EQ(0, status);
    ASN1T_TileHeader decoded;
    // Decodes the expected bytes, not the encoder's output, so that a mistake made alike in both
    // halves of the codec cannot cancel out.
    ASSERT_EQ(0, Decode(expected, &decoded));
    std::string why;
    EXPECT_TRUE(SameRecord(record, decoded, &why)) << why;
  }
}

// Encodings that the encoder does not produce but the decoder accepts.
TEST(TileHeaderCodec, DecodesNonCanonicalFields) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    // Turns the example record into the value the edited bytes stand for. It is empty where an
    // edit changes the form but not the value.
    std::function<void(ASN1T_TileHeader&)> expected;
  };
  // Both REAL rows hold 37.5, which in canonical base 2 is 75 * 2^-1. A1 announces base 16 and a
  // two-octet exponent: 0x0258 = 600, and 600 / 16 = 37.5. 98 announces base 8 with scaling factor
  // 2: 75 * 4 / 8 = 37.5.
  const Case cases[] = {
      {"distance bytes 1 sent explicitly",
       {{43, 1, "00"}},
       [](ASN1T_TileHeader& r) { r.num_bytes_for_distance = 1; }},
      {"distance unit 5 sent explicitly",
       {{43, 1, "41 00"}, {0, 1, "7C"}},
       [](ASN1T_TileHeader&) {}},
      {"content version in two octets",
       {{28, 2, "40 00 06"}},
       [](ASN1T_TileHeader&) {}},
      {"time in eight octets below 2^63",
       {{19, 9, "E0 00 00 00 00 00 00 00 05"}},
       [](ASN1T_TileHeader& r) {
         // The 5 would fit in one octet but is sent in eight. The decoder accepts the leading
         // zeros and still subtracts 2^63.
         r.time_of_file_creation_msec = std::numeric_limits<int64_t>::min() + 5;
       }},
      {"latitude 37.5 in base 16, two-octet exponent",
       {{3, 4, "05 A1 FF FF 02 58"}},
       [](ASN1T_TileHeader&) {}},
      {"latitude 37.5 in base 8, scaling factor 2",
       {{3, 4, "03 98 FF 4B"}},
       [](ASN1T_TileHeader&) {}},
      {"bytes after the end", {{44, 0, "FF FF FF"}}, [](ASN1T_TileHeader&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASN1T_TileHeader expected = ExampleRecord();
    c.expected(expected);
    ASN1T_TileHeader decoded;
    // Success is expected for the row with trailing bytes too: the decoder stops after the last
    // field and does not object to the input that remains.
    ASSERT_EQ(0, Decode(Edited(c.edits), &decoded));
    std::string why;
    EXPECT_TRUE(SameRecord(expected, decoded, &why)) << why;
  }
}

TEST(TileHeaderCodec, EncoderConstraintFailures) {
  struct Case {
    const char* member;
    std::function<void(ASN1T_TileHeader&)> change;
    // Repeats what `change` stores, because the encoder reports the rejected value as text and the
    // test compares the two.
    unsigned value;
  };
  // The lower bound is 3 for the record size and 1 for the other members here.
  // num_bytes_for_distance has two rows because its range of 1 to 4 can be missed on either side.
  const Case cases[] = {
      {"formatVersion", [](ASN1T_TileHeader& r) { r.formatVersion = 0; }, 0},
      {"contentVersion", [](ASN1T_TileHeader& r) { r.contentVersion = 0; }, 0},
      {"max_age_hour", [](ASN1T_TileHeader& r) { r.max_age_hour = 0; }, 0},
      {"level_of_detail", [](ASN1T_TileHeader& r) { r.level_of_detail = 0; },
       0},
      {"size_per_AP_record",
       [](ASN1T_TileHeader& r) { r.size_per_AP_record = 2; }, 2},
      {"num_bytes_for_distance",
       [](ASN1T_TileHeader& r) { r.num_bytes_for_distance = 0; }, 0},
      {"num_bytes_for_distance",
       [](ASN1T_TileHeader& r) { r.num_bytes_for_distance = 5; }, 5},
      {"distance_unit_in_meters",
       [](ASN1T_TileHeader& r) { r.distance_unit_in_meters = 0; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " = " + std::to_string(c.value));
    ASN1T_TileHeader record = ExampleRecord();
    c.change(record);
    // The test needs the context after the failure, for its error record and its names. A new
    // buffer per case keeps the failures apart.
    ASN1PEREncodeBuffer buffer(true);
    ASN1C_TileHeader control(buffer, record);
    EXPECT_EQ(-16, control.Encode());
    const OSRTErrInfo& info = buffer.getCtxtPtr()->errInfo;
    EXPECT_EQ(-16, info.status);
    // Fatal, because the next lines index parms and must not read entries that were not filled.
    ASSERT_EQ(2, info.parmCount);
    EXPECT_STREQ(c.member, info.parms[0]);
    EXPECT_EQ(std::to_string(c.value), info.parms[1]);
    ASSERT_GE(info.siteCount, 1);
    EXPECT_STREQ("AsnTileHeaderEnc.cc", info.sites[0].file);
    EXPECT_EQ(std::string("TileHeader.") + c.member,
              NamePath(buffer.getCtxtPtr()));
  }
}

TEST(TileHeaderCodec, AbsentMembersAreNotTested) {
  ASN1T_TileHeader record = ExampleRecord();
  record.m.size_per_AP_recordPresent = 0;
  // 2 is below the lower bound of 3 and would fail with -16 if the member were present. With the
  // flag clear the encoder has to skip the range test along with the field.
  record.size_per_AP_record = 2;
  int status = -1;
  Encode(record, &status);
  EXPECT_EQ(0, status);
}

TEST(TileHeaderCodec, DecoderConstraintFailures) {
  struct Case {
    const char* member;
    std::vector<Edit> edits;
  };
  // These are bit patterns that fit the field but lie past the upper bound once the lower bound is
  // added: FF FF gives 65536 for formatVersion and 65538 for the record size, and 7F C0 holds FF
  // after the two bits 01, which gives 256 for the unit. num_bytes_for_distance has no row, since
  // its two bits can express just 1 to 4.
  const Case cases[] = {
      {"formatVersion", {{1, 2, "FF FF"}}},
      {"contentVersion", {{28, 2, "C0 FF FF FF FF"}}},
      {"max_age_hour", {{30, 2, "FF FF"}}},
      {"level_of_detail", {{32, 1, "FF"}}},
      {"size_per_AP_record", {{41, 2, "FF FF"}}},
      {"distance_unit_in_meters", {{43, 1, "7F C0"}, {0, 1, "7C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const Bytes bytes = Edited(c.edits);
    ASN1PERDecodeBuffer buffer(bytes.data(), bytes.size(), true);
    ASN1T_TileHeader record;
    ASN1C_TileHeader control(buffer, record);
    EXPECT_EQ(-16, control.Decode());
    EXPECT_EQ(std::string("TileHeader.") + c.member,
              NamePath(buffer.getCtxtPtr()));
  }
}

TEST(TileHeaderCodec, DecodeFailureKeepsWhatWasRead) {
  // Cut inside offset_AP_section: everything before it is in the record,
  // its presence bit is set, and the names locate the failure.
  Bytes bytes = ExampleEncoding();
  // Octet 38 is the last one left. It holds the length bits of the field, so the decoder learns
  // the size of the value and then finds no octets for it.
  bytes.resize(39);
  ASN1PERDecodeBuffer buffer(bytes.data(), bytes.size(), true);
  ASN1T_TileHeader record;
  ASN1C_TileHeader control(buffer, record);
  EXPECT_EQ(ASN1_E_ENDOFBUF, control.Decode());
  EXPECT_EQ(300u, record.offset_MAC_section);
  EXPECT_EQ(1u, record.m.offset_AP_sectionPresent);
  // Octet 0 announces this member as well, yet its flag is still 0. The decoder raises a flag in m
  // on reaching the member, not on reading the bit-map.
  EXPECT_EQ(0u, record.m.size_per_AP_recordPresent);
  EXPECT_EQ("TileHeader.offset_AP_section.FileOffset",
            NamePath(buffer.getCtxtPtr()));
}

TEST(TileHeaderCodec, SuccessPopsEveryName) {
  const Bytes bytes = ExampleEncoding();
  ASN1PERDecodeBuffer buffer(bytes.data(), bytes.size(), true);
  ASN1T_TileHeader record;
  ASN1C_TileHeader control(buffer, record);
  ASSERT_EQ(0, control.Decode());
  EXPECT_EQ("", NamePath(buffer.getCtxtPtr()));
}

// The example with its extension bit set and `additions` appended after the
// last root field.
Bytes WithExtension(const std::function<void(BitWriter&)>& additions) {
  // The writer takes the example's length in bits because the last octet holds two bits of
  // distance bytes and then fill. The extension part has to continue at the next bit, not at the
  // next octet.
  BitWriter writer(ExampleEncoding(), kExampleBits);
  writer.SetBit(0, true);
  additions(writer);
  writer.Align();
  return writer.bytes();
}

TEST(TileHeaderCodec, ExtensionPartRoundTrip) {
  struct Case {
    const char* name;
    Bytes encoding;
    std::string additions;  // '-' absent, '+' present with octet count
    // Octet counts by position in the list; a 0 means that the size is not checked.
    std::vector<size_t> sizes;
  };
  const Bytes big(200, 0x5A);
  const Case cases[] = {
      {"n = 2, bit-map 01",
       WithExtension([](BitWriter& w) {
         // A small count is a 0 bit and then n - 1 in six bits, so 1 stands for two additions. The
         // bit-map 01 marks the second as present, and its contents start on an octet boundary
         // with the length 02.
         w.Put(0, 1).Put(1, 6).Put(0b01, 2).Align().Octets(FromHex("02 AB CD"));
       }),
       "-+",
       {0, 2}},
      {"n = 1, 200 octets",
       WithExtension([&big](BitWriter& w) {
         // A length above 127 takes two octets that begin with the bits 10, so 200 is written 80
         // C8.
         w.Put(0, 1).Put(0, 6).Put(1, 1).Align().Octets(FromHex("80 C8"));
         w.Octets(big);
       }),
       "+",
       {200}},
      {"n = 70, last present", WithExtension([](BitWriter& w) {
         // Six bits of n - 1 reach no further than 64. For 70 the lead bit is 1 and n itself
         // follows as an aligned length octet, then 70 bits of bit-map.
         w.Put(1, 1).Align().Put(70, 8).Put(0, 69).Put(1, 1).Align();
         w.Octets(FromHex("01 00"));
       }),
       std::string(69, '-') + "+", std::vector<size_t>(70, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASN1T_TileHeader record;
    {
      // The additions must outlive the buffer they were decoded from.
      Bytes input = c.encoding;
      ASN1PERDecodeBuffer buffer(input.data(), input.size(), true);
      ASN1C_TileHeader control(buffer, record);
      ASSERT_EQ(0, control.Decode());
      // The record holds on to the buffer's context, which keeps the memory of the additions alive
      // when the buffer is destroyed at the end of this block.
      EXPECT_EQ(buffer.getCtxtPtr(), record.context.get());
      // An addition that still pointed into the input would come out as zeros when the record is
      // encoded below.
      input.assign(input.size(), 0);
    }
    std::string shape;
    size_t index = 0;
    for (const OSRTDListNode* n = record.extElem1.head; n != nullptr;
         n = n->next, ++index) {
      // Null data marks an addition that was absent. It keeps its node because the encoder needs
      // the position to rebuild the same bit-map.
      const ASN1OpenType* entry = static_cast<const ASN1OpenType*>(n->data);
      shape += entry != nullptr ? '+' : '-';
      if (entry != nullptr && index < c.sizes.size() && c.sizes[index] != 0) {
        EXPECT_EQ(c.sizes[index], entry->numocts);
      }
    }
    EXPECT_EQ(c.additions, shape);
    EXPECT_EQ(c.additions.size(), record.extElem1.count);
    int status = -1;
    EXPECT_EQ(ToHex(c.encoding), ToHex(Encode(record, &status)));
    EXPECT_EQ(0, status);
  }
}

TEST(TileHeaderCodec, ExtensionPartWithoutMemory) {
  const Bytes bytes = WithExtension([](BitWriter& w) {
    w.Put(0, 1).Put(1, 6).Put(0b01, 2).Align().Octets(FromHex("02 AB CD"));
  });
  // Every memory bound below what the extension part needs fails with -10
  // at one of its allocations; some bound lets it through.
  bool succeeded = false;
  // The bound grows by one per pass and the loop ends at the first success, so the test reaches
  // the different allocations without knowing their sizes.
  for (size_t limit = 1; limit < 4096 && !succeeded; ++limit) {
    ASN1PERDecodeBuffer buffer(bytes.data(), bytes.size(), true);
    rtxMemHeapSetLimit(buffer.getCtxtPtr(), limit);
    ASN1T_TileHeader record;
    ASN1C_TileHeader control(buffer, record);
    const int status = control.Decode();
    if (status == 0) {
      succeeded = true;
      EXPECT_EQ(2u, record.extElem1.count);
    } else {
      ASSERT_EQ(-10, status) << "limit " << limit;
      // This holds from the lowest bound on, so the root fields decode without drawing on the
      // limited heap.
      EXPECT_EQ("TileHeader.extElem1", NamePath(buffer.getCtxtPtr()));
    }
  }
  EXPECT_TRUE(succeeded);
}

TEST(TileHeaderCodec, DecodingResetsAnEarlierValue) {
  ASN1T_TileHeader record;
  // One addition, marked absent: no contents follow the bit-map, but the list still gets a node
  // for it.
  ASSERT_EQ(0, Decode(WithExtension([](BitWriter& w) {
                        w.Put(0, 1).Put(0, 6).Put(0, 1);
                      }),
                      &record));
  ASSERT_EQ(1u, record.extElem1.count);
  Bytes plain = Edited({{41, 2, ""}, {0, 1, "68"}});
  ASSERT_EQ(0, Decode(plain, &record));
  EXPECT_EQ(0u, record.extElem1.count);
  EXPECT_EQ(0u, record.m.size_per_AP_recordPresent);
}

TEST(TileHeaderCodec, FailedDecodeFromAnotherBufferDropsOldAdditions) {
  // The record's additions live in the first buffer's context. A decoding
  // from a second buffer that fails before it reaches the extension bit
  // must not leave them pointing into memory that goes away.
  ASN1T_TileHeader record;
  ASSERT_EQ(0, Decode(WithExtension([](BitWriter& w) {
                        w.Put(0, 1).Put(0, 6).Put(1, 1).Align();
                        w.Octets(FromHex("01 77"));
                      }),
                      &record));
  ASSERT_EQ(1u, record.extElem1.count);
  // With no octets at all, decoding fails at the first bit. The old list must therefore be cleared
  // on entry, not where the extension part is read.
  EXPECT_NE(0, Decode(Bytes(), &record));
  EXPECT_EQ(0u, record.extElem1.count);
  int status = -1;
  Encode(record, &status);
  EXPECT_EQ(0, status);
}

TEST(TileHeaderCodec, ControlClassWithoutBuffer) {
  ASN1T_TileHeader record = ExampleRecord();
  ASN1C_TileHeader unbound(record);
  EXPECT_NE(0, unbound.Encode());
  EXPECT_NE(0, unbound.Decode());
  // Bound later through EncodeTo, it encodes into the given buffer.
  ASN1PEREncodeBuffer buffer(true);
  EXPECT_EQ(0, unbound.EncodeTo(buffer));
  // 44 octets is the full length of the example.
  EXPECT_EQ(44u, pu_getMsgLen(buffer.getCtxtPtr()));
}

TEST(TileHeaderCodec, EncodeAgainReplacesTheMessage) {
  ASN1T_TileHeader record = ExampleRecord();
  ASN1PEREncodeBuffer buffer(true);
  ASN1C_TileHeader control(buffer, record);
  // Changed after the control was built: the control refers to the record and does not keep a
  // copy. This first message is 44 - 3 + 1 = 42 octets long, so a second one that was appended or
  // kept the old length would show.
  record.m.offset_MAC_sectionPresent = 0;
  record.distance_unit_in_meters = 6;
  ASSERT_EQ(0, control.Encode());
  record = ExampleRecord();
  ASSERT_EQ(0, control.Encode());
  const size_t length = pu_getMsgLen(buffer.getCtxtPtr());
  EXPECT_EQ(ToHex(ExampleEncoding()),
            ToHex(Bytes(buffer.getMsgPtr(), buffer.getMsgPtr() + length)));
}

TEST(TileHeaderCodec, BufferStatus) {
  const Bytes bytes = ExampleEncoding();
  EXPECT_EQ(0,
            ASN1PERDecodeBuffer(bytes.data(), bytes.size(), true).getStatus());
  EXPECT_NE(0, ASN1PERDecodeBuffer(nullptr, 4, true).getStatus());
  EXPECT_NE(0,
            ASN1PERDecodeBuffer(bytes.data(), bytes.size(), false).getStatus());
  EXPECT_EQ(0, ASN1PEREncodeBuffer(true).getStatus());
  // An unaligned buffer refuses to run the codec.
  ASN1PEREncodeBuffer unaligned(false);
  ASN1T_TileHeader record = ExampleRecord();
  ASN1C_TileHeader control(unaligned, record);
  EXPECT_NE(0, control.Encode());
}

TEST(TileHeaderCodec, EncodeBufferDeletedThroughBase) {
  ASN1T_TileHeader record = ExampleRecord();
  // Deleting through the base pointer needs a virtual destructor, or the derived part would not be
  // released. The control outlives the buffer here, so its destructor must not touch it.
  std::unique_ptr<ASN1PERMessageBuffer> buffer(new ASN1PEREncodeBuffer(true));
  ASN1C_TileHeader control(*buffer, record);
  EXPECT_EQ(0, control.Encode());
  buffer.reset();  // the sanitizer build checks that nothing leaks
}

}  // namespace
}  // namespace asn1_test
