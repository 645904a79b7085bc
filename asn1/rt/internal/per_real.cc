#include "asn1/rt/internal/per_real.h"

#include "asn1/rt/internal/bit_io.h"
#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/error_info.h"
#include "asn1/rt/internal/per_length.h"
#include "asn1/rt/internal/real_contents.h"

int pe_Real(OSCTXT* ctxt, OSREAL value) {
  OSOCTET contents[kRealContentsMax];
  const size_t count = rtxEncRealContents(value, contents);
  int stat = pe_Length(ctxt, static_cast<OSUINT32>(count));
  if (stat != ASN1_OK) return stat;
  return pe_Octets(ctxt, contents, count);
}

int pd_Real(OSCTXT* ctxt, OSREAL* value) {
  OSUINT32 count = 0;
  int stat = pd_Length(ctxt, &count);
  if (stat != ASN1_OK) return stat;
  const OSOCTET* contents = nullptr;
  stat = pd_OctetsPtr(ctxt, &contents, count);
  if (stat != ASN1_OK) return stat;
  stat = rtxDecRealContents(contents, count, value);
  if (stat != ASN1_OK) return ASN1_RT_ERR(ctxt, stat);
  return ASN1_OK;
}
