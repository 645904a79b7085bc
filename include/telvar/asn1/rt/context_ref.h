// OSRTCtxtRef: a counted, shared reference to a codec context.
//
// A context lives as long as its message buffer or any reference taken on
// it; a decoded record holds one so that the memory of its extension
// additions outlives the buffer it came from.

#ifndef TELVAR_ASN1_RT_CONTEXT_REF_H_
#define TELVAR_ASN1_RT_CONTEXT_REF_H_

#include <telvar/asn1/rt/types.h>
#include <telvar/export.h>

class TELVAR_EXPORT OSRTCtxtRef {
 public:
  OSRTCtxtRef() = default;
  OSRTCtxtRef(const OSRTCtxtRef& other);
  OSRTCtxtRef& operator=(const OSRTCtxtRef& other);
  ~OSRTCtxtRef();

  // Takes a reference on `ctxt` (may be null) and releases the old one.
  void reset(OSCTXT* ctxt = nullptr);
  OSCTXT* get() const { return ctxt_; }

 private:
  OSCTXT* ctxt_ = nullptr;
};

#endif  // TELVAR_ASN1_RT_CONTEXT_REF_H_
