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

char* RenderWithCtime(const time_t* seconds) { return std::ctime(seconds); }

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

void DumpUsageRecRenderedBy(const TileUsageRecord& record,
                            TimeRenderer render) {
  const time_t seconds = record.timestamp;
  char* text = render(&seconds);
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

}  // namespace usage

void dumpUsageRec(const TileUsageRecord& record) {
  usage::DumpUsageRecRenderedBy(record, &RenderWithCtime);
}

}  // namespace telvar
