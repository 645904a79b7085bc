// The recorder object, its association with the host's tile list, and
// updateUsageRec, the one way a record enters a tile's history.

#include <cstdint>
#include <new>

#include <telvar/host/controller.h>
#include <telvar/host/log.h>
#include <telvar/tile_usage_recorder.h>

#include "usage/tile_usage_recorder_impl.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileUsage";

using UsageList = ostrel::List<TileUsageRecord>;

// The bucket size as the controller gives it, made usable: a size of 0 or
// less would divide by zero, so it counts as one second.
int32_t ReadBucketSizeSec() {
  int32_t configured = pController->usageBucketSizeSec;
  if (configured > 0) return configured;
  ostrel::log_error(
      kTag, "usage bucket size %d is not positive, using 1 second", configured);
  return 1;
}

// Read once per process, on first use; a changed setting takes effect in a
// new process.
int32_t BucketSizeSec() {
  static const int32_t bucket_size_sec = ReadBucketSizeSec();
  return bucket_size_sec;
}

// For the "%lu" of the log line: the 32-bit value as unsigned.
unsigned long AsUnsignedLong(int32_t value) {
  return static_cast<uint32_t>(value);
}

// rec minus head, wrapping instead of overflowing.
int32_t WrappingDifference(int32_t later, int32_t earlier) {
  return static_cast<int32_t>(static_cast<uint32_t>(later) -
                              static_cast<uint32_t>(earlier));
}

// Erases every record stamped later than `timestamp`.
void DropLaterRecords(UsageList* history, int32_t timestamp) {
  UsageList::Node* node = history->head();
  while (node != nullptr) {
    UsageList::Node* next = node->next;
    if (node->value.timestamp > timestamp) {
      ostrel::log_verbose(kTag, "time went backwards...deleting usage record");
      if (history->erase(node) != 0) return;
    }
    node = next;
  }
}

int UpdateFailed(int code) {
  ostrel::log_error(kTag, "updateUsageRec failed %d", code);
  return code;
}

}  // namespace

TileUsageRecorder* TileUsageRecorder::createInstance() {
  return new (std::nothrow) TileUsageRecorderImpl();
}

TileUsageRecorder::~TileUsageRecorder() {}

TileUsageRecorderImpl::TileUsageRecorderImpl()
    : tileList(nullptr), dirty(false) {}

TileUsageRecorderImpl::~TileUsageRecorderImpl() { tileList = nullptr; }

int TileUsageRecorderImpl::associateWithTileList(
    ostrel::List<TileWithUsage*>& tiles) {
  tileList = &tiles;
  dirty = true;
  return 0;
}

int TileUsageRecorderImpl::updateUsageRec(TileWithUsage* tile,
                                          const TileUsageRecord& rec) {
  if (tile == nullptr) return UpdateFailed(2);
  if (tile->usageList == nullptr) {
    tile->usageList = new (std::nothrow) UsageList();
    if (tile->usageList == nullptr) return UpdateFailed(3);
  }
  UsageList* history = tile->usageList;

  DropLaterRecords(history, rec.timestamp);

  TileUsageRecord* head = history->empty() ? nullptr : history->first();
  if (head != nullptr) {
    const int32_t bucket_size = BucketSizeSec();
    const int32_t head_bucket = head->timestamp / bucket_size;
    const int32_t new_bucket = rec.timestamp / bucket_size;
    ostrel::log_verbose(kTag,
                        "timestamp of the latest rec [%lu], timestamp for "
                        "this rec [%lu], diff [%d]",
                        AsUnsignedLong(head->timestamp),
                        AsUnsignedLong(rec.timestamp),
                        WrappingDifference(rec.timestamp, head->timestamp));
    ostrel::log_verbose(kTag,
                        "bucket size [%d], bucket of the latest rec [%d], "
                        "bucket for this rec [%d]",
                        bucket_size, head_bucket, new_bucket);
    if (head_bucket == new_bucket) {
      if (head->merge(rec) != 0) return UpdateFailed(10);
      ostrel::log_verbose(kTag, "merged into the latest rec");
      dumpUsageRec(*head);
      return 0;
    }
  }

  history->insertFront(rec);
  ostrel::log_verbose(kTag, "added new rec");
  dumpUsageRec(rec);
  return 0;
}

}  // namespace telvar
