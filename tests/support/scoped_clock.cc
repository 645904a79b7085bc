#include "tests/support/scoped_clock.h"

#include "util/clock.h"

namespace telvar_test {
namespace {
time_t g_pinned_now = 0;
time_t PinnedClock() { return g_pinned_now; }
}  // namespace

ScopedClock::ScopedClock(time_t now) {
  g_pinned_now = now;
  telvar::SetClockForTesting(&PinnedClock);
}

ScopedClock::~ScopedClock() { telvar::SetClockForTesting(nullptr); }

void ScopedClock::set(time_t now) { g_pinned_now = now; }
void ScopedClock::advance(time_t seconds) { g_pinned_now += seconds; }
time_t ScopedClock::now() const { return g_pinned_now; }

}  // namespace telvar_test
