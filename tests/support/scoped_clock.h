// ScopedClock: pins the library's clock to a settable second while it lives.

#ifndef TESTS_SUPPORT_SCOPED_CLOCK_H_
#define TESTS_SUPPORT_SCOPED_CLOCK_H_

#include <ctime>

namespace telvar_test {

class ScopedClock {
 public:
  explicit ScopedClock(time_t now);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

  void set(time_t now);
  void advance(time_t seconds);
  time_t now() const;
};

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_SCOPED_CLOCK_H_
