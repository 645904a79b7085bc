// OSCTXT: the codec context of one message buffer.
//
// The message octets are addressed by an absolute bit position, most
// significant bit of each octet first. A writable context owns its octets
// and grows them; a read-only one reads octets that its buffer borrows.
// Contexts are reference counted (OSRTCtxtRef); the last release frees the
// memory, the owned octets and the context.

#ifndef ASN1_RT_INTERNAL_CONTEXT_H_
#define ASN1_RT_INTERNAL_CONTEXT_H_

#include <cstddef>

#include <telvar/asn1/rt/types.h>

#include "asn1/rt/internal/bit_trace.h"
#include "asn1/rt/internal/mem_heap.h"
#include "asn1/rt/internal/name_stack.h"

// Error information: the error value, the source positions it passed on
// its way out (first the one where it arose) and parameters naming the
// element and value concerned. Filled by the functions of error_info.h.
struct OSRTErrInfo {
  enum { kMaxSites = 8, kMaxParms = 4, kParmSize = 64 };
  int status;
  struct {
    const char* file;  // base name of the source file
    int line;
  } sites[kMaxSites];
  int siteCount;
  char parms[kMaxParms][kParmSize];
  int parmCount;
};

struct OSCTXT {
  int refCount;
  OSOCTET* buffer;
  size_t bufSize;  // octets at `buffer`: capacity or input length
  size_t bitPos;   // next bit to write or read
  bool writable;   // owns and grows `buffer`
  bool diag;       // diagnostic messages on standard output
  OSMemHeap heap;
  OSRTErrInfo errInfo;
  OSRTNameStack names;
  OSRTBitTrace trace;
};

// A new context with one reference, no message octets; null when there is
// no memory.
OSCTXT* rtxCtxtCreate();
void rtxCtxtAddRef(OSCTXT* ctxt);
// Drops one reference; the last frees everything the context holds.
void rtxCtxtRelease(OSCTXT* ctxt);

// Rewinds to bit 0 and clears error information, names and traced entries.
void rtxCtxtReset(OSCTXT* ctxt);

// Lets the context read `length` octets at `data` (borrowed).
void rtxCtxtSetReadBuffer(OSCTXT* ctxt, const OSOCTET* data, size_t length);
// Makes the context own growing octets for writing.
void rtxCtxtSetWriteBuffer(OSCTXT* ctxt);
// Forgets the message octets (freeing owned ones).
void rtxCtxtDropBuffer(OSCTXT* ctxt);

// Prints a diagnostic line on standard output when diagnostics are on.
void rtxDiagPrint(const OSCTXT* ctxt, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#endif  // ASN1_RT_INTERNAL_CONTEXT_H_
