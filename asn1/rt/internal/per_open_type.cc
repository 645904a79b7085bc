/*
 * Carries extension additions as opaque octets, each behind its own length. The presence bits and
 * the contents are written by separate walks over the same list with the same null test, so the
 * list must not change between them.
 */
#include "asn1/rt/internal/per_open_type.h"

#include <cstring>

#include <telvar/asn1/rt/open_type.h>

#include "asn1/rt/internal/bit_io.h"
#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/error_info.h"
#include "asn1/rt/internal/mem_heap.h"
#include "asn1/rt/internal/per_length.h"

int pe_OpenTypeExtBits(OSCTXT* ctxt, const OSRTDList* list) {
  for (const OSRTDListNode* node = list->head; node != nullptr;
       node = node->next) {
    int stat = rtxEncBit(ctxt, node->data != nullptr);
    if (stat != ASN1_OK) return stat;
  }
  return ASN1_OK;
}

int pe_OpenTypeExt(OSCTXT* ctxt, const OSRTDList* list) {
  for (const OSRTDListNode* node = list->head; node != nullptr;
       node = node->next) {
    if (node->data == nullptr) continue;
    const ASN1OpenType* entry = static_cast<const ASN1OpenType*>(node->data);
    // Besides writing the count, this leaves the position on an octet boundary, as pe_Octets
    // requires; it refuses entries of 16384 octets or more.
    int stat = pe_Length(ctxt, entry->numocts);
    if (stat != ASN1_OK) return stat;
    stat = pe_Octets(ctxt, entry->data, entry->numocts);
    if (stat != ASN1_OK) return stat;
  }
  return ASN1_OK;
}

int pd_OpenType(OSCTXT* ctxt, const OSOCTET** data, OSUINT32* numocts) {
  OSUINT32 count = 0;
  int stat = pd_Length(ctxt, &count);
  if (stat != ASN1_OK) return stat;
  const OSOCTET* wire = nullptr;
  stat = pd_OctetsPtr(ctxt, &wire, count);
  if (stat != ASN1_OK) return stat;
  // The octets outlive the message buffer: they go with the record.
  OSOCTET* copy = static_cast<OSOCTET*>(rtxMemHeapAlloc(ctxt, count));
  // Null means the memory was refused, not that the entry is empty: a zero-octet block still has a
  // header and a non-null address.
  if (copy == nullptr) return ASN1_RT_ERR(ctxt, ASN1_E_NOMEM);
  if (count > 0) std::memcpy(copy, wire, count);
  *data = copy;
  *numocts = count;
  return ASN1_OK;
}
