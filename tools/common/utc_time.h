// Times as ISO 8601 UTC text.

#ifndef TOOLS_COMMON_UTC_TIME_H_
#define TOOLS_COMMON_UTC_TIME_H_

#include <cstdint>
#include <string>

namespace telvar {
namespace common {

// "2014-05-13T16:53:20.000Z" for milliseconds since 1970-01-01 UTC; an
// empty string when the time lies outside the years the C library renders.
std::string UtcTextFromMillis(int64_t millis);

// "2014-05-13T16:53:20Z" for seconds since 1970-01-01 UTC; empty as above.
std::string UtcTextFromSeconds(int64_t seconds);

// The expiry second of a tile: creation milliseconds / 1000 (truncating
// toward zero) plus max_age_hour hours.
int64_t ExpirySecond(int64_t creation_millis, uint32_t max_age_hour);

// A tile's creation time in ms since 1970 from `text`: "now" (or empty),
// a whole number of milliseconds, or a UTC date "YYYY-MM-DD" with an
// optional "THH:MM:SS" and "Z". "Now" is the current time, unless
// SOURCE_DATE_EPOCH is set (the reproducible-builds convention): then it is
// those seconds since 1970. Returns false for any other text, and for a
// SOURCE_DATE_EPOCH that is not a whole number of seconds.
bool ParseCreationTime(const std::string& text, int64_t* msec);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_UTC_TIME_H_
