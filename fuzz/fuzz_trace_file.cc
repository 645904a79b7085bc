// Any bytes left in the partial-tile trace file, then any series of trace
// operations: each operation gives what a plain model of the file says it
// must, and leaves the file holding exactly what the model holds.
//
// Input: one byte of operation count, eight bytes of the current second
// (little-endian, signed), then per operation one code byte and a 24-byte
// record image (the record to append, whose image the file must then hold,
// or giving the position of a query or a delete), and last the initial file
// contents. Records are read from images by the model's own decoder, in the
// file's byte order, so that the checks hold on any host. The code's low three
// bits pick the operation (print, point query, delete, purge, append, or
// removing the file, so that the missing file is reached too); with bit 3 set,
// a query's position is instead taken near one of the file's records, so that
// the fuzzer reaches hits without guessing floating-point bit patterns.

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <telvar/host/log.h>
#include <telvar/partial_tile.h>

#include "fuzz/fuzz_check.h"
#include "util/clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRecordSize = 24;
constexpr size_t kPreambleSize = 9;
constexpr size_t kOperationSize = 1 + kRecordSize;
constexpr int kMaxOperations = 8;

enum Operation {
  kPrint,
  kContains,
  kDelete,
  kPurge,
  kAppend,
  kRemoveFile,
  kOperations
};

int OperationCode(const uint8_t* op) { return (op[0] & 7) % kOperations; }

// ---- the scratch trace file ----

struct Scratch {
  std::string dir;
  std::string path;
};

void RemoveScratch();

// A private directory holding only the trace file, in memory when
// /dev/shm exists so that the rewrites' syncs cost nothing.
const Scratch& TheScratch() {
  static Scratch* scratch = [] {
    auto* s = new Scratch;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    if (base == nullptr) base = std::getenv("TMPDIR");
    if (base == nullptr) base = "/tmp";
    std::string pattern = std::string(base) + "/fuzz_trace_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "scratch directory");
    s->dir = name.data();
    s->path = s->dir + "/trace.dat";
    std::atexit(&RemoveScratch);
    return s;
  }();
  return *scratch;
}

void RemoveScratch() {
  unlink(TheScratch().path.c_str());
  rmdir(TheScratch().dir.c_str());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr, "scratch file opens");
  // An empty vector's data() may be null, which fwrite must not get.
  FUZZ_CHECK(bytes.empty() ||
                 std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(),
             "scratch file written");
  FUZZ_CHECK(std::fclose(f) == 0, "scratch file closed");
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  FUZZ_CHECK(f != nullptr, "the trace file opens");
  unsigned char chunk[512];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  std::fclose(f);
  return bytes;
}

// Names in the scratch directory other than the trace file: leftovers of a
// rewrite.
int StrayEntries(const Scratch& scratch) {
  DIR* dir = opendir(scratch.dir.c_str());
  FUZZ_CHECK(dir != nullptr, "scratch directory opens");
  int stray = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "trace.dat") ++stray;
  }
  closedir(dir);
  return stray;
}

// ---- the clock and the log ----

int64_t g_now = 0;
int64_t FuzzClock() { return g_now; }

struct LogTally {
  int printed = 0;  // "LL ..." lines
  int examined = -1, deleted = -1, remaining = -1;
};
LogTally g_tally;

void TallyLogLine(ostrel::LogLevel, const char*, const char* text, void*) {
  if (std::strncmp(text, "LL ", 3) == 0) ++g_tally.printed;
  std::sscanf(text, "Orig %d Deleted %d Remaining %d", &g_tally.examined,
              &g_tally.deleted, &g_tally.remaining);
}

// ---- the model: records decoded here, independently of the library ----

uint32_t Little32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Record {
  float lat, lon;
  uint64_t file_msec;
  int32_t age_hour;
};

Record DecodeImage(const uint8_t* image) {
  Record r;
  uint32_t lat = Little32(image), lon = Little32(image + 4);
  std::memcpy(&r.lat, &lat, 4);
  std::memcpy(&r.lon, &lon, 4);
  r.file_msec = Little32(image + 8) | uint64_t{Little32(image + 12)} << 32;
  uint32_t age = Little32(image + 16);
  std::memcpy(&r.age_hour, &age, 4);
  return r;
}

// The library's record for a file image, field by field in the file's
// byte order whatever the host's. The floats are set from their bits, not
// assigned: on 32-bit x86 an assignment may pass through the x87
// registers, which would quiet a signaling NaN.
t_partial_tile_info_struct StructOf(const uint8_t* image) {
  t_partial_tile_info_struct record;
  const uint32_t lat = Little32(image), lon = Little32(image + 4);
  std::memcpy(&record.lat_deg, &lat, 4);
  std::memcpy(&record.lon_deg, &lon, 4);
  record.file_msec = Little32(image + 8) | uint64_t{Little32(image + 12)} << 32;
  const uint32_t age = Little32(image + 16);
  std::memcpy(&record.age_hour, &age, 4);
  record.reserved = Little32(image + 20);
  return record;
}

bool Expired(const Record& r) {
  if (r.age_hour == 0) return true;
  int64_t expiry =
      static_cast<int64_t>(r.file_msec / 1000) + int64_t{r.age_hour} * 3600;
  return g_now > expiry;
}

bool InSquare(float lat, float lon, const Record& r) {
  return r.lat <= lat && double{r.lat} + 0.01 >= double{lat} && r.lon <= lon &&
         double{r.lon} + 0.01 >= double{lon};
}

bool SameTile(float lat, float lon, const Record& r) {
  return std::fabs(r.lat - lat) < 0.0001f && std::fabs(r.lon - lon) < 0.0001f;
}

// The whole records of a file image, each as its 24 bytes.
std::vector<Bytes> Images(const Bytes& file) {
  std::vector<Bytes> images;
  for (size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
    images.emplace_back(file.begin() + at, file.begin() + at + kRecordSize);
  }
  return images;
}

// ---- the operations, each checked against the model ----

void CheckRecordQueries(const Bytes& file) {
  for (const Bytes& image : Images(file)) {
    t_partial_tile_info_struct record = StructOf(image.data());
    const Record r = DecodeImage(image.data());
    FUZZ_CHECK(PartialTileEntryExpired(&record) == (Expired(r) ? 1 : 0),
               "PartialTileEntryExpired agrees with the model");
    FUZZ_CHECK(POINT_IS_IN_TILE(r.lat, r.lon, r.lat, r.lon) ==
                   (InSquare(r.lat, r.lon, r) ? 1 : 0),
               "POINT_IS_IN_TILE agrees with the model at the origin");
  }
}

// The position of a query: from the operation's record, or near record
// image[8] of the file, offset by image[9] and image[10] (up to 0.012
// degree, so that both sides of the square's far edge are reached).
void QueryPosition(const uint8_t* op, const Bytes& file, float* lat,
                   float* lon) {
  const uint8_t* image = op + 1;
  const Record own = DecodeImage(image);
  *lat = own.lat;
  *lon = own.lon;
  std::vector<Bytes> images = Images(file);
  if ((op[0] & 8) == 0 || images.empty()) return;
  const Record near = DecodeImage(images[image[8] % images.size()].data());
  *lat = static_cast<float>(near.lat + image[9] * (0.012 / 255));
  *lon = static_cast<float>(near.lon + image[10] * (0.012 / 255));
}

// A rewrite keeps exactly the records that `keep` accepts, in order, drops
// any fragment, and reports its counts.
template <typename Keep>
Bytes ExpectRewrite(const Bytes& file, Keep keep, int* deleted) {
  Bytes survivors;
  *deleted = 0;
  for (const Bytes& image : Images(file)) {
    if (keep(DecodeImage(image.data()))) {
      survivors.insert(survivors.end(), image.begin(), image.end());
    } else {
      ++*deleted;
    }
  }
  return survivors;
}

void CheckRewriteCounts(const Bytes& before, int deleted) {
  const int records = static_cast<int>(before.size() / kRecordSize);
  FUZZ_CHECK(g_tally.examined == records, "rewrite examined every record");
  FUZZ_CHECK(g_tally.deleted == deleted, "rewrite deleted count");
  FUZZ_CHECK(g_tally.remaining == records - deleted, "rewrite remaining count");
}

// Runs one operation other than kRemoveFile on the trace file, which the
// model says holds `file` (empty when missing); returns what it must hold
// afterwards.
Bytes RunOperation(const uint8_t* op, const Bytes& file) {
  const int code = OperationCode(op);
  float lat = 0, lon = 0;
  QueryPosition(op, file, &lat, &lon);
  g_tally = LogTally();
  if (code == kPrint) {
    PartialTilePrintAll();
    FUZZ_CHECK(g_tally.printed == static_cast<int>(file.size() / kRecordSize),
               "one print line per whole record");
    return file;
  }
  if (code == kContains) {
    bool expected = false;
    for (const Bytes& image : Images(file)) {
      const Record r = DecodeImage(image.data());
      expected = expected || (!Expired(r) && InSquare(lat, lon, r));
    }
    FUZZ_CHECK(PartialTileContainsPoint(lat, lon) == (expected ? 1 : 0),
               "point query agrees with the model");
    return file;
  }
  if (code == kDelete || code == kPurge) {
    int deleted = 0;
    Bytes expected;
    if (code == kDelete) {
      expected = ExpectRewrite(
          file,
          [lat, lon](const Record& r) {
            return !SameTile(lat, lon, r) && !Expired(r);
          },
          &deleted);
      FUZZ_CHECK(PartialTileEntryDelete(lat, lon) == 0, "delete returns 0");
    } else {
      expected = ExpectRewrite(
          file, [](const Record& r) { return !Expired(r); }, &deleted);
      FUZZ_CHECK(removeExpiredTileTrace() == 0, "purge returns 0");
    }
    CheckRewriteCounts(file, deleted);
    return expected;
  }
  // Append: the torn tail goes, the record lands on a boundary with its
  // reserved bytes zero.
  t_partial_tile_info_struct record = StructOf(op + 1);
  PartialTileFileAppend(&record);
  Bytes expected(file.begin(),
                 file.begin() + file.size() / kRecordSize * kRecordSize);
  expected.insert(expected.end(), op + 1, op + 1 + 20);
  expected.insert(expected.end(), 4, 0);
  FUZZ_CHECK(g_tally.printed == static_cast<int>(expected.size() / kRecordSize),
             "an append prints every record");
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPreambleSize) return 0;
  ostrel::SetLogSink(&TallyLogLine, nullptr);
  const Scratch& scratch = TheScratch();
  PartialTileSetFilePath(scratch.path.c_str());
  telvar::SetClockForTesting(&FuzzClock);

  const int operations = data[0] % (kMaxOperations + 1);
  uint64_t now = 0;
  for (int i = 7; i >= 0; --i) now = now << 8 | data[1 + i];
  std::memcpy(&g_now, &now, sizeof(g_now));
  data += kPreambleSize;
  size -= kPreambleSize;

  std::vector<const uint8_t*> ops;
  while (static_cast<int>(ops.size()) < operations && size >= kOperationSize) {
    ops.push_back(data);
    data += kOperationSize;
    size -= kOperationSize;
  }
  Bytes file(data, data + size);
  WriteFile(scratch.path, file);

  CheckRecordQueries(file);
  bool exists = true;
  for (const uint8_t* op : ops) {
    const int code = OperationCode(op);
    if (code == kRemoveFile) {
      FUZZ_CHECK(unlink(scratch.path.c_str()) == 0 || !exists,
                 "the trace file can be removed");
      exists = false;
      file.clear();
    } else {
      // A missing file reads as empty; only an append creates it.
      file = RunOperation(op, file);
      exists = exists || code == kAppend;
    }
    FUZZ_CHECK(Exists(scratch.path) == exists,
               "the trace file exists exactly when the model says so");
    FUZZ_CHECK(StrayEntries(scratch) == 0, "no file left beside the trace");
    if (!exists) continue;
    const Bytes actual = ReadFile(scratch.path);
    if (code != kPrint && code != kContains) {
      FUZZ_CHECK(actual.size() % kRecordSize == 0,
                 "a rewrite or an append leaves whole records");
    }
    if (code == kPurge) {
      for (const Bytes& image : Images(actual)) {
        FUZZ_CHECK(!Expired(DecodeImage(image.data())),
                   "no expired record survives a purge");
      }
    }
    FUZZ_CHECK(actual == file, "the trace file holds what the model holds");
  }
  return 0;
}
