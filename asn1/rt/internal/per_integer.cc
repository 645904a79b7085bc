/*
 * Codes integers of a known range as offsets from the lower bound. The typed functions turn values
 * into offsets and back, and pe_ConsWholeNumber and pd_ConsWholeNumber choose the form from the
 * range. No bound is written to the message, so encoder and decoder must be given the same ones.
 * The lower bound must not exceed the upper, because the range comes from an unsigned subtraction.
 */
#include "asn1/rt/internal/per_integer.h"

#include "asn1/rt/internal/bit_io.h"
#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/error_info.h"
#include "util/coding.h"

namespace {

// Bits of the binary form of `value` (0 for 0).
unsigned BitsFor(OSUINT64 value) {
  unsigned bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

// Octets of the binary form of `value`, at least 1.
unsigned OctetsFor(OSUINT64 value) {
  // 255 gives 1 and 256 gives 2; a 64-bit value never needs more than 8.
  unsigned octets = 1;
  for (value >>= 8; value != 0; value >>= 8) ++octets;
  return octets;
}

// `octets` must not exceed the 8 that `bytes` holds, which OctetsFor guarantees for its results.
// Aligning first is required by pe_Octets.
int EncodeAlignedOctets(OSCTXT* ctxt, OSUINT64 value, unsigned octets) {
  int stat = pe_ByteAlign(ctxt);
  if (stat != ASN1_OK) return stat;
  OSOCTET bytes[8];
  telvar::coding::EncodeBigEndianN(bytes, value, static_cast<int>(octets));
  return pe_Octets(ctxt, bytes, octets);
}

int DecodeAlignedOctets(OSCTXT* ctxt, OSUINT64* value, unsigned octets) {
  int stat = pd_ByteAlign(ctxt);
  if (stat != ASN1_OK) return stat;
  const OSOCTET* bytes = nullptr;
  stat = pd_OctetsPtr(ctxt, &bytes, octets);
  if (stat != ASN1_OK) return stat;
  *value = telvar::coding::DecodeBigEndianN(bytes, static_cast<int>(octets));
  return ASN1_OK;
}

}  // namespace

int pe_ConsWholeNumber(OSCTXT* ctxt, OSUINT64 offset, OSUINT64 rangeMinus1) {
  if (offset > rangeMinus1) return ASN1_RT_ERR(ctxt, ASN1_E_CONSTRAINT);
  if (rangeMinus1 == 0) return ASN1_OK;
  // A range of 100 values has rangeMinus1 99 and takes 7 bits, written without alignment.
  if (rangeMinus1 < 255) return rtxEncBits(ctxt, offset, BitsFor(rangeMinus1));
  if (rangeMinus1 == 255) return EncodeAlignedOctets(ctxt, offset, 1);
  if (rangeMinus1 <= 0xFFFF) return EncodeAlignedOctets(ctxt, offset, 2);
  // Above 64K: the octet count as a bit-field of the counts 1..maxOctets.
  const unsigned maxOctets = OctetsFor(rangeMinus1);
  // With rangeMinus1 0xFFFFFFFF the count field has BitsFor(3) = 2 bits. Offset 0x12345 needs 3
  // octets, so the bits 10 are written, then the fill to the octet boundary, then 01 23 45.
  const unsigned octets = OctetsFor(offset);
  int stat = rtxEncBits(ctxt, octets - 1, BitsFor(maxOctets - 1));
  if (stat != ASN1_OK) return stat;
  return EncodeAlignedOctets(ctxt, offset, octets);
}

int pd_ConsWholeNumber(OSCTXT* ctxt, OSUINT64* offset, OSUINT64 rangeMinus1) {
  OSUINT64 value = 0;
  int stat = ASN1_OK;
  if (rangeMinus1 == 0) {
    value = 0;
  } else if (rangeMinus1 < 255) {
    stat = rtxDecBits(ctxt, &value, BitsFor(rangeMinus1));
  } else if (rangeMinus1 == 255) {
    stat = DecodeAlignedOctets(ctxt, &value, 1);
  } else if (rangeMinus1 <= 0xFFFF) {
    stat = DecodeAlignedOctets(ctxt, &value, 2);
  } else {
    const unsigned maxOctets = OctetsFor(rangeMinus1);
    OSUINT64 countMinus1 = 0;
    stat = rtxDecBits(ctxt, &countMinus1, BitsFor(maxOctets - 1));
    if (stat != ASN1_OK) return stat;
    // The count field can hold more than the range allows when maxOctets is not a power of two:
    // for maxOctets 5 its three bits reach a count of 8.
    if (countMinus1 + 1 > maxOctets) {
      return ASN1_RT_ERR(ctxt, ASN1_E_BADLENGTH);
    }
    stat = DecodeAlignedOctets(ctxt, &value,
                               static_cast<unsigned>(countMinus1 + 1));
  }
  if (stat != ASN1_OK) return stat;
  // The forms can carry offsets beyond the range: with rangeMinus1 99, seven bits can still read
  // as 100 to 127.
  if (value > rangeMinus1) return ASN1_RT_ERR(ctxt, ASN1_E_CONSTRAINT);
  *offset = value;
  return ASN1_OK;
}

int pe_ConsUnsigned(OSCTXT* ctxt, OSUINT32 value, OSUINT32 lower,
                    OSUINT32 upper) {
  if (value < lower || value > upper) {
    return ASN1_RT_ERR(ctxt, ASN1_E_CONSTRAINT);
  }
  return pe_ConsWholeNumber(ctxt, value - lower, upper - lower);
}

// The sum is formed in 64 bits and cannot pass `upper`, because pd_ConsWholeNumber has already
// bounded the offset, so narrowing it loses nothing.
int pd_ConsUnsigned(OSCTXT* ctxt, OSUINT32* value, OSUINT32 lower,
                    OSUINT32 upper) {
  OSUINT64 offset = 0;
  int stat = pd_ConsWholeNumber(ctxt, &offset, upper - lower);
  if (stat != ASN1_OK) return stat;
  *value = static_cast<OSUINT32>(lower + offset);
  return ASN1_OK;
}

int pd_ConsUInt16(OSCTXT* ctxt, OSUINT16* value, OSUINT32 lower,
                  OSUINT32 upper) {
  // Tested before any bit is read. With `upper` within 16 bits every decoded value fits the
  // output, so the cast is exact.
  if (upper > 0xFFFF) return ASN1_RT_ERR(ctxt, ASN1_E_UNSUPPORTED);
  OSUINT32 wide = 0;
  int stat = pd_ConsUnsigned(ctxt, &wide, lower, upper);
  if (stat != ASN1_OK) return stat;
  *value = static_cast<OSUINT16>(wide);
  return ASN1_OK;
}

int pd_ConsUInt8(OSCTXT* ctxt, OSUINT8* value, OSUINT32 lower, OSUINT32 upper) {
  if (upper > 0xFF) return ASN1_RT_ERR(ctxt, ASN1_E_UNSUPPORTED);
  OSUINT32 wide = 0;
  int stat = pd_ConsUnsigned(ctxt, &wide, lower, upper);
  if (stat != ASN1_OK) return stat;
  *value = static_cast<OSUINT8>(wide);
  return ASN1_OK;
}

// Offsets from the lower bound are taken modulo 2^64, which is exact for
// any value inside the range.
int pe_ConsInt64(OSCTXT* ctxt, OSINT64 value, OSINT64 lower, OSINT64 upper) {
  if (value < lower || value > upper) {
    return ASN1_RT_ERR(ctxt, ASN1_E_CONSTRAINT);
  }
  // For -5 in the range -10 to 10 the offset is 5 and rangeMinus1 is 20, so five bits are written.
  return pe_ConsWholeNumber(
      ctxt, static_cast<OSUINT64>(value) - static_cast<OSUINT64>(lower),
      static_cast<OSUINT64>(upper) - static_cast<OSUINT64>(lower));
}

// The sum wraps modulo 2^64 for negative results. With lower -10 and offset 3, `bits` is 2^64 - 7,
// above INT64_MAX; its complement is 6, and -6 - 1 gives -7.
int pd_ConsInt64(OSCTXT* ctxt, OSINT64* value, OSINT64 lower, OSINT64 upper) {
  OSUINT64 offset = 0;
  int stat = pd_ConsWholeNumber(
      ctxt, &offset,
      static_cast<OSUINT64>(upper) - static_cast<OSUINT64>(lower));
  if (stat != ASN1_OK) return stat;
  // Converting the out-of-range unsigned sum back is implementation-defined
  // before C++20; spell the two's-complement conversion out.
  const OSUINT64 bits = static_cast<OSUINT64>(lower) + offset;
  *value = bits <= static_cast<OSUINT64>(INT64_MAX)
               ? static_cast<OSINT64>(bits)
               : -static_cast<OSINT64>(~bits) - 1;
  return ASN1_OK;
}
