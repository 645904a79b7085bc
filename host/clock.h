// The clock: every reading of the current time in the tile layer goes
// through CurrentTimeSeconds, so that tests can pin the time to the second.

#ifndef HOST_CLOCK_H_
#define HOST_CLOCK_H_

#include <ctime>

#include "host/host_export.h"

namespace telvar {

// Seconds since 1970-01-01 UTC: the C library's time(), unless a test
// installed a replacement.
OSTREL_EXPORT time_t CurrentTimeSeconds();

using ClockFunction = time_t (*)();

// Installs `clock` as the source of CurrentTimeSeconds; null restores
// time(). For tests only.
OSTREL_EXPORT void SetClockForTesting(ClockFunction clock);

}  // namespace telvar

#endif  // HOST_CLOCK_H_
