/*
 * Keeps the names of the types and members being coded and ties each stored name to a bit trace
 * entry. Types and members share one stack and differ only in a flag, so pushes and pops must
 * nest. Pushes beyond the capacity are merely counted, and pops use up that count first.
 */
#include "asn1/rt/internal/name_stack.h"

#include <cstdio>
#include <cstring>

#include "asn1/rt/internal/bit_trace.h"
#include "asn1/rt/internal/context.h"

namespace {

void Push(OSCTXT* ctxt, const char* name, bool isType) {
  if (ctxt == nullptr) return;
  OSRTNameStack& stack = ctxt->names;
  if (stack.depth >= OSRTNameStack::kCapacity) {
    ++stack.overflow;
    return;
  }
  stack.names[stack.depth] = name;
  stack.isType[stack.depth] = isType;
  ++stack.depth;
  // The depth is raised before this call because the trace entry records the names then on the
  // stack, the new one included.
  stack.traceEntry[stack.depth - 1] = rtxTraceOpen(ctxt);
  rtxDiagPrint(ctxt, "enter %s at bit %zu", name, ctxt->bitPos);
}

bool Pop(OSCTXT* ctxt) {
  if (ctxt == nullptr) return false;
  OSRTNameStack& stack = ctxt->names;
  // After ten pushes the first two pops only bring overflow back to 0; the third removes the
  // eighth name.
  if (stack.overflow > 0) {
    --stack.overflow;
    return true;
  }
  if (stack.depth == 0) return false;
  --stack.depth;
  rtxTraceClose(ctxt, stack.traceEntry[stack.depth]);
  rtxDiagPrint(ctxt, "leave %s at bit %zu", stack.names[stack.depth],
               ctxt->bitPos);
  return true;
}

}  // namespace

void rtxCtxtPushTypeName(OSCTXT* ctxt, const char* name) {
  Push(ctxt, name, true);
}

bool rtxCtxtPopTypeName(OSCTXT* ctxt) { return Pop(ctxt); }

void rtxCtxtPushElemName(OSCTXT* ctxt, const char* name) {
  Push(ctxt, name, false);
}

bool rtxCtxtPopElemName(OSCTXT* ctxt) { return Pop(ctxt); }

const char* rtxCtxtPeekElemName(const OSCTXT* ctxt) {
  const OSRTNameStack& stack = ctxt->names;
  for (int i = stack.depth - 1; i >= 0; --i) {
    if (!stack.isType[i]) return stack.names[i];
  }
  return stack.depth > 0 ? stack.names[stack.depth - 1] : nullptr;
}

void rtxCtxtGetNamePath(const OSCTXT* ctxt, char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  size_t used = 0;
  for (int i = 0; i < ctxt->names.depth && used + 1 < size; ++i) {
    int n = std::snprintf(out + used, size - used, "%s%s", i > 0 ? "." : "",
                          ctxt->names.names[i]);
    if (n < 0) break;
    // snprintf returns the untruncated length, so `used` may pass `size`; the loop condition then
    // ends the loop before `size - used` can wrap.
    used += static_cast<size_t>(n);
  }
}

void rtxCtxtClearNames(OSCTXT* ctxt) {
  ctxt->names.depth = 0;
  ctxt->names.overflow = 0;
}
