/*
 * Forms the base of the message classes: Encode and Decode pass the remembered buffer to EncodeTo
 * and DecodeFrom, whose base versions only report ASN1_E_UNSUPPORTED.
 */
#include <telvar/asn1/rt/ctype.h>

ASN1CType::ASN1CType() : msgBuf_(nullptr) {}

ASN1CType::ASN1CType(ASN1PERMessageBuffer& buffer) : msgBuf_(&buffer) {}

ASN1CType::ASN1CType(OSCTXT* ctxt) : msgBuf_(nullptr) { ctxt_.reset(ctxt); }

ASN1CType::~ASN1CType() = default;

int ASN1CType::Encode() {
  if (msgBuf_ == nullptr) return ASN1_E_NOTREADY;
  return EncodeTo(*msgBuf_);
}

int ASN1CType::Decode(int flag) {
  if (msgBuf_ == nullptr) return ASN1_E_NOTREADY;
  return DecodeFrom(*msgBuf_, flag);
}

int ASN1CType::EncodeTo(ASN1PERMessageBuffer& /*buffer*/) {
  return ASN1_E_UNSUPPORTED;
}

int ASN1CType::DecodeFrom(ASN1PERMessageBuffer& /*buffer*/, int /*flag*/) {
  return ASN1_E_UNSUPPORTED;
}

// The buffer is remembered even when init() fails; it is not owned and must outlive its use.
int ASN1CType::setMsgBuf(ASN1PERMessageBuffer& buffer, bool initBuffer) {
  msgBuf_ = &buffer;
  return initBuffer ? buffer.init() : buffer.getStatus();
}

// A buffer's context takes precedence over the one given at construction.
OSCTXT* ASN1CType::getCtxtPtr() {
  return msgBuf_ != nullptr ? msgBuf_->getCtxtPtr() : ctxt_.get();
}
