/*
 * Records which bits each pushed name covered and prints them as a table on stdout. rtxTraceOpen
 * copies the name stack and the start position, and rtxTraceClose adds the bit count. The entries
 * hold positions, not bits: pu_bindump reads the bits from the context's present buffer, so it has
 * to run before that buffer is reset or replaced.
 */
#include "asn1/rt/internal/bit_trace.h"

#include <cstdio>
#include <cstring>

#include <telvar/asn1/rt/pu_debug.h>

#include "asn1/rt/internal/context.h"

namespace {

// Bits shown per field; longer fields end in "...".
constexpr size_t kMaxShownBits = 64;

void PrintBits(const OSCTXT* ctxt, size_t start, size_t count) {
  const size_t available = ctxt->buffer != nullptr ? ctxt->bufSize * 8 : 0;
  // Cut to 64 bits, then to the buffer; whatever is cut off shows as dots.
  size_t end = start + (count < kMaxShownBits ? count : kMaxShownBits);
  if (end > available) end = available;
  for (size_t bit = start; bit < end; ++bit) {
    // Groups follow the octets of the message, not the field: one starting at bit 6 shows two bits
    // before the first space.
    if (bit != start && bit % 8 == 0) (void)std::fputc(' ', stdout);
    const int value = (ctxt->buffer[bit / 8] >> (7 - bit % 8)) & 1;
    (void)std::fputc('0' + value, stdout);
  }
  if (start + count > end) (void)std::fputs("...", stdout);
}

}  // namespace

int rtxTraceOpen(OSCTXT* ctxt) {
  OSRTBitTrace& trace = ctxt->trace;
  if (!trace.on) return -1;
  if (trace.count >= OSRTBitTrace::kCapacity) {
    ++trace.dropped;
    return -1;
  }
  OSRTBitTraceEntry& entry = trace.entries[trace.count];
  entry.depth = ctxt->names.depth;
  // Only the pointers are copied, so the names must outlive the trace, as string literals do.
  for (int i = 0; i < entry.depth; ++i) entry.names[i] = ctxt->names.names[i];
  entry.startBit = ctxt->bitPos;
  entry.bitCount = 0;
  entry.closed = false;
  return trace.count++;
}

void rtxTraceClose(OSCTXT* ctxt, int index) {
  // The -1 of an entry that was not opened ends here.
  if (index < 0 || index >= ctxt->trace.count) return;
  OSRTBitTraceEntry& entry = ctxt->trace.entries[index];
  entry.bitCount = ctxt->bitPos - entry.startBit;
  entry.closed = true;
}

void rtxTraceClear(OSCTXT* ctxt) {
  ctxt->trace.count = 0;
  ctxt->trace.dropped = 0;
}

// Switching off keeps the entries recorded so far, and open ones can still be closed.
void pu_setTrace(OSCTXT* ctxt, bool on) {
  if (ctxt != nullptr) ctxt->trace.on = on;
}

void pu_bindump(OSCTXT* ctxt, const char* title) {
  std::printf("%s\n", title != nullptr ? title : "");
  if (ctxt == nullptr) return;
  const OSRTBitTrace& trace = ctxt->trace;
  if (trace.count == 0) {
    std::printf("  (no traced fields)\n");
    return;
  }
  std::printf("  %-8s %-6s %-60s %s\n", "bit", "count", "field", "bits");
  for (int i = 0; i < trace.count; ++i) {
    const OSRTBitTraceEntry& entry = trace.entries[i];
    // A field still open is the one a failure left: show it up to where
    // the codec stopped.
    const size_t count =
        entry.closed ? entry.bitCount : ctxt->bitPos - entry.startBit;
    char path[160];
    path[0] = '\0';
    size_t used = 0;
    for (int d = 0; d < entry.depth && used + 1 < sizeof(path); ++d) {
      int n = std::snprintf(path + used, sizeof(path) - used, "%s%s",
                            d > 0 ? "." : "", entry.names[d]);
      if (n < 0) break;
      // snprintf returns the length it wanted to write, so a cut path pushes `used` past the limit
      // and ends the loop.
      used += static_cast<size_t>(n);
    }
    std::printf("  %-8zu %-6zu %-60s ", entry.startBit, count, path);
    PrintBits(ctxt, entry.startBit, count);
    std::printf("%s\n", entry.closed ? "" : " (incomplete)");
  }
  if (trace.dropped > 0) {
    std::printf("  (%d fields not traced)\n", trace.dropped);
  }
  (void)std::fflush(stdout);
}
