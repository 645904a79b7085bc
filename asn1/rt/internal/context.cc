#include "asn1/rt/internal/context.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

OSCTXT* rtxCtxtCreate() {
  OSCTXT* ctxt = new (std::nothrow) OSCTXT;
  if (ctxt == nullptr) return nullptr;
  std::memset(ctxt, 0, sizeof(*ctxt));
  ctxt->refCount = 1;
  return ctxt;
}

void rtxCtxtAddRef(OSCTXT* ctxt) {
  if (ctxt != nullptr) ++ctxt->refCount;
}

void rtxCtxtRelease(OSCTXT* ctxt) {
  if (ctxt == nullptr || --ctxt->refCount > 0) return;
  rtxCtxtDropBuffer(ctxt);
  rtxMemHeapFreeAll(ctxt);
  delete ctxt;
}

void rtxCtxtReset(OSCTXT* ctxt) {
  ctxt->bitPos = 0;
  if (ctxt->writable && ctxt->buffer != nullptr) {
    // The encoder sets and clears bits one by one; the fill bits of the
    // last octet must read as zero whatever an earlier message left there.
    std::memset(ctxt->buffer, 0, ctxt->bufSize);
  }
  std::memset(&ctxt->errInfo, 0, sizeof(ctxt->errInfo));
  rtxCtxtClearNames(ctxt);
  rtxTraceClear(ctxt);
}

void rtxCtxtSetReadBuffer(OSCTXT* ctxt, const OSOCTET* data, size_t length) {
  rtxCtxtDropBuffer(ctxt);
  // Never written through: a read-only context has no writer.
  ctxt->buffer = const_cast<OSOCTET*>(data);
  ctxt->bufSize = length;
}

void rtxCtxtSetWriteBuffer(OSCTXT* ctxt) {
  rtxCtxtDropBuffer(ctxt);
  ctxt->writable = true;
}

void rtxCtxtDropBuffer(OSCTXT* ctxt) {
  if (ctxt->writable) std::free(ctxt->buffer);
  ctxt->buffer = nullptr;
  ctxt->bufSize = 0;
  ctxt->bitPos = 0;
  ctxt->writable = false;
}

void rtxDiagPrint(const OSCTXT* ctxt, const char* format, ...) {
  if (ctxt == nullptr || !ctxt->diag) return;
  std::va_list args;
  va_start(args, format);
  (void)std::fputs("asn1: ", stdout);
  std::vprintf(format, args);
  (void)std::fputc('\n', stdout);
  va_end(args);
}
