// Operations of OSRTDList (asn1/rt/dlist.h).

#ifndef ASN1_RT_INTERNAL_DLIST_H_
#define ASN1_RT_INTERNAL_DLIST_H_

#include <telvar/asn1/rt/dlist.h>
#include <telvar/asn1/rt/types.h>

// Empties `list` without freeing anything.
void rtxDListInit(OSRTDList* list);

// Appends a node holding `data`, taken from the context's memory; the node,
// or null when there is no memory.
OSRTDListNode* rtxDListAppend(OSCTXT* ctxt, OSRTDList* list, void* data);

#endif  // ASN1_RT_INTERNAL_DLIST_H_
