/*
 * Reads the time through one replaceable function pointer, falling back to the C library while it
 * is null.
 */
#include "util/clock.h"

#include <ctime>

namespace telvar {
namespace {
ClockFunction g_clock = nullptr;
}  // namespace

int64_t CurrentTimeSeconds() {
  return g_clock != nullptr ? g_clock()
                            : static_cast<int64_t>(std::time(nullptr));
}

void SetClockForTesting(ClockFunction clock) { g_clock = clock; }

}  // namespace telvar
