// ASN1OpenType: the complete encoding of one value carried as an open type
// (an extension addition as it stood on the wire).

#ifndef TELVAR_ASN1_RT_OPEN_TYPE_H_
#define TELVAR_ASN1_RT_OPEN_TYPE_H_

#include <telvar/asn1/rt/types.h>

struct ASN1OpenType {
  OSUINT32 numocts;
  const OSOCTET* data;
};

#endif  // TELVAR_ASN1_RT_OPEN_TYPE_H_
