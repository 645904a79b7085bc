// Message buffers of the aligned-PER runtime.
//
// A message buffer binds the octets of one message to its codec context:
// the encode buffer owns octets that grow as the encoder writes; the decode
// buffer reads the caller's octets, which must stay valid while it is used.
// Only the aligned variant of PER is implemented; a buffer asked for the
// unaligned variant reports ASN1_E_UNSUPPORTED as its status.

#ifndef TELVAR_ASN1_RT_MESSAGE_BUFFER_H_
#define TELVAR_ASN1_RT_MESSAGE_BUFFER_H_

#include <cstddef>

#include <telvar/asn1/rt/ctxt_holder.h>
#include <telvar/asn1/rt/types.h>
#include <telvar/export.h>

class TELVAR_EXPORT OSRTMessageBuffer : public OSRTCtxtHolder {
 public:
  // Switches the runtime's diagnostic messages (standard output) on or off.
  void setDiag(bool on);

  // First octet of the message, or null when there is none.
  const unsigned char* getMsgPtr();

  // Octets of the message encoded or decoded so far.
  size_t getMsgLen();

  // Prepares the buffer for a new encoding or decoding from its start:
  // bit position, error information, name stack and traced fields are
  // cleared. Returns the buffer's status.
  virtual int init();

 protected:
  OSRTMessageBuffer() = default;
};

class TELVAR_EXPORT ASN1PERMessageBuffer : public OSRTMessageBuffer {
 public:
  ~ASN1PERMessageBuffer() override;

  bool isAligned() const { return aligned_; }

 protected:
  explicit ASN1PERMessageBuffer(bool aligned);

 private:
  bool aligned_;
};

class TELVAR_EXPORT ASN1PEREncodeBuffer : public ASN1PERMessageBuffer {
 public:
  explicit ASN1PEREncodeBuffer(bool aligned);
  ~ASN1PEREncodeBuffer() override;
};

class TELVAR_EXPORT ASN1PERDecodeBuffer : public ASN1PERMessageBuffer {
 public:
  // Reads the `length` octets at `data`; null `data` is allowed only with
  // length 0.
  ASN1PERDecodeBuffer(const unsigned char* data, size_t length, bool aligned);
  ~ASN1PERDecodeBuffer() override;
};

// Octets of the message of `ctxt`: the encoding written so far, filled up
// to whole octets, or the octets a decoding has consumed. 0 for null.
TELVAR_EXPORT size_t pu_getMsgLen(OSCTXT* ctxt);

#endif  // TELVAR_ASN1_RT_MESSAGE_BUFFER_H_
