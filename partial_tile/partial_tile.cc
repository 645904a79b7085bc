// The trace functions. Each opens the trace file, uses it and closes it
// within the call; nothing is kept between calls.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include <telvar/host/log.h>
#include <telvar/partial_tile.h>

#include "partial_tile/trace_file.h"
#include "partial_tile/trace_record.h"
#include "util/clock.h"
#include "util/file_replacement.h"

using telvar::partial_tile::DecodeTraceRecord;
using telvar::partial_tile::EncodeTraceRecord;
using telvar::partial_tile::kTraceRecordEncodedLength;
using telvar::partial_tile::TraceFilePath;

namespace {

constexpr char kTag[] = "PartialTile";

// Side of a trace square, degrees.
constexpr double kTraceSquareSide = 0.01;
// Largest coordinate difference at which a record names a given tile.
constexpr float kSameTileTolerance = 0.0001f;

// A failed close goes unreported: a reader has what it read, and an
// append reports none of its failures.
struct FileCloser {
  void operator()(std::FILE* f) const { (void)std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// The trace file as a stdio stream of `mode`, opened with `flags`. Only a
// regular file is used: O_NONBLOCK keeps a FIFO or device planted at the
// trace path from holding the open, and the stream is refused after it.
UniqueFile OpenRegularTraceFile(int flags, const char* mode) {
  const int fd = open(TraceFilePath(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return UniqueFile();
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return UniqueFile();
  }
  std::FILE* file = fdopen(fd, mode);
  if (file == nullptr) close(fd);
  return UniqueFile(file);
}

// For the readers and the first half of a rewrite, as "rb".
UniqueFile OpenTraceFileForReading() {
  return OpenRegularTraceFile(O_RDONLY, "rb");
}

// For an append, as "a+b" (created when missing), but never through a
// symlink at the trace path (the open fails with ELOOP): an append cuts a
// torn tail off before it writes, and must cut and extend nothing but the
// trace itself.
UniqueFile OpenTraceFileForAppend() {
  return OpenRegularTraceFile(O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, "a+b");
}

// Reads the next whole record; false at the end or at a trailing fragment.
bool ReadRecord(std::FILE* file, t_partial_tile_info_struct* record) {
  unsigned char image[kTraceRecordEncodedLength];
  if (std::fread(image, kTraceRecordEncodedLength, 1, file) != 1) return false;
  *record = DecodeTraceRecord(image);
  return true;
}

// The whole trace file in one buffer. False (and nothing kept) when the
// file cannot be opened, sized, allocated for or read in full.
bool ReadWholeTraceFile(UniqueFile* file,
                        std::unique_ptr<unsigned char[]>* buffer,
                        size_t* size) {
  *file = OpenTraceFileForReading();
  if (*file == nullptr) return false;
  // fseeko and ftello: a file offset has 64 bits on every target, a long
  // not. A size that no buffer can hold counts as a failed allocation.
  if (fseeko(file->get(), 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file->get());
  if (end < 0 || static_cast<uint64_t>(end) > SIZE_MAX) return false;
  *size = static_cast<size_t>(end);
  buffer->reset(new (std::nothrow) unsigned char[*size]);
  if (*buffer == nullptr) return false;
  if (std::fseek(file->get(), 0, SEEK_SET) != 0) return false;
  return std::fread(buffer->get(), 1, *size, file->get()) == *size;
}

// What the per-record rule of a rewrite decided.
enum class Verdict { kKeep, kDelete };

struct RewriteCounts {
  int examined = 0;
  int deleted = 0;
  int remaining = 0;
};

// Rewrites the trace file, keeping the records for which `rule` (called in
// file order; it logs its own lines) says kKeep, in their order. A
// trailing fragment is dropped. The survivors go to a new file that
// replaces the trace file only once it is fully written and synced, so an
// interrupted or failed rewrite leaves the old file as it was. Returns the
// counts, all 0 when the file was not replaced.
template <typename Rule>
RewriteCounts RewriteTraceFile(Rule rule) {
  RewriteCounts counts;
  UniqueFile current;
  std::unique_ptr<unsigned char[]> buffer;
  size_t size = 0;
  if (!ReadWholeTraceFile(&current, &buffer, &size)) return counts;

  telvar::FileReplacement replacement;
  std::FILE* survivors = replacement.Create(TraceFilePath(), "wb");
  if (survivors == nullptr) return counts;
  current.reset();

  size_t record_count = size / kTraceRecordEncodedLength;
  for (size_t i = 0; i < record_count; ++i) {
    const unsigned char* image = buffer.get() + i * kTraceRecordEncodedLength;
    t_partial_tile_info_struct record = DecodeTraceRecord(image);
    ++counts.examined;
    if (rule(&record) == Verdict::kDelete) {
      ++counts.deleted;
    } else {
      // A failed write sets the stream's error flag, which fails Commit.
      (void)std::fwrite(image, kTraceRecordEncodedLength, 1, survivors);
      ++counts.remaining;
    }
  }
  if (!replacement.Commit()) return RewriteCounts();
  return counts;
}

void LogRewriteCounts(const RewriteCounts& counts) {
  ostrel::log_info(kTag, "Orig %d Deleted %d Remaining %d\n", counts.examined,
                   counts.deleted, counts.remaining);
}

}  // namespace

void PartialTileSetFilePath(const char* path) {
  telvar::partial_tile::SetTraceFilePath(path);
}

void PartialTileFileAppend(t_partial_tile_info_struct* record) {
  ostrel::log_verbose(kTag, "Entering %s", "PartialTileFileAppend");
  if (record == nullptr) {
    ostrel::log_info(kTag, "Attempt to add NULL");
    return;
  }
  UniqueFile file = OpenTraceFileForAppend();
  // A torn earlier append is cut off first, so that this record starts on
  // a record boundary; if it cannot be cut, writing would misalign every
  // later record, so nothing is written. Failures are not reported.
  if (file != nullptr && std::fseek(file.get(), 0, SEEK_END) == 0 &&
      telvar::partial_tile::TruncateToRecordBoundary(file.get())) {
    unsigned char image[kTraceRecordEncodedLength];
    EncodeTraceRecord(*record, image);
    (void)std::fwrite(image, kTraceRecordEncodedLength, 1, file.get());
  }
  file.reset();
  PartialTilePrintAll();
  ostrel::log_verbose(kTag, "Exiting %s", "PartialTileFileAppend");
}

void PartialTilePrintAll() {
  ostrel::log_verbose(kTag, "Entering %s", "PartialTilePrintAll");
  UniqueFile file = OpenTraceFileForReading();
  if (file != nullptr) {
    t_partial_tile_info_struct record;
    while (ReadRecord(file.get(), &record)) {
      ostrel::log_info(
          kTag, "LL %f , %f %llu %d\n", static_cast<double>(record.lat_deg),
          static_cast<double>(record.lon_deg),
          static_cast<unsigned long long>(record.file_msec), record.age_hour);
    }
  }
  ostrel::log_verbose(kTag, "Exiting %s", "PartialTilePrintAll");
}

int PartialTileEntryExpired(t_partial_tile_info_struct* record) {
  ostrel::log_verbose(kTag, "Entering %s", "PartialTileEntryExpired");
  if (record->age_hour == 0) return 1;
  int64_t now = telvar::CurrentTimeSeconds();
  int64_t expiry = telvar::partial_tile::TraceRecordExpirySecond(*record);
  // The second in 64 bits, as %lu gives it where a long has 64: one text
  // on every target.
  ostrel::log_info(kTag, "Now %llu FileMsec %llu AgeHour %d\n",
                   static_cast<unsigned long long>(now),
                   static_cast<unsigned long long>(record->file_msec),
                   record->age_hour);
  ostrel::log_verbose(kTag, "Exiting %s", "PartialTileEntryExpired");
  return now > expiry ? 1 : 0;
}

int POINT_IS_IN_TILE(float lat, float lon, float tile_lat, float tile_lon) {
  // The upper bounds are formed in double precision.
  return tile_lat <= lat &&
                 static_cast<double>(tile_lat) + kTraceSquareSide >=
                     static_cast<double>(lat) &&
                 tile_lon <= lon &&
                 static_cast<double>(tile_lon) + kTraceSquareSide >=
                     static_cast<double>(lon)
             ? 1
             : 0;
}

int PartialTileContainsPoint(float lat, float lon) {
  ostrel::log_verbose(kTag, "Entering %s", "PartialTileContainsPoint");
  ostrel::log_info(kTag, "Finding %f %f \n", static_cast<double>(lat),
                   static_cast<double>(lon));
  int found = 0;
  UniqueFile file = OpenTraceFileForReading();
  if (file != nullptr) {
    t_partial_tile_info_struct record;
    while (found == 0 && ReadRecord(file.get(), &record)) {
      if (PartialTileEntryExpired(&record) != 0) continue;
      if (POINT_IS_IN_TILE(lat, lon, record.lat_deg, record.lon_deg) != 0) {
        ostrel::log_info(kTag, "Found %f %f in Tile %f %f\n",
                         static_cast<double>(lat), static_cast<double>(lon),
                         static_cast<double>(record.lat_deg),
                         static_cast<double>(record.lon_deg));
        found = 1;
      }
    }
  }
  file.reset();
  ostrel::log_verbose(kTag, "Exiting %s", "PartialTileContainsPoint");
  return found;
}

int removeExpiredTileTrace() {
  ostrel::log_verbose(kTag, "Entering %s", "removeExpiredTileTrace");
  RewriteCounts counts =
      RewriteTraceFile([](t_partial_tile_info_struct* record) {
        if (PartialTileEntryExpired(record) == 0) return Verdict::kKeep;
        ostrel::log_info(kTag, "Removed Aged Entry %f %f\n",
                         static_cast<double>(record->lat_deg),
                         static_cast<double>(record->lon_deg));
        return Verdict::kDelete;
      });
  LogRewriteCounts(counts);
  PartialTilePrintAll();
  ostrel::log_verbose(kTag, "Exiting %s", "removeExpiredTileTrace");
  return 0;
}

int PartialTileEntryDelete(float lat, float lon) {
  ostrel::log_verbose(kTag, "Entering %s", "PartialTileEntryDelete");
  RewriteCounts counts =
      RewriteTraceFile([lat, lon](t_partial_tile_info_struct* record) {
        // Single precision throughout: the differences and the tolerance.
        if (std::fabs(record->lat_deg - lat) < kSameTileTolerance &&
            std::fabs(record->lon_deg - lon) < kSameTileTolerance) {
          ostrel::log_info(kTag, "Deleting %f %f\n", static_cast<double>(lat),
                           static_cast<double>(lon));
          return Verdict::kDelete;
        }
        if (PartialTileEntryExpired(record) != 0) {
          ostrel::log_info(kTag,
                           "Deleting expired tile trace: position %f %f\n",
                           static_cast<double>(lat), static_cast<double>(lon));
          return Verdict::kDelete;
        }
        return Verdict::kKeep;
      });
  LogRewriteCounts(counts);
  ostrel::log_verbose(kTag, "Exiting %s", "PartialTileEntryDelete");
  return 0;
}
