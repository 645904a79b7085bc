/*
 * Converts between UTC text and times counted from 1970. Both formatting functions end in one
 * helper, which returns an empty string for a time it cannot express. Parsing accepts the current
 * time, a plain number of milliseconds, or a date with an optional time of day, tried in that
 * order.
 */
#include "tools/common/utc_time.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace telvar {
namespace common {
namespace {

// Seconds and an optional ".mmm" fraction; -1 leaves the fraction out.
std::string UtcText(int64_t seconds, int millis) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  // The cast is compared back to catch a time_t too narrow for the value, and gmtime_r fails when
  // the year does not fit its field.
  if (static_cast<int64_t>(t) != seconds || gmtime_r(&t, &parts) == nullptr) {
    return "";
  }
  char text[64];
  const long long year = parts.tm_year + 1900LL;
  if (millis < 0) {
    std::snprintf(text, sizeof(text), "%04lld-%02d-%02dT%02d:%02d:%02dZ", year,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
  } else {
    std::snprintf(text, sizeof(text), "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  year, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, millis);
  }
  return text;
}

// The current time in ms, or SOURCE_DATE_EPOCH's seconds where it is set.
bool NowMillis(int64_t* msec) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr) {
    *msec = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
    return true;
  }
  // The largest number of seconds that can still be multiplied by 1000 without overflowing
  // int64_t.
  constexpr long long kMaxSeconds = INT64_MAX / 1000;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(epoch, &end, 10);
  if (*epoch == '\0' || *end != '\0' || errno != 0 || seconds < 0 ||
      seconds > kMaxSeconds) {
    return false;
  }
  *msec = static_cast<int64_t>(seconds) * 1000;
  return true;
}

}  // namespace

std::string UtcTextFromMillis(int64_t millis) {
  // Floor division, so that times before 1970 keep a fraction in 0..999.
  int64_t seconds = millis / 1000;
  int64_t fraction = millis % 1000;
  // For -1 ms the division gives 0 and -1, which become second -1 and fraction 999:
  // 1969-12-31T23:59:59.999Z.
  if (fraction < 0) {
    fraction += 1000;
    seconds -= 1;
  }
  return UtcText(seconds, static_cast<int>(fraction));
}

std::string UtcTextFromSeconds(int64_t seconds) { return UtcText(seconds, -1); }

int64_t ExpirySecond(int64_t creation_millis, uint32_t max_age_hour) {
  // Widened before multiplying, since 32-bit arithmetic would wrap from 1193047 hours on. A
  // creation time of 1999 ms with 1 hour gives 1 + 3600 = 3601.
  return creation_millis / 1000 + static_cast<int64_t>(max_age_hour) * 3600;
}

bool ParseCreationTime(const std::string& text, int64_t* msec) {
  if (text.empty() || text == "now") return NowMillis(msec);
  char* end = nullptr;
  long long number = std::strtoll(text.c_str(), &end, 10);
  if (*end == '\0' && text.find('-', 1) == std::string::npos) {
    *msec = number;
    return true;
  }
  std::tm date{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &date.tm_year, &date.tm_mon,
                  &date.tm_mday, &consumed) != 3) {
    return false;
  }
  const char* rest = text.c_str() + consumed;
  int more = 0;
  // When the time of day is incomplete, as in "T07:08", rest stays at the T and the end check
  // below rejects the text.
  if (*rest == 'T' && std::sscanf(rest, "T%2d:%2d:%2d%n", &date.tm_hour,
                                  &date.tm_min, &date.tm_sec, &more) == 3) {
    rest += more;
  }
  if (*rest == 'Z') ++rest;
  if (*rest != '\0') return false;
  date.tm_year -= 1900;
  date.tm_mon -= 1;
  *msec = static_cast<int64_t>(timegm(&date)) * 1000;
  return true;
}

}  // namespace common
}  // namespace telvar
