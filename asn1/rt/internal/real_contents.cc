#include "asn1/rt/internal/real_contents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// First contents octet (X.690 8.5.6 - 8.5.9).
constexpr OSOCTET kBinaryForm = 0x80;
constexpr OSOCTET kNegative = 0x40;
constexpr OSOCTET kSpecialForm = 0x40;  // with bit 8 clear
constexpr OSOCTET kPlusInfinity = 0x40;
constexpr OSOCTET kMinusInfinity = 0x41;
constexpr OSOCTET kNotANumber = 0x42;
constexpr OSOCTET kMinusZero = 0x43;
constexpr OSOCTET kTwoOctetExponent = 0x01;

// Exponents are clamped to this magnitude while they are read; any value
// beyond it lies far outside every double, so the result is already
// decided (infinity or zero) and the arithmetic below cannot overflow.
constexpr int64_t kExponentClamp = int64_t{1} << 40;
// Binary exponents handed to ldexp; beyond them every double saturates.
constexpr int64_t kLdexpClamp = 100000;
// Significant bits of a double, and the exponent of its least subnormal.
constexpr int kDoubleBits = 53;
constexpr int64_t kLeastSubnormalExponent = -1074;

int64_t Clamp(int64_t value, int64_t limit) {
  if (value > limit) return limit;
  if (value < -limit) return -limit;
  return value;
}

unsigned OctetsFor(uint64_t value) {
  unsigned octets = 1;
  for (value >>= 8; value != 0; value >>= 8) ++octets;
  return octets;
}

int BitsFor(uint64_t value) {
  int bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

// `value` / 2^shift rounded to nearest, ties to even (shift >= 1).
uint64_t RoundShiftRight(uint64_t value, int64_t shift) {
  if (shift > 64) return 0;
  if (shift == 64) return value > (uint64_t{1} << 63) ? 1 : 0;
  const uint64_t kept = value >> shift;
  const uint64_t rest = value & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return rest > half || (rest == half && (kept & 1) != 0) ? kept + 1 : kept;
}

// The binary form: value = sign * N * 2^F * base^E.
int DecodeBinary(const OSOCTET* data, size_t length, double* value) {
  const OSOCTET first = data[0];
  const bool negative = (first & kNegative) != 0;
  int bitsPerDigit = 0;  // log2 of the base
  switch ((first >> 4) & 0x03) {
    case 0:
      bitsPerDigit = 1;
      break;
    case 1:
      bitsPerDigit = 3;
      break;
    case 2:
      bitsPerDigit = 4;
      break;
    default:
      return ASN1_E_BADREAL;  // reserved base
  }
  const int scale = (first >> 2) & 0x03;

  size_t pos = 1;
  size_t exponentOctets = 0;
  if ((first & 0x03) != 0x03) {
    exponentOctets = (first & 0x03) + 1u;
  } else {
    if (length < 2) return ASN1_E_BADREAL;
    exponentOctets = data[1];
    pos = 2;
    if (exponentOctets == 0) return ASN1_E_BADREAL;
  }
  if (exponentOctets > length - pos) return ASN1_E_BADREAL;

  // Two's complement, most significant octet first.
  int64_t exponent = (data[pos] & 0x80) != 0 ? -1 : 0;
  for (size_t i = 0; i < exponentOctets; ++i) {
    exponent = Clamp(exponent * 256 + data[pos + i], kExponentClamp);
  }
  pos += exponentOctets;

  // The top 57 to 64 significant bits of N; lower octets only shift the
  // binary exponent, and whether any of them was non-zero is kept in bit 0
  // so that the one rounding below rounds correctly.
  uint64_t mantissa = 0;
  int64_t dropped = 0;
  bool sticky = false;
  for (; pos < length; ++pos) {
    if ((mantissa >> 56) == 0) {
      mantissa = (mantissa << 8) | data[pos];
    } else {
      dropped = Clamp(dropped + 8, kExponentClamp);
      sticky = sticky || data[pos] != 0;
    }
  }
  if (sticky) mantissa |= 1;

  double magnitude = 0.0;
  if (mantissa != 0) {
    int64_t binaryExponent =
        Clamp(exponent * bitsPerDigit + scale + dropped, kLdexpClamp);
    // Round once, to the bits the result keeps: 53, or fewer below the
    // normal range. The rounded mantissa converts exactly and ldexp only
    // scales it, so no second rounding can move the result.
    const int64_t shift =
        std::max<int64_t>(BitsFor(mantissa) - kDoubleBits,
                          kLeastSubnormalExponent - binaryExponent);
    if (shift > 0) {
      mantissa = RoundShiftRight(mantissa, shift);
      binaryExponent += shift;
    }
    magnitude = std::ldexp(static_cast<double>(mantissa),
                           static_cast<int>(binaryExponent));
  }
  *value = negative ? -magnitude : magnitude;
  return ASN1_OK;
}

int DecodeSpecial(const OSOCTET* data, size_t length, double* value) {
  if (length != 1) return ASN1_E_BADREAL;
  switch (data[0]) {
    case kPlusInfinity:
      *value = std::numeric_limits<double>::infinity();
      return ASN1_OK;
    case kMinusInfinity:
      *value = -std::numeric_limits<double>::infinity();
      return ASN1_OK;
    case kNotANumber:
      *value = std::numeric_limits<double>::quiet_NaN();
      return ASN1_OK;
    case kMinusZero:
      *value = -0.0;
      return ASN1_OK;
    default:
      return ASN1_E_BADREAL;
  }
}

}  // namespace

size_t rtxEncRealContents(double value, OSOCTET out[kRealContentsMax]) {
  if (std::isnan(value)) {
    out[0] = kNotANumber;
    return 1;
  }
  if (std::isinf(value)) {
    out[0] = value > 0 ? kPlusInfinity : kMinusInfinity;
    return 1;
  }
  if (value == 0.0) {
    if (!std::signbit(value)) return 0;
    out[0] = kMinusZero;
    return 1;
  }

  // |value| = fraction * 2^exp2 with fraction in [0.5, 1); the 53 bits of
  // the fraction make an integer mantissa, reduced to odd.
  int exp2 = 0;
  const double fraction = std::frexp(std::fabs(value), &exp2);
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int exponent = exp2 - 53;
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++exponent;
  }

  const bool twoOctets = exponent < -128 || exponent > 127;
  size_t n = 0;
  out[n++] =
      static_cast<OSOCTET>(kBinaryForm | (std::signbit(value) ? kNegative : 0) |
                           (twoOctets ? kTwoOctetExponent : 0));
  const unsigned exponentBits = static_cast<unsigned>(exponent) & 0xFFFFu;
  if (twoOctets) out[n++] = static_cast<OSOCTET>(exponentBits >> 8);
  out[n++] = static_cast<OSOCTET>(exponentBits);
  for (unsigned i = OctetsFor(mantissa); i > 0; --i) {
    out[n++] = static_cast<OSOCTET>(mantissa >> (8 * (i - 1)));
  }
  return n;
}

int rtxDecRealContents(const OSOCTET* data, size_t length, double* value) {
  if (length == 0) {
    *value = 0.0;
    return ASN1_OK;
  }
  if ((data[0] & kBinaryForm) != 0) return DecodeBinary(data, length, value);
  if ((data[0] & kSpecialForm) != 0) return DecodeSpecial(data, length, value);
  return ASN1_E_UNSUPPORTED;  // decimal forms
}
