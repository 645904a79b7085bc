// telvar::TileUsageRecorderImpl: the one implementation of
// TileUsageRecorder.
//
// The host reaches the recorder only through TileUsageRecorder; this class
// is not exported from the shared library. Its members are public for the
// library's own units and for tests and tools that link the static archive.
//
// Where the methods are defined:
//   tile_usage_recorder.cc  construction, associateWithTileList,
//                           updateUsageRec (and createInstance)
//   visit_hit.cc            visit, hit
//   usage_history_file.cc   saveToFileIfDirty, loadFromFile,
//                           calculateDigestEvp, findTileWithDesc
//                           (the file's layout: usage_history_format.h;
//                           entries to tiles: tile_origin_index.h)

#ifndef USAGE_TILE_USAGE_RECORDER_IMPL_H_
#define USAGE_TILE_USAGE_RECORDER_IMPL_H_

#include <cstdio>

#include <telvar/host/list.h>
#include <telvar/host/scan.h>
#include <telvar/tile_usage_record.h>
#include <telvar/tile_usage_recorder.h>

namespace telvar {

class TileUsageRecorderImpl : public TileUsageRecorder {
 public:
  // No tile list, not dirty.
  TileUsageRecorderImpl();
  // Forgets the tile list; deletes nothing and saves nothing.
  ~TileUsageRecorderImpl() override;
  TileUsageRecorderImpl(const TileUsageRecorderImpl&) = delete;
  TileUsageRecorderImpl& operator=(const TileUsageRecorderImpl&) = delete;

  // ---- TileUsageRecorder ----
  int associateWithTileList(ostrel::List<TileWithUsage*>& tiles) override;
  int loadFromFile(const char* path) override;
  int saveToFileIfDirty(const char* path) override;
  int visit(LocationEstimation& fix) override;
  int hit(LocationEstimation& fix,
          ostrel::List<LookupRecord>& lookups) override;

  // Adds `rec` to the history of `tile`: records later than rec are
  // dropped, then rec merges into the head record when both share a time
  // bucket, else a copy of rec becomes the new head.
  int updateUsageRec(TileWithUsage* tile, const TileUsageRecord& rec);

  // SHA-1 of `stream` from its position to its end into the 20 bytes at
  // `output`; leaves the stream at its end.
  int calculateDigestEvp(unsigned char* output, std::FILE* stream);

  // The tile of the list that `desc` names (origin and extent within
  // 0.0001 degrees), or null when none does or that tile already has a
  // history.
  TileWithUsage* findTileWithDesc(const TileDescriptor& desc);

  // Members, in this order.
  ostrel::List<TileWithUsage*>* tileList;  // borrowed from the host
  bool dirty;  // memory may differ from the usage history file
};

}  // namespace telvar

#endif  // USAGE_TILE_USAGE_RECORDER_IMPL_H_
