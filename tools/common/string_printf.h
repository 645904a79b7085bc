// printf into a std::string.

#ifndef TOOLS_COMMON_STRING_PRINTF_H_
#define TOOLS_COMMON_STRING_PRINTF_H_

#include <string>

namespace telvar {
namespace common {

// The text vsnprintf makes of `format` and the values, whatever its length.
std::string StringPrintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_STRING_PRINTF_H_
