#include <telvar/asn1/rt/context_ref.h>

#include "asn1/rt/internal/context.h"

OSRTCtxtRef::OSRTCtxtRef(const OSRTCtxtRef& other) : ctxt_(other.ctxt_) {
  rtxCtxtAddRef(ctxt_);
}

OSRTCtxtRef& OSRTCtxtRef::operator=(const OSRTCtxtRef& other) {
  if (this != &other) reset(other.ctxt_);
  return *this;
}

OSRTCtxtRef::~OSRTCtxtRef() { rtxCtxtRelease(ctxt_); }

void OSRTCtxtRef::reset(OSCTXT* ctxt) {
  // Take the new reference first: `ctxt` may be the one released.
  rtxCtxtAddRef(ctxt);
  rtxCtxtRelease(ctxt_);
  ctxt_ = ctxt;
}
