// The usage recorder's reading of the clock.
//
// Usage record timestamps are 32-bit seconds since 1970-01-01 UTC, as the
// record and the usage history file hold them; the clock's wider reading
// is narrowed to its low 32 bits (two's complement).

#ifndef USAGE_USAGE_CLOCK_H_
#define USAGE_USAGE_CLOCK_H_

#include <cstdint>

#include "util/clock.h"

namespace telvar {
namespace usage {

inline int32_t CurrentTimestamp() {
  return static_cast<int32_t>(static_cast<uint32_t>(CurrentTimeSeconds()));
}

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_USAGE_CLOCK_H_
