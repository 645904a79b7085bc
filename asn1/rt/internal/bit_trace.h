// The bit trace of a codec context: while it is on, each pushed name opens
// an entry with the names then on the stack and the current bit position,
// and its pop closes the entry with the bit count. pu_bindump prints them.

#ifndef ASN1_RT_INTERNAL_BIT_TRACE_H_
#define ASN1_RT_INTERNAL_BIT_TRACE_H_

#include <cstddef>

#include <telvar/asn1/rt/types.h>

#include "asn1/rt/internal/name_stack.h"

struct OSRTBitTraceEntry {
  const char* names[OSRTNameStack::kCapacity];
  int depth;
  size_t startBit;
  size_t bitCount;
  bool closed;
};

struct OSRTBitTrace {
  enum { kCapacity = 48 };
  bool on;
  OSRTBitTraceEntry entries[kCapacity];
  int count;
  int dropped;  // entries that found no room
};

// Opens an entry for the names now on the stack; its index, or -1 when the
// trace is off or full.
int rtxTraceOpen(OSCTXT* ctxt);
// Closes entry `index` (ignored when -1).
void rtxTraceClose(OSCTXT* ctxt, int index);
// Drops every entry; the trace stays on or off.
void rtxTraceClear(OSCTXT* ctxt);

#endif  // ASN1_RT_INTERNAL_BIT_TRACE_H_
