// Debug output of the PER runtime: the bit trace of a codec context, the
// dump of its traced fields and a hex dump, all on standard output.

#ifndef TELVAR_ASN1_RT_PU_DEBUG_H_
#define TELVAR_ASN1_RT_PU_DEBUG_H_

#include <cstddef>

#include <telvar/asn1/rt/types.h>
#include <telvar/export.h>

// Switches the bit trace of `ctxt` on or off. While on, every type and
// member name that the codec pushes records the bit field it covers.
TELVAR_EXPORT void pu_setTrace(OSCTXT* ctxt, bool on);

// Prints the traced bit fields of `ctxt` under `title`: bit offset, bit
// count, name path and the bits themselves.
TELVAR_EXPORT void pu_bindump(OSCTXT* ctxt, const char* title);

// Prints `length` octets at `data` in hexadecimal and as text, 16 a line.
TELVAR_EXPORT void pu_hexdump(OSCTXT* ctxt, const unsigned char* data,
                              size_t length);

#endif  // TELVAR_ASN1_RT_PU_DEBUG_H_
