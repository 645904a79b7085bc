// Aligned-PER primitives below the header codec: constrained whole numbers
// at each range boundary, length determinants, bounded bit reads.

#include <cstdint>

#include <telvar/asn1/rt/message_buffer.h>

#include "asn1/rt/internal/bit_io.h"
#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/per_integer.h"
#include "asn1/rt/internal/per_length.h"
#include "gtest/gtest.h"
#include "tests/asn1/header_test_util.h"

namespace asn1_test {
namespace {

// The length counts a partly filled last octet, so two written bits still give one octet.
Bytes Message(ASN1PEREncodeBuffer& buffer) {
  const size_t n = pu_getMsgLen(buffer.getCtxtPtr());
  return Bytes(buffer.getMsgPtr(), buffer.getMsgPtr() + n);
}

// Each number follows one 1 bit, so that alignment shows in the octets.
TEST(PerPrimitives, ConstrainedWholeNumberForms) {
  struct Case {
    uint64_t rangeMinus1;
    uint64_t offset;
    const char* hex;
  };
  // In the 65536 case the lead bit 1 is followed by the octet count 3, written as 3 - 1 = 2 in two
  // bits: 1 10 and five fill bits make C0, then come 01 00 00. The 254 case has no alignment: 1
  // and 11111110 run together into FF 00.
  const Case cases[] = {
      {0, 0, "80"},                   // one value: no bits
      {1, 1, "C0"},                   // bit-field of 1 bit
      {254, 254, "FF 00"},            // bit-field of 8 bits
      {255, 255, "80 FF"},            // one aligned octet
      {65535, 258, "80 01 02"},       // two aligned octets
      {65536, 65536, "C0 01 00 00"},  // 2-bit count 3, then 3 octets
      {UINT64_MAX, 0, "80 00"},       // 3-bit count 1, then 1 octet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    ASN1PEREncodeBuffer buffer(true);
    OSCTXT* ctxt = buffer.getCtxtPtr();
    ASSERT_EQ(0, rtxEncBit(ctxt, true));
    ASSERT_EQ(0, pe_ConsWholeNumber(ctxt, c.offset, c.rangeMinus1));
    const Bytes bytes = Message(buffer);
    EXPECT_EQ(c.hex, ToHex(bytes));

    ASN1PERDecodeBuffer in(bytes.data(), bytes.size(), true);
    bool lead = false;
    ASSERT_EQ(0, rtxDecBit(in.getCtxtPtr(), &lead));
    // No case uses 1234 as its offset, so a decoder that reports success without storing a number
    // fails the comparison.
    uint64_t offset = 1234;
    ASSERT_EQ(0, pd_ConsWholeNumber(in.getCtxtPtr(), &offset, c.rangeMinus1));
    EXPECT_EQ(c.offset, offset);
  }
}

TEST(PerPrimitives, ConstrainedWholeNumberDecodeFailures) {
  struct Case {
    const char* hex;
    uint64_t rangeMinus1;
    int expected;
  };
  // These inputs have no lead bit. In the first, the two bits 11 give 3 where 2 is the largest
  // offset; in the second, the same bits are a count, 3 + 1 = 4 octets, while 65536 needs at most
  // 3.
  const Case cases[] = {
      {"C0", 2, ASN1_E_CONSTRAINT},                 // 3 in a range of 3 values
      {"C0 01 02 03 04", 65536, ASN1_E_BADLENGTH},  // count 4 of at most 3
      {"FF", 65535, ASN1_E_ENDOFBUF},               // second octet missing
      {"", 1, ASN1_E_ENDOFBUF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Bytes bytes = FromHex(c.hex);
    ASN1PERDecodeBuffer in(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                           true);
    uint64_t offset = 1234;
    EXPECT_EQ(c.expected,
              pd_ConsWholeNumber(in.getCtxtPtr(), &offset, c.rangeMinus1));
    // A failed read leaves the caller's number as it was.
    EXPECT_EQ(1234u, offset);
  }
}

TEST(PerPrimitives, LengthDeterminants) {
  struct Case {
    bool small;
    uint32_t count;
    const char* hex;
  };
  // From 128 on, a length takes two octets that begin with the bits 10, so 16383, all 14 remaining
  // bits set, is BF FF. A small length up to 64 is a 0 bit and the count less one in six bits: 64
  // gives 0 111111, which is 7E with its fill bit. A count of 65 is a 1 bit, fill, and the
  // ordinary length 41.
  const Case cases[] = {
      {false, 0, "00"},        {false, 127, "7F"}, {false, 128, "80 80"},
      {false, 16383, "BF FF"}, {true, 1, "00"},    {true, 64, "7E"},
      {true, 65, "80 41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    ASN1PEREncodeBuffer buffer(true);
    OSCTXT* ctxt = buffer.getCtxtPtr();
    ASSERT_EQ(
        0, c.small ? pe_SmallLength(ctxt, c.count) : pe_Length(ctxt, c.count));
    const Bytes bytes = Message(buffer);
    EXPECT_EQ(c.hex, ToHex(bytes));
    ASN1PERDecodeBuffer in(bytes.data(), bytes.size(), true);
    uint32_t count = 0;
    ASSERT_EQ(0, c.small ? pd_SmallLength(in.getCtxtPtr(), &count)
                         : pd_Length(in.getCtxtPtr(), &count));
    EXPECT_EQ(c.count, count);
  }
  ASN1PEREncodeBuffer buffer(true);
  // 16384 is the first length that needs the fragmented form, which is refused both ways: C1
  // begins with the bits 11 that announce fragments. A small length of 0 has no encoding, as the
  // count is written less one.
  EXPECT_EQ(ASN1_E_BADLENGTH, pe_Length(buffer.getCtxtPtr(), 16384));
  EXPECT_EQ(ASN1_E_BADLENGTH, pe_SmallLength(buffer.getCtxtPtr(), 0));
  const Bytes fragmented = FromHex("C1 00");
  ASN1PERDecodeBuffer in(fragmented.data(), fragmented.size(), true);
  uint32_t count = 0;
  EXPECT_EQ(ASN1_E_BADLENGTH, pd_Length(in.getCtxtPtr(), &count));
}

TEST(PerPrimitives, ReadsStopAtTheEnd) {
  const Bytes bytes = FromHex("A5");
  ASN1PERDecodeBuffer in(bytes.data(), bytes.size(), true);
  OSCTXT* ctxt = in.getCtxtPtr();
  uint64_t value = 0;
  // A5 is 1010 0101, so the first three bits are 101, or 5. Five bits remain, one fewer than the
  // next read asks for.
  ASSERT_EQ(0, rtxDecBits(ctxt, &value, 3));
  EXPECT_EQ(5u, value);
  EXPECT_EQ(ASN1_E_ENDOFBUF, rtxDecBits(ctxt, &value, 6));
  EXPECT_EQ(3u, ctxt->bitPos);  // a failed read moves nothing
  const OSOCTET* octets = nullptr;
  // Aligning moves from bit 3 to bit 8, the end of the input, where one octet is too many but a
  // read of zero octets still succeeds.
  ASSERT_EQ(0, pd_ByteAlign(ctxt));
  EXPECT_EQ(ASN1_E_ENDOFBUF, pd_OctetsPtr(ctxt, &octets, 1));
  EXPECT_EQ(0, pd_OctetsPtr(ctxt, &octets, 0));
  // A read-only context refuses writes.
  EXPECT_NE(0, rtxEncBit(ctxt, true));
}

}  // namespace
}  // namespace asn1_test
