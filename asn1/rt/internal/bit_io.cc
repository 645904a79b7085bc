/*
 * Moves bits, most significant first, between integers or octet runs and the buffer of a codec
 * context. Writers and readers share one position, bitPos, which counts bits from the start of the
 * buffer. Writers first go through Reserve, which grows the buffer; readers first compare with
 * BitsLeft. The octet routines demand a position on an octet boundary, so callers align
 * beforehand.
 */
#include "asn1/rt/internal/bit_io.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "asn1/rt/internal/context.h"
#include "asn1/rt/internal/error_info.h"

namespace {

// Largest encoding the writer grows to; far above any header.
constexpr size_t kMaxMessageOctets = size_t{1} << 24;
constexpr size_t kInitialOctets = 64;

// Octets still readable from the current bit position, as bits.
size_t BitsLeft(const OSCTXT* ctxt) {
  // A position at or past the end yields 0; the plain subtraction would wrap to a huge count.
  const size_t total = ctxt->bufSize * 8;
  return ctxt->bitPos < total ? total - ctxt->bitPos : 0;
}

// Makes room for `nbits` more bits; new octets are zero.
int Reserve(OSCTXT* ctxt, size_t nbits) {
  if (!ctxt->writable) return ASN1_RT_ERR(ctxt, ASN1_E_NOTREADY);
  const size_t maxBits = kMaxMessageOctets * 8;
  // Compared by subtraction so that the sum cannot overflow; the first test keeps maxBits - nbits
  // from wrapping.
  if (nbits > maxBits || ctxt->bitPos > maxBits - nbits) {
    return ASN1_RT_ERR(ctxt, ASN1_E_BUFGROW);
  }
  // Rounds up to whole octets: at bit 10, 7 more bits need (17 + 7) / 8 = 3.
  const size_t needed = (ctxt->bitPos + nbits + 7) / 8;
  if (needed <= ctxt->bufSize) return ASN1_OK;
  size_t capacity = ctxt->bufSize > 0 ? ctxt->bufSize : kInitialOctets;
  while (capacity < needed) capacity *= 2;
  if (capacity > kMaxMessageOctets) capacity = kMaxMessageOctets;
  OSOCTET* grown = static_cast<OSOCTET*>(std::realloc(ctxt->buffer, capacity));
  // A failed realloc leaves the old block valid, so the context keeps it and its content.
  if (grown == nullptr) return ASN1_RT_ERR(ctxt, ASN1_E_BUFGROW);
  std::memset(grown + ctxt->bufSize, 0, capacity - ctxt->bufSize);
  ctxt->buffer = grown;
  ctxt->bufSize = capacity;
  return ASN1_OK;
}

void PutBit(OSCTXT* ctxt, bool value) {
  // Bit 10 lies in octet 1 with mask 0x20.
  const OSOCTET mask = static_cast<OSOCTET>(0x80u >> (ctxt->bitPos % 8));
  OSOCTET& octet = ctxt->buffer[ctxt->bitPos / 8];
  octet = static_cast<OSOCTET>(value ? (octet | mask) : (octet & ~mask));
  ++ctxt->bitPos;
}

}  // namespace

int rtxEncBit(OSCTXT* ctxt, bool value) { return rtxEncBits(ctxt, value, 1); }

int rtxEncBits(OSCTXT* ctxt, OSUINT64 value, unsigned nbits) {
  if (ctxt == nullptr) return ASN1_E_NOTREADY;
  if (nbits > 64) return ASN1_RT_ERR(ctxt, ASN1_E_UNSUPPORTED);
  int stat = Reserve(ctxt, nbits);
  if (stat != ASN1_OK) return stat;
  for (unsigned i = nbits; i > 0; --i) PutBit(ctxt, (value >> (i - 1)) & 1);
  return ASN1_OK;
}

int rtxDecBit(OSCTXT* ctxt, bool* value) {
  OSUINT64 bit = 0;
  int stat = rtxDecBits(ctxt, &bit, 1);
  if (stat == ASN1_OK) *value = bit != 0;
  return stat;
}

int rtxDecBits(OSCTXT* ctxt, OSUINT64* value, unsigned nbits) {
  if (ctxt == nullptr) return ASN1_E_NOTREADY;
  if (nbits > 64) return ASN1_RT_ERR(ctxt, ASN1_E_UNSUPPORTED);
  // Tested before the position moves, so a failed read can be reported where it began.
  if (nbits > BitsLeft(ctxt)) return ASN1_RT_ERR(ctxt, ASN1_E_ENDOFBUF);
  OSUINT64 result = 0;
  for (unsigned i = 0; i < nbits; ++i) {
    const size_t bit = ctxt->bitPos++;
    result = (result << 1) | ((ctxt->buffer[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  *value = result;
  return ASN1_OK;
}

int pe_ByteAlign(OSCTXT* ctxt) {
  if (ctxt == nullptr) return ASN1_E_NOTREADY;
  const unsigned used = static_cast<unsigned>(ctxt->bitPos % 8);
  // At bit 13, five bits of the octet are used and three zero bits are added. On a boundary
  // nothing is written.
  return used == 0 ? ASN1_OK : rtxEncBits(ctxt, 0, 8 - used);
}

int pd_ByteAlign(OSCTXT* ctxt) {
  if (ctxt == nullptr) return ASN1_E_NOTREADY;
  const unsigned used = static_cast<unsigned>(ctxt->bitPos % 8);
  if (used == 0) return ASN1_OK;
  if (8 - used > BitsLeft(ctxt)) return ASN1_RT_ERR(ctxt, ASN1_E_ENDOFBUF);
  ctxt->bitPos += 8 - used;
  return ASN1_OK;
}

int pe_Octets(OSCTXT* ctxt, const OSOCTET* data, size_t count) {
  if (ctxt == nullptr) return ASN1_E_NOTREADY;
  if (ctxt->bitPos % 8 != 0) return ASN1_RT_ERR(ctxt, ASN1_E_NOTREADY);
  if (count == 0) return ASN1_OK;
  // Guards the multiplication by 8 below against wrapping.
  if (count > SIZE_MAX / 8) return ASN1_RT_ERR(ctxt, ASN1_E_BUFGROW);
  int stat = Reserve(ctxt, count * 8);
  if (stat != ASN1_OK) return stat;
  std::memcpy(ctxt->buffer + ctxt->bitPos / 8, data, count);
  ctxt->bitPos += count * 8;
  return ASN1_OK;
}

// Hands out a pointer into the message buffer, not a copy, so it is valid only as long as that
// buffer.
int pd_OctetsPtr(OSCTXT* ctxt, const OSOCTET** data, size_t count) {
  if (ctxt == nullptr) return ASN1_E_NOTREADY;
  if (ctxt->bitPos % 8 != 0) return ASN1_RT_ERR(ctxt, ASN1_E_NOTREADY);
  if (count > BitsLeft(ctxt) / 8) return ASN1_RT_ERR(ctxt, ASN1_E_ENDOFBUF);
  *data = ctxt->buffer + ctxt->bitPos / 8;
  ctxt->bitPos += count * 8;
  return ASN1_OK;
}
