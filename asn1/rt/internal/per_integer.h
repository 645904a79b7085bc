// Constrained whole numbers in aligned PER (X.691 clause 10.5): no bits for
// a single value, a bit-field for ranges up to 255, one aligned octet for
// 256, two aligned octets up to 64K, and above that an octet count k as a
// constrained whole number from 1 to the octets of the range, then k
// aligned octets. The decoders fail with ASN1_E_CONSTRAINT when the decoded
// value leaves the range and leave the output untouched on every failure.

#ifndef ASN1_RT_INTERNAL_PER_INTEGER_H_
#define ASN1_RT_INTERNAL_PER_INTEGER_H_

#include <telvar/asn1/rt/types.h>

// `offset` from the lower bound, in a range of `rangeMinus1` + 1 values.
int pe_ConsWholeNumber(OSCTXT* ctxt, OSUINT64 offset, OSUINT64 rangeMinus1);
int pd_ConsWholeNumber(OSCTXT* ctxt, OSUINT64* offset, OSUINT64 rangeMinus1);

int pe_ConsUnsigned(OSCTXT* ctxt, OSUINT32 value, OSUINT32 lower,
                    OSUINT32 upper);
int pd_ConsUnsigned(OSCTXT* ctxt, OSUINT32* value, OSUINT32 lower,
                    OSUINT32 upper);
int pd_ConsUInt16(OSCTXT* ctxt, OSUINT16* value, OSUINT32 lower,
                  OSUINT32 upper);
int pd_ConsUInt8(OSCTXT* ctxt, OSUINT8* value, OSUINT32 lower, OSUINT32 upper);

int pe_ConsInt64(OSCTXT* ctxt, OSINT64 value, OSINT64 lower, OSINT64 upper);
int pd_ConsInt64(OSCTXT* ctxt, OSINT64* value, OSINT64 lower, OSINT64 upper);

#endif  // ASN1_RT_INTERNAL_PER_INTEGER_H_
