// The log text formatter gives byte for byte what vsnprintf gives.

#include "host/log_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Formats with both and returns whether they agree; `fast` and `slow`
// receive the two texts.
bool BothAgree(size_t capacity, std::string* fast, std::string* slow,
               const char* format, ...) {
  // Both buffers are larger than any capacity passed here, which is at most 1024, so neither
  // formatter can write past them.
  char a[2048];
  char b[2048];
  va_list args;
  va_start(args, format);
  size_t length = ostrel::FormatLogText(a, capacity, format, args);
  va_end(args);
  // The first formatter has read through the argument list, so it must be started again before
  // vsnprintf reads the same arguments.
  va_start(args, format);
  std::vsnprintf(b, capacity, format, args);
  va_end(args);
  *fast = a;
  *slow = b;
  // The length must be that of the stored text, after any cut. With capacity 5 the text is "look"
  // and the length 4, while vsnprintf would return the uncut length, which is why its result is
  // not compared.
  return *fast == *slow && length == fast->size();
}

// The texts live in the macro's own block so that a failure can show both, and the do-while makes
// each use a single statement.
#define EXPECT_SAME_TEXT(capacity, ...)                               \
  do {                                                                \
    std::string fast, slow;                                           \
    EXPECT_TRUE(BothAgree(capacity, &fast, &slow, __VA_ARGS__))       \
        << "fast \"" << fast << "\" vs vsnprintf \"" << slow << "\""; \
  } while (0)

// The values cover signed zero, exact ties, the smallest and largest magnitudes and the non-finite
// ones. A tie goes to the even digit: 2.5 under "%.0f" gives 2, and 0.125 under "%+.2f" gives
// +0.12.
const double kDoubles[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    1.5,
    2.5,  // halfway cases round to even on the exact binary value
    0.125,
    0.0000005,
    0.00000005,
    0.00000015,
    1.00000005,
    45.0089983,
    7.0254509,
    -122.41941550000001,
    123456789.123456789,
    1e-300,
    4.9e-324,
    1e300,
    1.7976931348623157e308,
    -1.7976931348623157e308,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
};

// Width, precision and flags are mixed on purpose. "%2f" asks for less width than the text needs
// and must not cut it, and "%.40f" prints digits of the exact binary value far beyond a double's
// precision.
const char* const kDoubleFormats[] = {
    "%f",       "%.7f",    "%.4f",  "%.3f",  "%2f",   "%.0f", "%12.3f",
    "%-12.3f|", "%012.3f", "%+.2f", "% .2f", "%.40f", "%lf",  "%+08.1f",
};

TEST(LogFormat, DoublesInEveryFormatTheLibraryUses) {
  for (const char* format : kDoubleFormats) {
    for (double value : kDoubles) {
      // The macro reports only the two texts, so the trace adds which format produced them.
      SCOPED_TRACE(format);
      EXPECT_SAME_TEXT(1024, format, value);
    }
  }
}

TEST(LogFormat, FloatsPromotedAsTheLibraryPassesThem) {
  // Promotion keeps the float's own value: 0.1f becomes about 0.10000000149, not the double 0.1.
  // The largest one has 39 digits before the point.
  const float values[] = {0.1f, 1e-7f, 3.4028235e38f, -2.5f, 0.0001f};
  for (float value : values) {
    EXPECT_SAME_TEXT(1024, "%f %.4f %.7f", static_cast<double>(value),
                     static_cast<double>(value), static_cast<double>(value));
  }
}

TEST(LogFormat, Integers) {
  const long long values[] = {0,
                              1,
                              -1,
                              9,
                              10,
                              255,
                              -2147483647 - 1,
                              2147483647,
                              4294967295LL,
                              std::numeric_limits<long long>::min(),
                              std::numeric_limits<long long>::max()};
  for (long long v : values) {
    // The narrowing is intended and gives further edge values: 4294967295 becomes -1 as int and
    // stays 4294967295 as unsigned.
    int i = static_cast<int>(v);
    unsigned u = static_cast<unsigned>(v);
    // Zero under "%.0d" prints no digit at all, and -1 under "%05d" gives -0001, with the sign
    // ahead of the zeros.
    EXPECT_SAME_TEXT(1024, "%d|%5d|%-5d|%05d|%+d|% d|%.3d|%8.3d|%.0d", i, i, i,
                     i, i, i, i, i, i);
    EXPECT_SAME_TEXT(1024, "%u|%x|%X|%02X|%02x|%08x|%+u|%.0u", u, u, u, u, u, u,
                     u, u);
    EXPECT_SAME_TEXT(1024, "%lld %llu %ld %lu %zu", v,
                     static_cast<unsigned long long>(v), static_cast<long>(v),
                     static_cast<unsigned long>(v), static_cast<size_t>(v));
    // The h and hh lengths cut the argument down before printing: 255 gives -1 under "%hhd" and
    // 255 under "%hhu".
    EXPECT_SAME_TEXT(1024, "%hhd %hhu %hd %hu", i, u, i, u);
  }
}

// Digits come two at a time: every digit count, odd and even, at its
// edges, as integers and as the integer and decimal digits of doubles.
TEST(LogFormat, EveryDigitCountAtItsEdges) {
  unsigned long long power = 1;
  for (int digits = 1; digits <= 20; ++digits) {
    SCOPED_TRACE(digits);
    // For three digits, power is 100 and the values are 99, 100, 101, 199 and 999.
    for (unsigned long long v : {power - 1, power, power + 1, 2 * power - 1,
                                 power * 9 + (power - 1)}) {
      // In the 20-digit round this also skips power - 1, which the 19-digit round has already
      // covered as its largest value.
      if (digits == 20 && v < power) continue;  // wrapped past 2^64
      EXPECT_SAME_TEXT(1024, "%llu|%lld|%25llu", v, static_cast<long long>(v),
                       v);
      const double d = static_cast<double>(v);
      // Each division moves the point by as many places as the format prints, so 1234567 appears
      // as 0.1234567 under "%.7f".
      EXPECT_SAME_TEXT(1024, "%.7f|%.0f|%f|%.3f", d / 1e7, d, d / 1e6, d / 1e3);
    }
    // 10^19 is the largest power of ten that fits in 64 bits, so the last round must not multiply
    // again.
    if (digits < 20) power *= 10;
  }
}

TEST(LogFormat, StringsCharactersAndPercent) {
  // Precision cuts before width pads: "%5.1s" of "abc" gives four spaces and an "a".
  EXPECT_SAME_TEXT(1024, "%s|%10s|%-10s|%.2s|%5.1s", "abc", "abc", "abc", "abc",
                   "abc");
  EXPECT_SAME_TEXT(1024, "%c%c|%3c|%-3c|", 'a', 'Z', 'x', 'y');
  EXPECT_SAME_TEXT(1024, "100%% of %s", "it");
  EXPECT_SAME_TEXT(1024, "no conversion at all");
  EXPECT_SAME_TEXT(1024, "%s", "");
}

TEST(LogFormat, ConversionsLeftToVsnprintf) {
  EXPECT_SAME_TEXT(1024, "%s", static_cast<const char*>(nullptr));
  // Each star takes an int of its own from the list, 4 as the width of 7 and 2 as the precision of
  // 3.14159. If one were not consumed, the arguments after it would be read wrongly.
  EXPECT_SAME_TEXT(1024, "%#x %e %g %p %*d %.*f", 255u, 1.5, 2.5,
                   static_cast<void*>(nullptr), 4, 7, 2, 3.14159);
  EXPECT_SAME_TEXT(1024, "%5%");
  EXPECT_SAME_TEXT(1024, "%.50f", 1.0 / 3.0);
  // Precision means leading zeros here: 42 comes out as 98 zeros and "42".
  EXPECT_SAME_TEXT(1024, "%.100d|%.300x|%.65u", 42, 255u, 7u);
}

TEST(LogFormat, CutsAtTheCapacityAsVsnprintfDoes) {
  // The capacity includes the terminating null, so 1 leaves an empty text and 12 leaves "lookup:
  // fou". 40 cuts inside the second number, after "7.0".
  for (size_t capacity : {1u, 2u, 5u, 11u, 12u, 13u, 40u}) {
    SCOPED_TRACE(capacity);
    EXPECT_SAME_TEXT(capacity, "lookup: found %s at (%.7f, %.7f) %d", "00:1A",
                     45.0089983, 7.0254509, 42);
  }
}

}  // namespace
