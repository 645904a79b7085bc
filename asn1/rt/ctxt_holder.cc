/*
 * Creates a codec context, keeps one reference to it until destruction, and turns a failed
 * creation into a status that can be read or printed.
 */
#include <cstdio>

#include <telvar/asn1/rt/ctxt_holder.h>

#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/error_info.h"

OSRTCtxtHolder::OSRTCtxtHolder() : ctxt_(rtxCtxtCreate()), status_(ASN1_OK) {
  if (ctxt_ == nullptr) status_ = ASN1_E_NOMEM;
}

OSRTCtxtHolder::~OSRTCtxtHolder() { rtxCtxtRelease(ctxt_); }

int OSRTCtxtHolder::getStatus() const { return status_; }

void OSRTCtxtHolder::printErrorInfo() {
  // Error information lives in the context, so only the status is left.
  if (ctxt_ == nullptr) {
    std::printf("ASN.1 error %d: no codec context\n", status_);
    (void)std::fflush(stdout);
    return;
  }
  rtxErrPrint(ctxt_);
}

OSCTXT* OSRTCtxtHolder::getCtxtPtr() { return ctxt_; }
