// OSRTDList: the runtime's ordered, doubly linked list.
//
// Nodes and their data come from the memory of a codec context and go away
// with it; the list itself owns nothing.

#ifndef TELVAR_ASN1_RT_DLIST_H_
#define TELVAR_ASN1_RT_DLIST_H_

#include <telvar/asn1/rt/types.h>

struct OSRTDListNode {
  void* data;
  OSRTDListNode* next;
  OSRTDListNode* prev;
};

struct OSRTDList {
  OSUINT32 count;
  OSRTDListNode* head;
  OSRTDListNode* tail;
};

#endif  // TELVAR_ASN1_RT_DLIST_H_
