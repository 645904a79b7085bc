// Any file handed to the tile file object loads or fails with a result code;
// a tile that loads answers lookups and dumps as CSV.

#include <cstddef>
#include <cstdint>

#include <telvar/host/log.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file_imp.h>

#include "fuzz/fuzz_input_file.h"

namespace {
void DropLogLine(ostrel::LogLevel, const char*, const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::SetLogSink(&DropLogLine, nullptr);
  FuzzInputFile input(data, size);
  if (!input.ok()) return 0;

  telvar::TileFileImp tile;
  tile.setFileNameDup(input.path());
  if (tile.loadHeaderAndIndex(false) != 0) return 0;
  tile.loadHeaderAndIndex(true);

  unsigned count = tile.macIndex.size();
  for (unsigned i = 0; i < count && i < 64; ++i) {
    bool found = false;
    telvar::Point2DER position;
    unsigned entry = 0;
    tile.lookup(found, tile.macIndex[i]);
    tile.lookup(found, tile.macIndex[i], position, &entry, 0);
    tile.lookup(found, tile.macIndex[i], position, nullptr, i);
  }
  if (count <= 4096) tile.writeCsv("/dev/null");
  long value = 0;
  tile.getFileSize(value);
  tile.getFileTime(value);
  return 0;
}
