// ScopedClock: pins the library's clock to a settable second while it lives,
// in 64 bits as the library's clock reads it.

#ifndef TESTS_SUPPORT_SCOPED_CLOCK_H_
#define TESTS_SUPPORT_SCOPED_CLOCK_H_

#include <cstdint>

namespace telvar_test {

class ScopedClock {
 public:
  explicit ScopedClock(int64_t now);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

  void set(int64_t now);
  void advance(int64_t seconds);
  int64_t now() const;
};

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_SCOPED_CLOCK_H_
