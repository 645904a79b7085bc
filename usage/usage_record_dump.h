// The record dump behind dumpUsageRec, with the rendering of the timestamp
// as a parameter so that both of its forms can be exercised, and a dumper
// for runs of records that reads the time zone once.
//
// A dump is built only when its verbose line is shown (ostrel::log_is_shown):
// rendering a time costs far more than the line that nobody sees.

#ifndef USAGE_USAGE_RECORD_DUMP_H_
#define USAGE_USAGE_RECORD_DUMP_H_

#include <ctime>

#include <telvar/tile_usage_record.h>

namespace telvar {
namespace usage {

// Renders a time as text in a buffer the caller may write into, or null.
using TimeRenderer = char* (*)(const time_t*);

// Logs `record` at verbose level under "TileUsage", its timestamp rendered
// by `render` and cut at the first non-printable character; the raw number
// of seconds when `render` yields null.
void DumpUsageRecRenderedBy(const TileUsageRecord& record, TimeRenderer render);

// Room for the text of RenderLocalTime.
constexpr size_t kTimeTextCapacity = 26;

// Renders `seconds` into `text` exactly as ctime does ("Tue Nov 14 22:13:20
// 2023\n"), in the local time zone as the last tzset read it. Returns
// `text`, or null where ctime would give null. Reentrant.
// REQUIRES: text has room for kTimeTextCapacity bytes.
char* RenderLocalTime(time_t seconds, char* text);

// Dumps records as dumpUsageRec does. The time zone is read at the first
// dump that is shown and kept for the dumper's life: one operation's
// records all see the zone as it was when the operation began dumping.
class RecordDumper {
 public:
  RecordDumper() = default;
  RecordDumper(const RecordDumper&) = delete;
  RecordDumper& operator=(const RecordDumper&) = delete;

  void Dump(const TileUsageRecord& record);

 private:
  bool zone_read_ = false;
};

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_USAGE_RECORD_DUMP_H_
