#include "asn1/rt/internal/print_to_string.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <telvar/asn1/rt/open_type.h>

namespace {

constexpr unsigned kIndentWidth = 3;

// Length of the text in `buffer`, or `size` when no NUL lies inside it.
size_t TextLength(const char* buffer, unsigned size) {
  const void* end = std::memchr(buffer, '\0', size);
  return end != nullptr
             ? static_cast<size_t>(static_cast<const char*>(end) - buffer)
             : size;
}

// Appends the formatted piece whole, or nothing and -1.
__attribute__((format(printf, 3, 4))) int Append(char* buffer, unsigned size,
                                                 const char* format, ...) {
  if (buffer == nullptr || size == 0) return -1;
  const size_t used = TextLength(buffer, size);
  if (used >= size) return -1;
  const size_t room = size - used;  // includes the NUL
  std::va_list args;
  va_start(args, format);
  std::va_list probe;
  va_copy(probe, args);
  const int needed = std::vsnprintf(nullptr, 0, format, probe);
  va_end(probe);
  int result = -1;
  if (needed >= 0 && static_cast<size_t>(needed) < room) {
    (void)std::vsnprintf(buffer + used, room, format, args);
    result = 0;
  }
  va_end(args);
  return result;
}

// Braces left open in the text so far.
unsigned OpenBraces(const char* buffer, unsigned size) {
  const size_t used = TextLength(buffer, size);
  long depth = 0;
  for (size_t i = 0; i < used; ++i) {
    if (buffer[i] == '{') ++depth;
    if (buffer[i] == '}' && depth > 0) --depth;
  }
  return static_cast<unsigned>(depth);
}

int AppendIndent(char* buffer, unsigned size, unsigned depth) {
  return Append(buffer, size, "%*s", static_cast<int>(depth * kIndentWidth),
                "");
}

}  // namespace

int rtPrintToStringOpenBrace(const char* name, char* buffer, unsigned size) {
  return Append(buffer, size, "%s {\n", name);
}

int rtPrintToStringIndent(char* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return -1;
  return AppendIndent(buffer, size, OpenBraces(buffer, size));
}

int rtPrintToStringUnsigned(const char* name, OSUINT64 value, char* buffer,
                            unsigned size) {
  return Append(buffer, size, "%s = %" PRIu64 "\n", name, value);
}

int rtPrintToStringReal(const char* name, OSREAL value, char* buffer,
                        unsigned size) {
  char text[40];
  (void)std::snprintf(text, sizeof(text), "%.15g", value);
  if (std::strtod(text, nullptr) != value) {
    (void)std::snprintf(text, sizeof(text), "%.17g", value);
  }
  return Append(buffer, size, "%s = %s\n", name, text);
}

int rtPrintToStringInt64(const char* name, OSINT64 value, char* buffer,
                         unsigned size) {
  return Append(buffer, size, "%s = %" PRId64 "\n", name, value);
}

int rtPrintToStringOpenTypeExtBraceText(const char* name, const OSRTDList* list,
                                        char* buffer, unsigned size) {
  if (rtPrintToStringOpenBrace(name, buffer, size) != 0) return -1;
  for (const OSRTDListNode* node = list != nullptr ? list->head : nullptr;
       node != nullptr; node = node->next) {
    if (rtPrintToStringIndent(buffer, size) != 0) return -1;
    const ASN1OpenType* entry = static_cast<const ASN1OpenType*>(node->data);
    if (entry == nullptr) {
      if (Append(buffer, size, "absent\n") != 0) return -1;
      continue;
    }
    if (Append(buffer, size, "%" PRIu32 " octets:", entry->numocts) != 0) {
      return -1;
    }
    for (OSUINT32 i = 0; i < entry->numocts; ++i) {
      if (Append(buffer, size, " %02X", entry->data[i]) != 0) return -1;
    }
    if (Append(buffer, size, "\n") != 0) return -1;
  }
  return rtPrintToStringCloseBrace(buffer, size);
}

int rtPrintToStringCloseBrace(char* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return -1;
  const unsigned depth = OpenBraces(buffer, size);
  if (AppendIndent(buffer, size, depth > 0 ? depth - 1 : 0) != 0) return -1;
  return Append(buffer, size, "}\n");
}
