/*
 * Serves a context's allocations from calloc and links each block at the head of a list kept in
 * the context. Callers get the address just past the block header, so freeing one block searches
 * the list for the header that ends there. The use count covers the callers' octets, not the
 * headers.
 */
#include "asn1/rt/internal/mem_heap.h"

#include <cstdint>
#include <cstdlib>

#include "asn1/rt/internal/context.h"

// Each block is a header followed by the caller's octets, linked into the
// heap so that the context can free what is left when it goes away.
struct alignas(std::max_align_t) OSMemBlock {
  OSMemBlock* prev;
  OSMemBlock* next;
  size_t size;
};

void* rtxMemHeapAlloc(OSCTXT* ctxt, size_t nbytes) {
  if (ctxt == nullptr) return nullptr;
  OSMemHeap& heap = ctxt->heap;
  if (nbytes > SIZE_MAX - sizeof(OSMemBlock)) return nullptr;
  // Lowering the limit later can leave `used` above it, so that is tested before the subtraction,
  // which would otherwise wrap. With limit 100 and 90 in use, 10 octets pass and 11 fail.
  if (heap.limit != 0 &&
      (heap.used > heap.limit || nbytes > heap.limit - heap.used)) {
    return nullptr;
  }
  OSMemBlock* block =
      static_cast<OSMemBlock*>(std::calloc(1, sizeof(OSMemBlock) + nbytes));
  if (block == nullptr) return nullptr;
  block->size = nbytes;
  block->next = heap.head;
  if (heap.head != nullptr) heap.head->prev = block;
  heap.head = block;
  heap.used += nbytes;
  return block + 1;
}

void rtxMemHeapFreePtr(OSCTXT* ctxt, void* ptr) {
  if (ctxt == nullptr || ptr == nullptr) return;
  OSMemHeap& heap = ctxt->heap;
  for (OSMemBlock* block = heap.head; block != nullptr; block = block->next) {
    if (block + 1 != ptr) continue;
    if (block->prev != nullptr) block->prev->next = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
    if (heap.head == block) heap.head = block->next;
    heap.used -= block->size;
    std::free(block);
    return;
  }
}

void rtxMemHeapFreeAll(OSCTXT* ctxt) {
  if (ctxt == nullptr) return;
  OSMemBlock* block = ctxt->heap.head;
  while (block != nullptr) {
    OSMemBlock* next = block->next;
    std::free(block);
    block = next;
  }
  ctxt->heap.head = nullptr;
  ctxt->heap.used = 0;
}

void rtxMemHeapSetLimit(OSCTXT* ctxt, size_t limit) {
  if (ctxt != nullptr) ctxt->heap.limit = limit;
}
