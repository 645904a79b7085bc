#include <cctype>
#include <cstdint>
#include <ctime>

#include <telvar/host/log.h>
#include <telvar/tile_usage_record.h>

#include "usage/usage_clock.h"
#include "usage/usage_record_dump.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileUsage";

// Two's complement addition that wraps instead of overflowing.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b));
}

}  // namespace

TileUsageRecord::TileUsageRecord()
    : timestamp(usage::CurrentTimestamp()),
      visitCount(0),
      adjacentCount(0),
      hitCount(0),
      unconfirmedHitCount(0),
      outlierCount(0) {}

TileUsageRecord::TileUsageRecord(const TileUsageRecord& other)
    : timestamp(other.timestamp),
      visitCount(other.visitCount),
      adjacentCount(other.adjacentCount),
      hitCount(other.hitCount),
      unconfirmedHitCount(other.unconfirmedHitCount),
      outlierCount(other.outlierCount) {}

TileUsageRecord::~TileUsageRecord() {}

int TileUsageRecord::merge(const TileUsageRecord& other) {
  visitCount = WrappingAdd(visitCount, other.visitCount);
  adjacentCount = WrappingAdd(adjacentCount, other.adjacentCount);
  hitCount = WrappingAdd(hitCount, other.hitCount);
  unconfirmedHitCount =
      WrappingAdd(unconfirmedHitCount, other.unconfirmedHitCount);
  outlierCount = WrappingAdd(outlierCount, other.outlierCount);
  return 0;
}

namespace usage {

namespace {

// Logs the dump of `record` with its time as `text`, or as the raw number
// of seconds when `text` is null.
void LogDump(const TileUsageRecord& record, char* text) {
  if (text == nullptr) {
    ostrel::log_verbose(kTag,
                        "timestamp [%u], visit[%d], adjacent[%d], hit[%d], "
                        "unconfirmed hit[%d], outlier[%d]",
                        static_cast<uint32_t>(record.timestamp),
                        record.visitCount, record.adjacentCount,
                        record.hitCount, record.unconfirmedHitCount,
                        record.outlierCount);
    return;
  }
  // ctime's text ends in a newline; the log line must not.
  for (char* p = text; *p != '\0'; ++p) {
    if (!std::isprint(static_cast<unsigned char>(*p))) {
      *p = '\0';
      break;
    }
  }
  ostrel::log_verbose(kTag,
                      "timestamp [%s], visit[%d], adjacent[%d], hit[%d], "
                      "unconfirmed hit[%d], outlier[%d]",
                      text, record.visitCount, record.adjacentCount,
                      record.hitCount, record.unconfirmedHitCount,
                      record.outlierCount);
}

bool DumpIsShown() { return ostrel::log_is_shown(ostrel::kLogVerbose); }

}  // namespace

void DumpUsageRecRenderedBy(const TileUsageRecord& record,
                            TimeRenderer render) {
  if (!DumpIsShown()) return;
  const time_t seconds = record.timestamp;
  LogDump(record, render(&seconds));
}

char* RenderLocalTime(time_t seconds, char* text) {
  // ctime is asctime(localtime(t)); localtime_r differs from localtime only
  // in not rereading the zone, which the caller did through tzset.
  struct tm fields;
  if (localtime_r(&seconds, &fields) == nullptr) return nullptr;
  return asctime_r(&fields, text);
}

void RecordDumper::Dump(const TileUsageRecord& record) {
  if (!DumpIsShown()) return;
  if (!zone_read_) {
    tzset();
    zone_read_ = true;
  }
  char text[kTimeTextCapacity];
  LogDump(record, RenderLocalTime(record.timestamp, text));
}

}  // namespace usage

void dumpUsageRec(const TileUsageRecord& record) {
  usage::RecordDumper().Dump(record);
}

}  // namespace telvar
