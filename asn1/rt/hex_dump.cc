/*
 * Prints octets to stdout in rows of sixteen, each with its offset, the hex values and the
 * printable characters.
 */
#include <cctype>
#include <cstdio>

#include <telvar/asn1/rt/pu_debug.h>

void pu_hexdump(OSCTXT* /*ctxt*/, const unsigned char* data, size_t length) {
  constexpr size_t kPerLine = 16;
  if (data == nullptr) length = 0;
  for (size_t line = 0; line < length; line += kPerLine) {
    std::printf("%08zx ", line);
    for (size_t i = line; i < line + kPerLine; ++i) {
      // Cells past the end become three blanks, which keeps the character column of a short last
      // row aligned.
      if (i < length) {
        std::printf(" %02x", data[i]);
      } else {
        (void)std::fputs("   ", stdout);
      }
    }
    (void)std::fputs("  ", stdout);
    for (size_t i = line; i < line + kPerLine && i < length; ++i) {
      (void)std::fputc(std::isprint(data[i]) ? data[i] : '.', stdout);
    }
    (void)std::fputc('\n', stdout);
  }
  (void)std::fflush(stdout);
}
