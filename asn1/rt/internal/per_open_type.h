// Open types and the extension additions of a SEQUENCE (X.691 clause
// 19.7-19.9), for a list of OSRTDList nodes whose data is null (addition
// absent) or an ASN1OpenType.

#ifndef ASN1_RT_INTERNAL_PER_OPEN_TYPE_H_
#define ASN1_RT_INTERNAL_PER_OPEN_TYPE_H_

#include <telvar/asn1/rt/dlist.h>
#include <telvar/asn1/rt/types.h>

// One bit per node in list order: 1 for an addition with octets.
int pe_OpenTypeExtBits(OSCTXT* ctxt, const OSRTDList* list);
// For each node with octets: a length determinant, then the octets.
int pe_OpenTypeExt(OSCTXT* ctxt, const OSRTDList* list);

// One length determinant and its octets; the octets are copied into the
// context's memory (ASN1_E_NOMEM when there is none).
int pd_OpenType(OSCTXT* ctxt, const OSOCTET** data, OSUINT32* numocts);

#endif  // ASN1_RT_INTERNAL_PER_OPEN_TYPE_H_
