#include "tools/common/utc_time.h"

#include <time.h>

#include <cstdio>

namespace telvar {
namespace common {
namespace {

// Seconds and an optional ".mmm" fraction; -1 leaves the fraction out.
std::string UtcText(int64_t seconds, int millis) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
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

}  // namespace

std::string UtcTextFromMillis(int64_t millis) {
  // Floor division, so that times before 1970 keep a fraction in 0..999.
  int64_t seconds = millis / 1000;
  int64_t fraction = millis % 1000;
  if (fraction < 0) {
    fraction += 1000;
    seconds -= 1;
  }
  return UtcText(seconds, static_cast<int>(fraction));
}

std::string UtcTextFromSeconds(int64_t seconds) { return UtcText(seconds, -1); }

int64_t ExpirySecond(int64_t creation_millis, uint32_t max_age_hour) {
  return creation_millis / 1000 + static_cast<int64_t>(max_age_hour) * 3600;
}

}  // namespace common
}  // namespace telvar
