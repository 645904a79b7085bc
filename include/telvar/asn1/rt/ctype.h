// ASN1CType: base of the control classes that bind a record to a message
// buffer.

#ifndef TELVAR_ASN1_RT_CTYPE_H_
#define TELVAR_ASN1_RT_CTYPE_H_

#include <telvar/asn1/rt/context_ref.h>
#include <telvar/asn1/rt/message_buffer.h>
#include <telvar/asn1/rt/types.h>
#include <telvar/export.h>

class TELVAR_EXPORT ASN1CType {
 public:
  virtual ~ASN1CType();
  ASN1CType(const ASN1CType&) = delete;
  ASN1CType& operator=(const ASN1CType&) = delete;

  // Run EncodeTo / DecodeFrom on the buffer given at construction. 0 on
  // success, non-zero (ASN1_E_NOTREADY without a buffer) on failure.
  virtual int Encode();
  virtual int Decode(int flag = 0);

  // Encode into / decode from `buffer`; a control class of a concrete type
  // overrides them. Here they return ASN1_E_UNSUPPORTED.
  virtual int EncodeTo(ASN1PERMessageBuffer& buffer);
  virtual int DecodeFrom(ASN1PERMessageBuffer& buffer, int flag);

  // Attaches `buffer`; with `initBuffer` the buffer is prepared for a new
  // message first. Returns the buffer's status.
  int setMsgBuf(ASN1PERMessageBuffer& buffer, bool initBuffer = false);

  // The context of the attached buffer, else the context given at
  // construction, else null.
  OSCTXT* getCtxtPtr();

 protected:
  ASN1CType();
  explicit ASN1CType(ASN1PERMessageBuffer& buffer);
  explicit ASN1CType(OSCTXT* ctxt);

  ASN1PERMessageBuffer* msgBuf_;
  OSRTCtxtRef ctxt_;
};

#endif  // TELVAR_ASN1_RT_CTYPE_H_
