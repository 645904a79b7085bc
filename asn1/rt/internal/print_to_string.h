// Text pieces for the record printers. Each appends one piece to the
// NUL-terminated text in `buffer` (`size` octets in all) and returns 0, or
// -1 without writing when the piece (with its NUL) does not fit or the
// buffer holds no terminated text. The indentation is three spaces per
// brace left open in the text so far.

#ifndef ASN1_RT_INTERNAL_PRINT_TO_STRING_H_
#define ASN1_RT_INTERNAL_PRINT_TO_STRING_H_

#include <telvar/asn1/rt/dlist.h>
#include <telvar/asn1/rt/types.h>

// "name {\n"
int rtPrintToStringOpenBrace(const char* name, char* buffer, unsigned size);
// The indentation of the current brace depth.
int rtPrintToStringIndent(char* buffer, unsigned size);
// "name = value\n"
int rtPrintToStringUnsigned(const char* name, OSUINT64 value, char* buffer,
                            unsigned size);
// "name = value\n", the shortest decimal text that reads back exactly.
int rtPrintToStringReal(const char* name, OSREAL value, char* buffer,
                        unsigned size);
int rtPrintToStringInt64(const char* name, OSINT64 value, char* buffer,
                         unsigned size);
// "name {\n", one indented line per entry of `list` ("absent" or the octet
// count and the octets in hex), then the closing brace.
int rtPrintToStringOpenTypeExtBraceText(const char* name, const OSRTDList* list,
                                        char* buffer, unsigned size);
// The indentation of the enclosing level, then "}\n".
int rtPrintToStringCloseBrace(char* buffer, unsigned size);

#endif  // ASN1_RT_INTERNAL_PRINT_TO_STRING_H_
