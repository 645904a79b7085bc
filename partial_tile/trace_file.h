// Where the trace file lives, and the two file operations the trace needs
// beyond plain stdio: cutting a torn tail before an append, and replacing
// the whole file atomically.

#ifndef PARTIAL_TILE_TRACE_FILE_H_
#define PARTIAL_TILE_TRACE_FILE_H_

#include <cstdio>
#include <cstdlib>
#include <memory>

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

// A new version of the trace file, written beside it ("<path>.tmp") and
// put in its place only by Commit. Until then the trace file is untouched;
// a replacement that is not committed removes its file.
class TraceFileReplacement {
 public:
  TraceFileReplacement() = default;
  ~TraceFileReplacement();
  TraceFileReplacement(const TraceFileReplacement&) = delete;
  TraceFileReplacement& operator=(const TraceFileReplacement&) = delete;

  // Creates the new file for `trace_path`, with the permission bits of
  // `current` (the open trace file). Returns false when it cannot be
  // created. `trace_path` must outlive the replacement.
  bool Create(const char* trace_path, std::FILE* current);

  // Appends n bytes; a failure is remembered and fails Commit.
  void Append(const unsigned char* data, size_t n);

  // Flushes and syncs the new file, renames it over the trace file and
  // syncs the directory. Returns false, removing the new file and leaving
  // the trace file as it was, when any step up to the rename fails. A
  // failed directory sync after the rename is not reported: the new file
  // is already in place.
  bool Commit();

 private:
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };
  using CString = std::unique_ptr<char, FreeDeleter>;

  void Discard();

  const char* trace_path_ = nullptr;
  CString new_path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace partial_tile
}  // namespace telvar

#endif  // PARTIAL_TILE_TRACE_FILE_H_
