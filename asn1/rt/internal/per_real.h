// REAL in aligned PER (X.691 clause 15): an unconstrained length
// determinant, then the X.690 contents octets.

#ifndef ASN1_RT_INTERNAL_PER_REAL_H_
#define ASN1_RT_INTERNAL_PER_REAL_H_

#include <telvar/asn1/rt/types.h>

int pe_Real(OSCTXT* ctxt, OSREAL value);
int pd_Real(OSCTXT* ctxt, OSREAL* value);

#endif  // ASN1_RT_INTERNAL_PER_REAL_H_
