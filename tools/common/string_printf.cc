/*
 * Formats into a 256-byte stack buffer first and, only when the text does not fit, a second time
 * into a string of the exact length.
 */
#include "tools/common/string_printf.h"

#include <cstdarg>
#include <cstdio>

namespace telvar {
namespace common {

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof(small), format, args);
  va_end(args);
  std::string text;
  if (length < 0) {
    va_end(again);
    return text;
  }
  // Up to 255 characters fit with the terminator; longer text needs again, since the first pass
  // used up args.
  if (static_cast<size_t>(length) < sizeof(small)) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace common
}  // namespace telvar
