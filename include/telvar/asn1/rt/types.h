// Basic types and error values of the aligned-PER runtime.
//
// The runtime holds just what the tile header codec needs: message buffers,
// a codec context per buffer and the X.691 primitives of one SEQUENCE type.
// Every codec operation returns 0 on success or one of the negative error
// values below.

#ifndef TELVAR_ASN1_RT_TYPES_H_
#define TELVAR_ASN1_RT_TYPES_H_

#include <cstddef>
#include <cstdint>

typedef uint8_t OSOCTET;
typedef uint8_t OSUINT8;
typedef uint16_t OSUINT16;
typedef uint32_t OSUINT32;
typedef uint64_t OSUINT64;
typedef int64_t OSINT64;
typedef double OSREAL;
typedef bool OSBOOL;

// The codec context: bit position, memory, error information, name stack
// and bit trace of one message buffer. Its layout is private to the runtime.
struct OSCTXT;

// Error values. -1 is left to the text printers ("does not fit").
enum : int {
  ASN1_OK = 0,
  ASN1_E_ENDOFBUF = -2,     // the input ends inside a field
  ASN1_E_BADLENGTH = -3,    // malformed or unsupported length determinant
  ASN1_E_BADREAL = -4,      // malformed REAL contents octets
  ASN1_E_BUFGROW = -5,      // the encode buffer cannot grow
  ASN1_E_NOTREADY = -6,     // no usable context or buffer
  ASN1_E_UNSUPPORTED = -7,  // a form this runtime does not handle
  ASN1_E_NOMEM = -10,       // the context's memory is exhausted
  ASN1_E_CONSTRAINT = -16,  // a value outside its constraint
};

#endif  // TELVAR_ASN1_RT_TYPES_H_
