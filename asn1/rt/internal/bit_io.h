// Bit-level writing and reading of a codec context. Every read is bounded
// by the message octets: a field that would pass the end fails with
// ASN1_E_ENDOFBUF and moves nothing.

#ifndef ASN1_RT_INTERNAL_BIT_IO_H_
#define ASN1_RT_INTERNAL_BIT_IO_H_

#include <cstddef>

#include <telvar/asn1/rt/types.h>

int rtxEncBit(OSCTXT* ctxt, bool value);
// The low `nbits` (0 to 64) of `value`, most significant first.
int rtxEncBits(OSCTXT* ctxt, OSUINT64 value, unsigned nbits);
int rtxDecBit(OSCTXT* ctxt, bool* value);
int rtxDecBits(OSCTXT* ctxt, OSUINT64* value, unsigned nbits);

// Fill with zero bits / skip to the next octet boundary.
int pe_ByteAlign(OSCTXT* ctxt);
int pd_ByteAlign(OSCTXT* ctxt);

// `count` octets at the current position, which must be an octet boundary.
int pe_Octets(OSCTXT* ctxt, const OSOCTET* data, size_t count);
// Points `*data` at the next `count` octets of the message and moves past
// them; the current position must be an octet boundary.
int pd_OctetsPtr(OSCTXT* ctxt, const OSOCTET** data, size_t count);

#endif  // ASN1_RT_INTERNAL_BIT_IO_H_
