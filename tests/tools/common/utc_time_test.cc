/*
 * Checks how creation times given as text become milliseconds since the Unix epoch, and when
 * SOURCE_DATE_EPOCH replaces the clock. Each test first fixes that variable through a scoped
 * guard, then parses, so the caller's environment neither sways the result nor stays changed.
 */
#include "tools/common/utc_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using telvar::common::ParseCreationTime;

// Sets SOURCE_DATE_EPOCH (or unsets it for nullopt) for one test, and
// restores what was there.
class ScopedSourceDateEpoch {
 public:
  explicit ScopedSourceDateEpoch(std::optional<std::string> value) {
    const char* old = getenv("SOURCE_DATE_EPOCH");
    // Copied at once, since the setenv or unsetenv below may invalidate getenv's pointer.
    if (old != nullptr) old_ = old;
    if (value) {
      setenv("SOURCE_DATE_EPOCH", value->c_str(), 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }
  ~ScopedSourceDateEpoch() {
    if (old_) {
      setenv("SOURCE_DATE_EPOCH", old_->c_str(), 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }

 private:
  // Nullopt means the variable was unset before, which differs from set but empty.
  std::optional<std::string> old_;
};

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(CreationTime, GivenTimesIgnoreSourceDateEpoch) {
  ScopedSourceDateEpoch epoch("1700000000");
  struct Case {
    const char* text;
    int64_t msec;
  };
  // 12:30:15 is 45015 s past midnight: 1735689600 + 45015 = 1735734615 s, times 1000.
  const Case cases[] = {
      {"1735689600000", 1735689600000},
      {"2025-01-01", 1735689600000},
      {"2025-01-01T12:30:15Z", 1735734615000},
      {"-5000", -5000},
  };
  for (const Case& c : cases) {
    int64_t msec = 0;
    ASSERT_TRUE(ParseCreationTime(c.text, &msec)) << c.text;
    EXPECT_EQ(msec, c.msec) << c.text;
  }
  int64_t msec = 0;
  EXPECT_FALSE(ParseCreationTime("yesterday", &msec));
  EXPECT_FALSE(ParseCreationTime("2025-01-01T12", &msec));
}

TEST(CreationTime, NowIsSourceDateEpochWhereItIsSet) {
  ScopedSourceDateEpoch epoch("1700000000");
  for (const char* now : {"", "now"}) {
    int64_t msec = 0;
    ASSERT_TRUE(ParseCreationTime(now, &msec));
    EXPECT_EQ(msec, int64_t{1700000000} * 1000);
  }
}

TEST(CreationTime, NowIsTheClockWithoutSourceDateEpoch) {
  ScopedSourceDateEpoch epoch(std::nullopt);
  // Clock readings on both sides bound the result, so no tolerance is needed.
  const int64_t before = NowMillis();
  int64_t msec = 0;
  ASSERT_TRUE(ParseCreationTime("now", &msec));
  EXPECT_GE(msec, before);
  EXPECT_LE(msec, NowMillis());
}

TEST(CreationTime, SourceDateEpochThatIsNoWholeSecondsIsRefused) {
  // The last value fits int64_t as seconds, but times 1000 it is about 1e20, past the 9.2e18
  // limit.
  for (const char* bad :
       {"", "soon", "1.5", "-1", "12x", "99999999999999999"}) {
    // With parentheses instead of braces this would declare a function.
    ScopedSourceDateEpoch epoch{std::string(bad)};
    int64_t msec = 42;
    EXPECT_FALSE(ParseCreationTime("now", &msec)) << "'" << bad << "'";
  }
}

}  // namespace
