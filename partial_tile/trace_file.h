// Where the trace file lives, and cutting a torn tail before an append.

#ifndef PARTIAL_TILE_TRACE_FILE_H_
#define PARTIAL_TILE_TRACE_FILE_H_

#include <cstdio>

namespace telvar {
namespace partial_tile {

// The trace file's path on the device.
constexpr const char kDefaultTraceFilePath[] =
    "/data/misc/location/telvar/partial_tile.dat";

// The path every trace function uses: the default unless
// SetTraceFilePath installed another.
const char* TraceFilePath();

// Makes TraceFilePath return a copy of `path`; null restores the default.
// If the copy cannot be allocated the current path stays in use.
void SetTraceFilePath(const char* path);

// Cuts the file behind `file` back to its last record boundary when its
// length is not a whole number of records, so that an append lands on a
// boundary. Returns false when the length cannot be read or cut.
bool TruncateToRecordBoundary(std::FILE* file);

}  // namespace partial_tile
}  // namespace telvar

#endif  // PARTIAL_TILE_TRACE_FILE_H_
