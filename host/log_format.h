// Formatting of log texts.
//
// FormatLogText gives exactly what vsnprintf gives for the same format and
// arguments (the same bytes, the same cut at `capacity`), faster for the
// conversions log lines use: d i u x X c s f and %%, with the flags
// "-+ 0", a width, a precision and the length modifiers hh h l ll z. Any
// other conversion, a '*' width or precision, the '#' flag, a null string
// or a precision beyond what the fast path handles makes it format the
// whole text with vsnprintf instead.

#ifndef HOST_LOG_FORMAT_H_
#define HOST_LOG_FORMAT_H_

#include <cstdarg>
#include <cstddef>

namespace ostrel {

// Writes the text for `format` and `args` into `out` (at most capacity - 1
// characters and a terminating NUL; capacity > 0). Returns the length of
// the text written, which is less than the full text when it was cut.
size_t FormatLogText(char* out, size_t capacity, const char* format,
                     va_list args);

}  // namespace ostrel

#endif  // HOST_LOG_FORMAT_H_
