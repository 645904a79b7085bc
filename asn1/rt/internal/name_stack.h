// The stack of type and member names of a codec context. The codec pushes
// a name before it codes the type or member and pops it after success, so
// after a failure the stack names the failing member. The names must be
// string literals (or otherwise outlive the context).

#ifndef ASN1_RT_INTERNAL_NAME_STACK_H_
#define ASN1_RT_INTERNAL_NAME_STACK_H_

#include <telvar/asn1/rt/types.h>

struct OSRTNameStack {
  enum { kCapacity = 8 };
  const char* names[kCapacity];
  bool isType[kCapacity];
  int traceEntry[kCapacity];  // bit trace entry opened by the push, or -1
  int depth;                  // names held
  int overflow;               // pushes beyond kCapacity, kept for balance
};

void rtxCtxtPushTypeName(OSCTXT* ctxt, const char* name);
// Pops the innermost name; false when the stack is empty.
bool rtxCtxtPopTypeName(OSCTXT* ctxt);
void rtxCtxtPushElemName(OSCTXT* ctxt, const char* name);
bool rtxCtxtPopElemName(OSCTXT* ctxt);

// The innermost member name, else the innermost type name, else null.
const char* rtxCtxtPeekElemName(const OSCTXT* ctxt);

// Writes the names from the outermost in, joined by '.', into `out`
// (truncated to `size`).
void rtxCtxtGetNamePath(const OSCTXT* ctxt, char* out, size_t size);

void rtxCtxtClearNames(OSCTXT* ctxt);

#endif  // ASN1_RT_INTERNAL_NAME_STACK_H_
