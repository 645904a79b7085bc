#include "util/clock.h"

namespace telvar {
namespace {
ClockFunction g_clock = nullptr;
}  // namespace

time_t CurrentTimeSeconds() {
  return g_clock != nullptr ? g_clock() : std::time(nullptr);
}

void SetClockForTesting(ClockFunction clock) { g_clock = clock; }

}  // namespace telvar
