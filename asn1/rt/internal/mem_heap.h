// The memory of a codec context: zero-filled blocks that live until they
// are freed one by one or the context goes away.

#ifndef ASN1_RT_INTERNAL_MEM_HEAP_H_
#define ASN1_RT_INTERNAL_MEM_HEAP_H_

#include <cstddef>

#include <telvar/asn1/rt/types.h>

struct OSMemBlock;

struct OSMemHeap {
  OSMemBlock* head;  // most recent block first
  size_t used;       // octets handed out and not yet freed
  size_t limit;      // at most this many octets in use; 0 for no limit
};

// `nbytes` zero-filled octets from the context's memory, aligned for any
// type; null when the system or the limit refuses them.
void* rtxMemHeapAlloc(OSCTXT* ctxt, size_t nbytes);

// Returns a block of rtxMemHeapAlloc; null and foreign pointers are ignored.
void rtxMemHeapFreePtr(OSCTXT* ctxt, void* ptr);

// Returns every block of the context.
void rtxMemHeapFreeAll(OSCTXT* ctxt);

// Bounds the octets in use at one time (0 lifts the bound).
void rtxMemHeapSetLimit(OSCTXT* ctxt, size_t limit);

#endif  // ASN1_RT_INTERNAL_MEM_HEAP_H_
