/*
 * Feeds the library a time held in one file-wide variable, so clocks alive together share it, and
 * the first one destroyed unpins the library for the others too.
 */
#include "tests/support/scoped_clock.h"

#include "util/clock.h"

namespace telvar_test {
namespace {
int64_t g_pinned_now = 0;
int64_t PinnedClock() { return g_pinned_now; }
}  // namespace

ScopedClock::ScopedClock(int64_t now) {
  g_pinned_now = now;
  telvar::SetClockForTesting(&PinnedClock);
}

ScopedClock::~ScopedClock() { telvar::SetClockForTesting(nullptr); }

void ScopedClock::set(int64_t now) { g_pinned_now = now; }
void ScopedClock::advance(int64_t seconds) { g_pinned_now += seconds; }
int64_t ScopedClock::now() const { return g_pinned_now; }

}  // namespace telvar_test
