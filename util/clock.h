// The clock: every reading of the current time in the tile layer goes
// through CurrentTimeSeconds, so that tests can pin the time to the second.
//
// This is the library's own seam, not part of the device's framework: the
// tile layer reads the time from the C library's time(), which every
// platform has, and the framework offers no clock of its own. It lives
// with the library's helpers and is not exported.

#ifndef UTIL_CLOCK_H_
#define UTIL_CLOCK_H_

#include <cstdint>

namespace telvar {

// Seconds since 1970-01-01 UTC: the C library's time(), unless a test
// installed a replacement. In 64 bits whatever time_t is, so that no
// expiry computation overflows in 2038 on a target with a 32-bit time_t.
int64_t CurrentTimeSeconds();

using ClockFunction = int64_t (*)();

// Installs `clock` as the source of CurrentTimeSeconds; null restores
// time(). For tests only.
void SetClockForTesting(ClockFunction clock);

}  // namespace telvar

#endif  // UTIL_CLOCK_H_
