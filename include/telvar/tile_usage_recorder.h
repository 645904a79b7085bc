// telvar::TileUsageRecorder: per-tile usage statistics from position fixes
// and AP lookups, saved to and loaded from the usage history file.

#ifndef TELVAR_TILE_USAGE_RECORDER_H_
#define TELVAR_TILE_USAGE_RECORDER_H_

#include <telvar/export.h>
#include <telvar/host/list.h>
#include <telvar/host/scan.h>
#include <telvar/tile_usage_record.h>

namespace telvar {

class TELVAR_EXPORT TileUsageRecorder {
 public:
  // A new recorder, or null when memory runs out. The caller owns it.
  static TileUsageRecorder* createInstance();

  // The slot order below is part of the interface; do not reorder.
  virtual ~TileUsageRecorder() = 0;
  // Borrows the host's tile list; it must outlive its use here.
  virtual int associateWithTileList(ostrel::List<TileWithUsage*>& tiles) = 0;
  // Always returns 0; failures show in the log and delete a damaged file.
  virtual int loadFromFile(const char* path) = 0;
  virtual int saveToFileIfDirty(const char* path) = 0;
  virtual int visit(LocationEstimation& fix) = 0;
  virtual int hit(LocationEstimation& fix,
                  ostrel::List<LookupRecord>& lookups) = 0;
};

}  // namespace telvar

#endif  // TELVAR_TILE_USAGE_RECORDER_H_
