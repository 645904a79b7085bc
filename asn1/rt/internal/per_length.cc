/*
 * Writes and reads the counts that precede variable-length parts. The small form needs no
 * alignment and hands counts above 64 to the general form, which first moves to an octet boundary.
 * The second octet of the general form is present only when the top bit of the first is set.
 */
#include "asn1/rt/internal/per_length.h"

#include "asn1/rt/internal/bit_io.h"
#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/error_info.h"

namespace {
constexpr OSUINT32 kOneOctetLimit = 128;
constexpr OSUINT32 kTwoOctetLimit = 16384;
constexpr OSUINT32 kSmallLengthLimit = 64;
}  // namespace

int pe_Length(OSCTXT* ctxt, OSUINT32 count) {
  if (count >= kTwoOctetLimit) return ASN1_RT_ERR(ctxt, ASN1_E_BADLENGTH);
  int stat = pe_ByteAlign(ctxt);
  if (stat != ASN1_OK) return stat;
  if (count < kOneOctetLimit) return rtxEncBits(ctxt, count, 8);
  // Count 300 (0x12C) becomes 0x812C. The check against kTwoOctetLimit keeps the count within 14
  // bits, so it cannot disturb the two marker bits.
  return rtxEncBits(ctxt, 0x8000u | count, 16);
}

int pd_Length(OSCTXT* ctxt, OSUINT32* count) {
  int stat = pd_ByteAlign(ctxt);
  if (stat != ASN1_OK) return stat;
  OSUINT64 first = 0;
  stat = rtxDecBits(ctxt, &first, 8);
  if (stat != ASN1_OK) return stat;
  if ((first & 0x80) == 0) {
    *count = static_cast<OSUINT32>(first);
    return ASN1_OK;
  }
  if ((first & 0x40) != 0) return ASN1_RT_ERR(ctxt, ASN1_E_BADLENGTH);
  OSUINT64 second = 0;
  stat = rtxDecBits(ctxt, &second, 8);
  if (stat != ASN1_OK) return stat;
  *count = static_cast<OSUINT32>(((first & 0x3F) << 8) | second);
  return ASN1_OK;
}

int pe_SmallLength(OSCTXT* ctxt, OSUINT32 count) {
  if (count == 0) return ASN1_RT_ERR(ctxt, ASN1_E_BADLENGTH);
  // One write covers the leading 0 bit and the six-bit field, since count - 1 is at most 63; count
  // 3 gives 0000010.
  if (count <= kSmallLengthLimit) return rtxEncBits(ctxt, count - 1, 7);
  int stat = rtxEncBit(ctxt, true);
  if (stat != ASN1_OK) return stat;
  return pe_Length(ctxt, count);
}

int pd_SmallLength(OSCTXT* ctxt, OSUINT32* count) {
  bool large = false;
  int stat = rtxDecBit(ctxt, &large);
  if (stat != ASN1_OK) return stat;
  if (large) return pd_Length(ctxt, count);
  OSUINT64 countMinus1 = 0;
  stat = rtxDecBits(ctxt, &countMinus1, 6);
  if (stat != ASN1_OK) return stat;
  *count = static_cast<OSUINT32>(countMinus1 + 1);
  return ASN1_OK;
}
