// OSRTCtxtHolder: owner of one codec context.

#ifndef TELVAR_ASN1_RT_CTXT_HOLDER_H_
#define TELVAR_ASN1_RT_CTXT_HOLDER_H_

#include <telvar/asn1/rt/types.h>
#include <telvar/export.h>

class TELVAR_EXPORT OSRTCtxtHolder {
 public:
  OSRTCtxtHolder();
  virtual ~OSRTCtxtHolder();
  OSRTCtxtHolder(const OSRTCtxtHolder&) = delete;
  OSRTCtxtHolder& operator=(const OSRTCtxtHolder&) = delete;

  // 0 when the context (and whatever the holder set up with it) is ready,
  // else the negative error value of the failed set-up.
  int getStatus() const;

  // Prints the context's error information on standard output.
  void printErrorInfo();

  // The context, or null when it could not be created.
  OSCTXT* getCtxtPtr();

 protected:
  OSCTXT* ctxt_;
  int status_;
};

#endif  // TELVAR_ASN1_RT_CTXT_HOLDER_H_
