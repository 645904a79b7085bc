// Recording and printing the error information of a codec context (the
// record itself, OSRTErrInfo, belongs to the context).

#ifndef ASN1_RT_INTERNAL_ERROR_INFO_H_
#define ASN1_RT_INTERNAL_ERROR_INFO_H_

#include <telvar/asn1/rt/types.h>

// Records `status` as the context's error and `file`/`line` as the next
// source position; returns `status`.
int rtxErrSetData(OSCTXT* ctxt, int status, const char* file, int line);

// Adds the name of the element being coded (the innermost pushed member,
// else the innermost type) as a parameter.
void rtxErrAddElemNameParm(OSCTXT* ctxt);

// Adds `value` as a parameter.
void rtxErrAddUIntParm(OSCTXT* ctxt, OSUINT32 value);

// The recorded error value, 0 when none.
int rtxErrGetStatus(const OSCTXT* ctxt);

// Prints the error information on standard output.
void rtxErrPrint(const OSCTXT* ctxt);

// Records an error value at the current source position.
#define ASN1_RT_ERR(ctxt, status) \
  rtxErrSetData((ctxt), (status), __FILE__, __LINE__)

#endif  // ASN1_RT_INTERNAL_ERROR_INFO_H_
