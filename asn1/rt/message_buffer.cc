/*
 * Gives encode and decode buffers a common base over one context and a status code fixed during
 * construction. The encode constructor attaches a write buffer and the decode constructor the
 * caller's octets. The message length is derived from the context's bit position.
 */
#include <cstdint>

#include <telvar/asn1/rt/message_buffer.h>

#include "asn1/rt/internal/context.h"

void OSRTMessageBuffer::setDiag(bool on) {
  if (ctxt_ != nullptr) ctxt_->diag = on;
}

const unsigned char* OSRTMessageBuffer::getMsgPtr() {
  return ctxt_ != nullptr ? ctxt_->buffer : nullptr;
}

size_t OSRTMessageBuffer::getMsgLen() { return pu_getMsgLen(ctxt_); }

int OSRTMessageBuffer::init() {
  // A failed construction stays failed: its status is returned and the context is left alone.
  if (status_ == ASN1_OK) rtxCtxtReset(ctxt_);
  return status_;
}

ASN1PERMessageBuffer::ASN1PERMessageBuffer(bool aligned) : aligned_(aligned) {
  // An error already in the status is kept, not replaced.
  if (status_ == ASN1_OK && !aligned) status_ = ASN1_E_UNSUPPORTED;
}

// The context may outlive the buffer (a decoded record shares it); the
// message octets do not.
ASN1PERMessageBuffer::~ASN1PERMessageBuffer() {
  if (ctxt_ != nullptr) rtxCtxtDropBuffer(ctxt_);
}

ASN1PEREncodeBuffer::ASN1PEREncodeBuffer(bool aligned)
    : ASN1PERMessageBuffer(aligned) {
  if (ctxt_ != nullptr) rtxCtxtSetWriteBuffer(ctxt_);
}

ASN1PEREncodeBuffer::~ASN1PEREncodeBuffer() = default;

ASN1PERDecodeBuffer::ASN1PERDecodeBuffer(const unsigned char* data,
                                         size_t length, bool aligned)
    : ASN1PERMessageBuffer(aligned) {
  if (status_ != ASN1_OK) return;
  // Bit positions must stay representable.
  if ((data == nullptr && length != 0) || length > SIZE_MAX / 8) {
    status_ = ASN1_E_NOTREADY;
    return;
  }
  rtxCtxtSetReadBuffer(ctxt_, data, length);
}

ASN1PERDecodeBuffer::~ASN1PERDecodeBuffer() = default;

size_t pu_getMsgLen(OSCTXT* ctxt) {
  // A partial octet counts as a whole one: bit position 9 gives (9 + 7) / 8 = 2.
  return ctxt != nullptr ? (ctxt->bitPos + 7) / 8 : 0;
}
