// Contents octets of an ASN.1 REAL (X.690 clause 8.5).
//
// Encoding writes the canonical form of X.690 clause 11.3.1: none for +0;
// one octet 0x40, 0x41, 0x42, 0x43 for +infinity, -infinity, NaN, -0; else
// base 2, scaling factor 0, exponent in the fewest two's-complement octets
// (format 00 or 01), odd mantissa in the fewest octets.
//
// Decoding takes every binary form (base 2, 8 or 16, any scaling factor,
// all four exponent formats) and the special forms. It reads no octet past
// `length`, never overflows: exponents saturate, so huge ones give infinity
// or zero, and the value is rounded once to the nearest double (ties to
// even, subnormals included), whatever the length of the mantissa.
// Decimal forms are refused with ASN1_E_UNSUPPORTED.

#ifndef ASN1_RT_INTERNAL_REAL_CONTENTS_H_
#define ASN1_RT_INTERNAL_REAL_CONTENTS_H_

#include <cstddef>

#include <telvar/asn1/rt/types.h>

enum { kRealContentsMax = 12 };  // 1 + 2 exponent + 7 mantissa, rounded up

// Writes the contents octets of `value` into `out`; returns their count.
size_t rtxEncRealContents(double value, OSOCTET out[kRealContentsMax]);

// Decodes `length` contents octets at `data` into `*value`: 0, or
// ASN1_E_BADREAL / ASN1_E_UNSUPPORTED with `*value` untouched.
int rtxDecRealContents(const OSOCTET* data, size_t length, double* value);

#endif  // ASN1_RT_INTERNAL_REAL_CONTENTS_H_
