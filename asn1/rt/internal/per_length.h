// Length determinants in aligned PER (X.691 clause 11.9).
//
// The unconstrained length determinant is octet-aligned: one octet
// 0xxxxxxx for counts below 128, two octets 10xxxxxx xxxxxxxx below 16384.
// Fragmented lengths (11xxxxxx) are not handled: ASN1_E_BADLENGTH.

#ifndef ASN1_RT_INTERNAL_PER_LENGTH_H_
#define ASN1_RT_INTERNAL_PER_LENGTH_H_

#include <telvar/asn1/rt/types.h>

int pe_Length(OSCTXT* ctxt, OSUINT32 count);
int pd_Length(OSCTXT* ctxt, OSUINT32* count);

// Normally small length (at least 1): up to 64 a 0 bit and count - 1 in
// six bits, else a 1 bit and an unconstrained length determinant.
int pe_SmallLength(OSCTXT* ctxt, OSUINT32 count);
int pd_SmallLength(OSCTXT* ctxt, OSUINT32* count);

#endif  // ASN1_RT_INTERNAL_PER_LENGTH_H_
