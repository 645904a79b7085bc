/*
 * Builds doubly linked lists whose nodes come from the context's heap and are freed with it; a
 * list must be initialised before its first append, which reads the tail.
 */
#include "asn1/rt/internal/dlist.h"

#include "asn1/rt/internal/mem_heap.h"

void rtxDListInit(OSRTDList* list) {
  list->count = 0;
  list->head = nullptr;
  list->tail = nullptr;
}

OSRTDListNode* rtxDListAppend(OSCTXT* ctxt, OSRTDList* list, void* data) {
  OSRTDListNode* node =
      static_cast<OSRTDListNode*>(rtxMemHeapAlloc(ctxt, sizeof(OSRTDListNode)));
  if (node == nullptr) return nullptr;
  node->data = data;
  node->next = nullptr;
  node->prev = list->tail;
  if (list->tail != nullptr) {
    list->tail->next = node;
  } else {
    list->head = node;
  }
  list->tail = node;
  ++list->count;
  return node;
}
