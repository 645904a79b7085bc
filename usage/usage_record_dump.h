// The record dump behind dumpUsageRec, with the rendering of the timestamp
// as a parameter so that both of its forms can be exercised.

#ifndef USAGE_USAGE_RECORD_DUMP_H_
#define USAGE_USAGE_RECORD_DUMP_H_

#include <ctime>

#include <telvar/tile_usage_record.h>

namespace telvar {
namespace usage {

// Renders a time as text in a buffer the caller may write into, or null.
// dumpUsageRec uses the C library's ctime.
using TimeRenderer = char* (*)(const time_t*);

// Logs `record` at verbose level under "TileUsage", its timestamp rendered
// by `render` and cut at the first non-printable character; the raw number
// of seconds when `render` yields null.
void DumpUsageRecRenderedBy(const TileUsageRecord& record, TimeRenderer render);

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_USAGE_RECORD_DUMP_H_
