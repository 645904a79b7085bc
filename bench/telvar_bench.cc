// telvar_bench: every hot path of the library beside its baseline over the
// same bytes, in one process. The library is reached through
// libtelvar_tile.so, as a host reaches it. Each library figure is named
// <Group>/Library..., each baseline <Group>/Baseline... with the same
// arguments, so that bench/report can pair them and give their ratio.
//
//   Presence      lookup(found, mac)        vs a plain binary search with an
//                                           inlined comparator
//   Position      lookup(found, mac, pos)   vs search + one pread (+ one
//                                           write of a line as long as the
//                                           library's info line when lines
//                                           are shown); vs SQLite keyed by
//                                           MAC, on a file and in memory
//   Load          loadHeaderAndIndex        vs read the file + one SHA-1 of
//                                           the body + convert the MACs
//   PreProcess    preProcess                vs one bulk decrypt + uncompress
//   HistorySave   saveToFileIfDirty         vs write the same bytes + SHA-1
//   HistoryLoad   loadFromFile              vs read the file + SHA-1
//
// Shown log lines go to standard error, which the benchmark points at
// /dev/null for the length of the run: the cost is the formatting and the
// system call, as on a device whose log daemon takes the line.

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <telvar/host/controller.h>
#include <telvar/host/list.h>
#include <telvar/host/log.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/host/scan.h>
#include <telvar/tile_file.h>
#include <telvar/tile_file_imp.h>
#include <telvar/tile_usage_record.h>
#include <telvar/tile_usage_recorder.h>

#include "bench/scratch_tile.h"
#include "benchmark/benchmark.h"
#include "tools/writer/download_writer.h"

namespace {

using telvar_bench::LookupQueries;
using telvar_bench::ScratchTile;

constexpr size_t kQueryCount = 4096;  // a power of two
constexpr size_t kQueryMask = kQueryCount - 1;

// ---- shared fixtures ------------------------------------------------------

// Points standard error at /dev/null while alive; lines are then shown (the
// default sink formats and writes them) at no cost for a terminal.
class ScopedQuietStandardError {
 public:
  ScopedQuietStandardError() : saved_(dup(STDERR_FILENO)) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~ScopedQuietStandardError() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }

 private:
  int saved_;
};

// Info lines shown through the default sink, or hidden below its level.
class ScopedLogLevel {
 public:
  explicit ScopedLogLevel(bool info_shown) {
    ostrel::SetLogSink(nullptr, nullptr);
    ostrel::SetLogLevel(info_shown ? ostrel::kLogInfo : ostrel::kLogError);
  }
  ~ScopedLogLevel() { ostrel::SetLogLevel(ostrel::kLogInfo); }
};

const ScratchTile* TileOrSkip(benchmark::State& state, size_t aps) {
  std::string error;
  const ScratchTile* tile = ScratchTile::Shared(aps, &error);
  if (tile == nullptr) state.SkipWithError(error.c_str());
  return tile;
}

telvar::TileFile* LoadedTile(const ScratchTile& file, size_t aps) {
  static std::map<size_t, std::unique_ptr<telvar::TileFile>> tiles;
  std::unique_ptr<telvar::TileFile>& tile = tiles[aps];
  if (tile == nullptr) {
    tile.reset(telvar::TileFile::createInstance());
    if (tile->setFileNameDup(file.path().c_str()) != 0 ||
        tile->loadHeaderAndIndex(true) != 0) {
      tile.reset();
    }
  }
  return tile.get();
}

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  off_t size = lseek(fd, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(done);
  return bytes;
}

bool Sha1(const unsigned char* data, size_t size, unsigned char* digest) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context != nullptr &&
            EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
            EVP_DigestUpdate(context, data, size) == 1 &&
            EVP_DigestFinal_ex(context, digest, nullptr) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

// ---- Presence -------------------------------------------------------------

// The baseline's comparator: the same byte order, inline.
int CompareBaseline(const unsigned char* a, const unsigned char* b) {
  for (int i = 5; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

struct RawMac {
  unsigned char bytes[6];
};

bool BaselineSearch(const std::vector<RawMac>& sorted, const RawMac& mac,
                    unsigned* match) {
  unsigned low = 0;
  unsigned high = static_cast<unsigned>(sorted.size());
  while (low < high) {
    unsigned middle = low + (high - low) / 2;
    int order = CompareBaseline(mac.bytes, sorted[middle].bytes);
    if (order == 0) {
      *match = middle;
      return true;
    }
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return false;
}

RawMac ToRaw(const telvar::MacAddress& mac) {
  RawMac raw;
  for (int i = 0; i < 6; ++i) raw.bytes[i] = mac[i];
  return raw;
}

std::vector<RawMac> SortedMacs(const ScratchTile& file) {
  std::vector<RawMac> sorted;
  for (const auto& ap : file.layout().aps) {
    RawMac raw;
    std::memcpy(raw.bytes, ap.mac.data(), 6);
    sorted.push_back(raw);
  }
  return sorted;
}

void BM_Presence_Library(benchmark::State& state) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  telvar::TileFile* tile = LoadedTile(*file, state.range(0));
  bool hits = state.range(1) != 0;
  LookupQueries queries = telvar_bench::MakeQueries(*file, hits, kQueryCount);
  size_t i = 0;
  for (auto _ : state) {
    bool found = false;
    tile->lookup(found, queries.macs[i++ & kQueryMask]);
    if (found != hits) state.SkipWithError("wrong presence answer");
  }
  state.SetComplexityN(state.range(0));
}

void BM_Presence_Baseline(benchmark::State& state) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  std::vector<RawMac> sorted = SortedMacs(*file);
  bool hits = state.range(1) != 0;
  LookupQueries queries = telvar_bench::MakeQueries(*file, hits, kQueryCount);
  std::vector<RawMac> raw;
  for (const auto& mac : queries.macs) raw.push_back(ToRaw(mac));
  size_t i = 0;
  for (auto _ : state) {
    unsigned match = 0;
    bool found = BaselineSearch(sorted, raw[i++ & kQueryMask], &match);
    benchmark::DoNotOptimize(match);
    if (found != hits) state.SkipWithError("wrong baseline answer");
  }
  state.SetComplexityN(state.range(0));
}

// ---- Position ---------------------------------------------------------------

// A line as long as the library's info line for a found AP.
std::string InfoLineOfTheSameLength(const telvar::MacAddress& mac) {
  char text[256];
  int length = std::snprintf(
      text, sizeof(text),
      "I/TileFile: lookup: found %02X:%02X:%02X:%02X:%02X:%02X at "
      "(%.7f, %.7f) err %.1f hepe %.1f rel %u entry %u\n",
      mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], 45.1234567, 7.1234567,
      12.0, 14.0, 7u, 123456u);
  return std::string(text, length > 0 ? length : 0);
}

void BM_Position_Library(benchmark::State& state) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  telvar::TileFile* tile = LoadedTile(*file, state.range(0));
  LookupQueries queries = telvar_bench::MakeQueries(*file, true, kQueryCount);
  ScopedQuietStandardError quiet;
  ScopedLogLevel level(state.range(1) != 0);
  size_t i = 0;
  for (auto _ : state) {
    bool found = false;
    telvar::Point2DER position;
    tile->lookup(found, queries.macs[i++ & kQueryMask], position, nullptr, 0);
    benchmark::DoNotOptimize(position);
    if (!found) state.SkipWithError("AP not found");
  }
  state.SetComplexityN(state.range(0));
}

void BM_Position_Baseline(benchmark::State& state) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  std::vector<RawMac> sorted = SortedMacs(*file);
  LookupQueries queries = telvar_bench::MakeQueries(*file, true, kQueryCount);
  std::vector<RawMac> raw;
  for (const auto& mac : queries.macs) raw.push_back(ToRaw(mac));
  std::string line = InfoLineOfTheSameLength(queries.macs[0]);
  bool shown = state.range(1) != 0;
  ScopedQuietStandardError quiet;
  int fd = open(file->path().c_str(), O_RDONLY);
  const auto& layout = file->layout();
  size_t i = 0;
  for (auto _ : state) {
    unsigned match = 0;
    if (!BaselineSearch(sorted, raw[i++ & kQueryMask], &match)) {
      state.SkipWithError("AP not found");
    }
    unsigned char record[16];
    off_t offset = layout.apSectionOffset + match * layout.recordSize;
    if (pread(fd, record, layout.recordSize, offset) !=
        static_cast<ssize_t>(layout.recordSize)) {
      state.SkipWithError("short record");
    }
    benchmark::DoNotOptimize(record);
    if (shown && write(STDERR_FILENO, line.data(), line.size()) < 0) {
      state.SkipWithError("write failed");
    }
  }
  close(fd);
  state.SetComplexityN(state.range(0));
}

// An SQLite table (mac INTEGER PRIMARY KEY, north, east, err, hepe)
// holding the tile's APs; on a file with default settings, or in memory.
class SqliteTable {
 public:
  SqliteTable(const ScratchTile& file, bool in_memory) {
    path_ = in_memory ? ":memory:" : file.path() + ".sqlite";
    if (!in_memory) std::remove(path_.c_str());
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) return;
    sqlite3_exec(db_,
                 "CREATE TABLE ap (mac INTEGER PRIMARY KEY, north INTEGER, "
                 "east INTEGER, err INTEGER, hepe INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO ap VALUES (?, ?, ?, ?, ?);", -1,
                       &insert, nullptr);
    for (const auto& ap : file.layout().aps) {
      sqlite3_bind_int64(insert, 1, Key(ap.mac.data()));
      sqlite3_bind_int64(insert, 2, ap.northCode);
      sqlite3_bind_int64(insert, 3, ap.eastCode);
      sqlite3_bind_int64(insert, 4, ap.errorCode);
      sqlite3_bind_int64(insert, 5, ap.hepeRelCode.value_or(0));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_,
                       "SELECT north, east, err, hepe FROM ap WHERE mac=?;", -1,
                       &select_, nullptr);
  }
  ~SqliteTable() {
    sqlite3_finalize(select_);
    sqlite3_close(db_);
    if (path_ != ":memory:") std::remove(path_.c_str());
  }
  bool ready() const { return select_ != nullptr; }

  bool Find(const telvar::MacAddress& mac, int64_t* north) {
    unsigned char bytes[6];
    for (int i = 0; i < 6; ++i) bytes[i] = mac[i];
    sqlite3_bind_int64(select_, 1, Key(bytes));
    bool found = sqlite3_step(select_) == SQLITE_ROW;
    if (found) *north = sqlite3_column_int64(select_, 0);
    sqlite3_reset(select_);
    return found;
  }

 private:
  static int64_t Key(const unsigned char* mac) {
    int64_t key = 0;
    for (int i = 5; i >= 0; --i) key = key << 8 | mac[i];
    return key;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

void SqlitePositions(benchmark::State& state, bool in_memory) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  SqliteTable table(*file, in_memory);
  if (!table.ready()) {
    state.SkipWithError("SQLite table not made");
    return;
  }
  LookupQueries queries = telvar_bench::MakeQueries(*file, true, kQueryCount);
  size_t i = 0;
  for (auto _ : state) {
    int64_t north = 0;
    if (!table.Find(queries.macs[i++ & kQueryMask], &north)) {
      state.SkipWithError("AP not found");
    }
    benchmark::DoNotOptimize(north);
  }
}

void BM_Position_SqliteFile(benchmark::State& state) {
  SqlitePositions(state, false);
}
void BM_Position_SqliteMemory(benchmark::State& state) {
  SqlitePositions(state, true);
}

// ---- Load -----------------------------------------------------------------

void BM_Load_Library(benchmark::State& state) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  bool digest = state.range(1) != 0;
  for (auto _ : state) {
    std::unique_ptr<telvar::TileFile> tile(telvar::TileFile::createInstance());
    if (tile->setFileNameDup(file->path().c_str()) != 0 ||
        tile->loadHeaderAndIndex(digest) != 0) {
      state.SkipWithError("tile does not load");
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * file->layout().fileSize);
}

// The least a load can do: read the file, digest the body, convert the MAC
// section into the in-memory index.
void BM_Load_Baseline(benchmark::State& state) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  bool digest = state.range(1) != 0;
  const auto& layout = file->layout();
  for (auto _ : state) {
    std::vector<unsigned char> bytes = ReadWholeFile(file->path());
    if (bytes.size() != layout.fileSize) state.SkipWithError("short read");
    unsigned char sha[20];
    if (digest) {
      Sha1(bytes.data() + layout.bodyOffset, bytes.size() - layout.bodyOffset,
           sha);
      benchmark::DoNotOptimize(sha);
    }
    size_t count = layout.aps.size();
    std::unique_ptr<telvar::MacAddress[]> index(new telvar::MacAddress[count]);
    for (size_t i = 0; i < count; ++i) {
      index[i].setMacInline(bytes.data() + layout.macSectionOffset + 6 * i);
    }
    benchmark::DoNotOptimize(index.get());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * layout.fileSize);
}

// ---- PreProcess -------------------------------------------------------------

const telvar::writer::AesKey kKey = {1, 2,  3,  4,  5,  6,  7,  8,
                                     9, 10, 11, 12, 13, 14, 15, 16};

struct Download {
  std::vector<unsigned char> stored;
  std::vector<unsigned char> bytes;
  size_t prefix_end = 0;
};

const Download* DownloadOf(benchmark::State& state, size_t aps) {
  static std::map<size_t, std::unique_ptr<Download>> downloads;
  std::unique_ptr<Download>& download = downloads[aps];
  if (download == nullptr) {
    const ScratchTile* file = TileOrSkip(state, aps);
    if (file == nullptr) return nullptr;
    download.reset(new Download);
    download->stored = ReadWholeFile(file->path());
    download->prefix_end = file->layout().copyrightPrefixEnd;
    telvar::writer::DownloadWriter writer(kKey);
    if (!writer.write(download->stored,
                      telvar::writer::DownloadVariant::kCompressed,
                      &download->bytes)) {
      state.SkipWithError("download not made");
      download.reset();
    }
  }
  return download.get();
}

void BM_PreProcess_Library(benchmark::State& state) {
  const Download* download = DownloadOf(state, state.range(0));
  if (download == nullptr) return;
  std::unique_ptr<telvar::TileFile> tile(telvar::TileFile::createInstance());
  for (auto _ : state) {
    void* out = nullptr;
    unsigned out_size = 0;
    int result = tile->preProcess(
        true, kKey.data(), true, true,
        static_cast<unsigned>(download->stored.size()), download->bytes.data(),
        static_cast<unsigned>(download->bytes.size()), &out, &out_size);
    if (result != 0 || out_size != download->stored.size()) {
      state.SkipWithError("preProcess failed");
    }
    tile->freePreProcessBuffer();
  }
  state.SetBytesProcessed(state.iterations() * download->bytes.size());
}

// One EVP decrypt of the whole ciphertext and one uncompress of the body
// into a buffer of the expected size.
void BM_PreProcess_Baseline(benchmark::State& state) {
  const Download* download = DownloadOf(state, state.range(0));
  if (download == nullptr) return;
  const unsigned char* iv = download->bytes.data() + download->prefix_end;
  const unsigned char* cipher = iv + 16;
  size_t cipher_size = download->bytes.size() - download->prefix_end - 16;
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> plain(new unsigned char[cipher_size + 16]);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int n1 = 0;
    int n2 = 0;
    EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, kKey.data(), iv);
    EVP_DecryptUpdate(context, plain.get(), &n1, cipher,
                      static_cast<int>(cipher_size));
    EVP_DecryptFinal_ex(context, plain.get() + n1, &n2);
    EVP_CIPHER_CTX_free(context);
    // After the digest the rest is the compressed body.
    uLongf body_size = download->stored.size();
    std::unique_ptr<unsigned char[]> out(new unsigned char[body_size]);
    if (uncompress(out.get(), &body_size, plain.get() + 20, n1 + n2 - 20) !=
        Z_OK) {
      state.SkipWithError("uncompress failed");
    }
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * download->bytes.size());
}

// ---- History ----------------------------------------------------------------

constexpr int kRecordsPerTile = 30;

// `tiles` tile file objects (header copies set, nothing on disk), each with
// 30 records a bucket apart, newest now; and the recorder over them.
class HistoryFixture {
 public:
  explicit HistoryFixture(int tiles) {
    char pattern[] = "/tmp/telvar_bench_history_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = std::string(pattern) + "/usage";
    for (int t = 0; t < tiles; ++t) {
      auto* tile = new telvar::TileWithUsage();
      tile->tileFile = telvar::TileFile::createInstance();
      tile->tileFile->latitude_deg = 40.0 + 0.04 * (t / 100);
      tile->tileFile->longitude_deg = 5.0 + 0.04 * (t % 100);
      tile->tileFile->step_in_latitude_deg = 0.04;
      tile->tileFile->step_in_longitude_deg = 0.04;
      tiles_.insertFront(tile);
    }
    recorder_.reset(telvar::TileUsageRecorder::createInstance());
    recorder_->associateWithTileList(tiles_);
    FillHistories();
  }
  ~HistoryFixture() {
    for (auto* node = tiles_.head(); node != nullptr; node = node->next) {
      delete node->value;
    }
    std::remove(path_.c_str());
    std::remove(path_.substr(0, path_.size() - 6).c_str());
  }

  void FillHistories() {
    int32_t now = static_cast<int32_t>(std::time(nullptr));
    int32_t bucket = telvar::pController->usageBucketSizeSec;
    for (auto* node = tiles_.head(); node != nullptr; node = node->next) {
      delete node->value->usageList;
      node->value->usageList = new ostrel::List<telvar::TileUsageRecord>();
      for (int r = 0; r < kRecordsPerTile; ++r) {
        telvar::TileUsageRecord record;
        record.timestamp = now - (kRecordsPerTile - 1 - r) * bucket;
        record.visitCount = r;
        record.hitCount = 2 * r;
        node->value->usageList->insertFront(record);
      }
    }
  }

  void ClearHistories() {
    for (auto* node = tiles_.head(); node != nullptr; node = node->next) {
      delete node->value->usageList;
      node->value->usageList = nullptr;
    }
  }

  // Records of all tiles together.
  int RecordCount() const {
    int count = 0;
    for (auto* node = tiles_.head(); node != nullptr; node = node->next) {
      if (node->value->usageList != nullptr) {
        count += node->value->usageList->count();
      }
    }
    return count;
  }

  // A fix inside the first tile: makes the recorder dirty.
  void Touch() {
    telvar::LocationEstimation fix;
    fix.valid = true;
    const telvar::TileFile* tile = tiles_.head()->value->tileFile;
    fix.position.setLatRad((tile->latitude_deg + 0.02) * 0.017453292519943295);
    fix.position.setLonRad((tile->longitude_deg + 0.02) * 0.017453292519943295);
    recorder_->visit(fix);
  }

  const std::string& path() const { return path_; }
  telvar::TileUsageRecorder& recorder() { return *recorder_; }

 private:
  std::string path_;
  ostrel::List<telvar::TileWithUsage*> tiles_;
  std::unique_ptr<telvar::TileUsageRecorder> recorder_;
};

void BM_HistorySave_Library(benchmark::State& state) {
  HistoryFixture fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fixture.Touch();
    if (fixture.recorder().saveToFileIfDirty(fixture.path().c_str()) != 0) {
      state.SkipWithError("save failed");
    }
  }
  state.SetComplexityN(state.range(0));
}

// Writes the bytes of the library's file in one write, digest computed in
// one pass, then fsync and rename as a safe replacement does.
void BM_HistorySave_Baseline(benchmark::State& state) {
  HistoryFixture fixture(static_cast<int>(state.range(0)));
  fixture.Touch();
  fixture.recorder().saveToFileIfDirty(fixture.path().c_str());
  std::vector<unsigned char> bytes = ReadWholeFile(fixture.path());
  std::string temp = fixture.path() + ".baseline";
  for (auto _ : state) {
    unsigned char sha[20];
    Sha1(bytes.data(), bytes.size(), sha);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = fd >= 0 &&
              write(fd, bytes.data(), bytes.size()) ==
                  static_cast<ssize_t>(bytes.size()) &&
              write(fd, sha, sizeof(sha)) == sizeof(sha) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!ok || std::rename(temp.c_str(), (temp + "2").c_str()) != 0) {
      state.SkipWithError("baseline write failed");
    }
  }
  std::remove((temp + "2").c_str());
  state.SetComplexityN(state.range(0));
}

void BM_HistoryLoad_Library(benchmark::State& state) {
  HistoryFixture fixture(static_cast<int>(state.range(0)));
  fixture.Touch();
  fixture.recorder().saveToFileIfDirty(fixture.path().c_str());
  const int expected = fixture.RecordCount();
  for (auto _ : state) {
    state.PauseTiming();
    fixture.ClearHistories();
    state.ResumeTiming();
    // loadFromFile always returns 0; the histories show it worked.
    fixture.recorder().loadFromFile(fixture.path().c_str());
    state.PauseTiming();
    if (fixture.RecordCount() != expected) {
      state.SkipWithError("the histories did not come back");
    }
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

void BM_HistoryLoad_Baseline(benchmark::State& state) {
  HistoryFixture fixture(static_cast<int>(state.range(0)));
  fixture.Touch();
  fixture.recorder().saveToFileIfDirty(fixture.path().c_str());
  for (auto _ : state) {
    std::vector<unsigned char> bytes = ReadWholeFile(fixture.path());
    unsigned char sha[20];
    Sha1(bytes.data(), bytes.size(), sha);
    benchmark::DoNotOptimize(sha);
  }
  state.SetComplexityN(state.range(0));
}

// ---- what the log line and the host's list cost ---------------------------

void DropLine(ostrel::LogLevel, const char*, const char*, void*) {}

// The found-AP info line as the library logs it, formatted by the host's
// log functions for a sink (which receives every line) that drops it.
void BM_InfoLine_Host(benchmark::State& state) {
  ostrel::SetLogSink(DropLine, nullptr);
  double lat = 45.1234567;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lat);
    ostrel::log_info("TileFile",
                     "lookup: found %02X%02X%02X%02X%02X%02X at (%.7f, %.7f) "
                     "with error %.7f m mar %.7f Reliability %u",
                     0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, lat, 7.1234567,
                     31.772480010986328, 18.531167984008789, 12u);
  }
  ostrel::SetLogSink(nullptr, nullptr);
}

// The same text through snprintf.
void BM_InfoLine_Snprintf(benchmark::State& state) {
  char text[1024];
  double lat = 45.1234567;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lat);
    std::snprintf(text, sizeof(text),
                  "lookup: found %02X%02X%02X%02X%02X%02X at (%.7f, %.7f) "
                  "with error %.7f m mar %.7f Reliability %u",
                  0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, lat, 7.1234567,
                  31.772480010986328, 18.531167984008789, 12u);
    benchmark::DoNotOptimize(text);
  }
}

// The history load's floor with the host's list: read + SHA-1, then every
// record put into a tile's ostrel::List, one node each, as the load must.
void BM_HistoryLoad_BaselineWithHostList(benchmark::State& state) {
  HistoryFixture fixture(static_cast<int>(state.range(0)));
  fixture.Touch();
  fixture.recorder().saveToFileIfDirty(fixture.path().c_str());
  const int tiles = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<unsigned char> bytes = ReadWholeFile(fixture.path());
    unsigned char sha[20];
    Sha1(bytes.data(), bytes.size(), sha);
    benchmark::DoNotOptimize(sha);
    std::vector<ostrel::List<telvar::TileUsageRecord>> lists(tiles);
    for (auto& list : lists) {
      for (int r = 0; r < kRecordsPerTile; ++r) {
        list.insertFront(telvar::TileUsageRecord());
      }
    }
    state.PauseTiming();
    lists.clear();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

// ---- registration -----------------------------------------------------------

void LookupSizes(benchmark::internal::Benchmark* b, bool with_hit_arg) {
  for (int64_t aps : {1000, 100000, 1000000}) {
    if (with_hit_arg) {
      b->Args({aps, 1});
      b->Args({aps, 0});
    } else {
      b->Args({aps});
    }
  }
}

void PresenceArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"aps", "hit"});
  LookupSizes(b, true);
  b->Complexity(benchmark::oLogN);
}
void PositionArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"aps", "shown"});
  LookupSizes(b, true);
}
void SqliteArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"aps"});
  LookupSizes(b, false);
}
void LoadArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"aps", "digest"});
  // One AP: what every load costs whatever its size.
  b->Args({1, 1});
  b->Args({1, 0});
  LookupSizes(b, true);
  b->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}
void PreProcessArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"aps"});
  LookupSizes(b, false);
  b->Unit(benchmark::kMillisecond);
}
void HistoryArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tiles"})->Arg(250)->Arg(1000)->Arg(4000);
  b->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Presence_Library)->Apply(PresenceArgs);
BENCHMARK(BM_Presence_Baseline)->Apply(PresenceArgs);
BENCHMARK(BM_Position_Library)->Apply(PositionArgs);
BENCHMARK(BM_Position_Baseline)->Apply(PositionArgs);
BENCHMARK(BM_Position_SqliteFile)->Apply(SqliteArgs);
BENCHMARK(BM_Position_SqliteMemory)->Apply(SqliteArgs);
BENCHMARK(BM_Load_Library)->Apply(LoadArgs);
BENCHMARK(BM_Load_Baseline)->Apply(LoadArgs);
BENCHMARK(BM_PreProcess_Library)->Apply(PreProcessArgs);
BENCHMARK(BM_PreProcess_Baseline)->Apply(PreProcessArgs);
BENCHMARK(BM_HistorySave_Library)->Apply(HistoryArgs);
BENCHMARK(BM_HistorySave_Baseline)->Apply(HistoryArgs);
BENCHMARK(BM_HistoryLoad_Library)->Apply(HistoryArgs);
BENCHMARK(BM_HistoryLoad_Baseline)->Apply(HistoryArgs);
BENCHMARK(BM_HistoryLoad_BaselineWithHostList)->Apply(HistoryArgs);
BENCHMARK(BM_InfoLine_Host);
BENCHMARK(BM_InfoLine_Snprintf);

// ---- peak memory ------------------------------------------------------------

// One way of bringing the tile's MAC index into memory, run in a process of
// its own so that its peak resident memory is its own.
bool RunPeakChild(const std::string& mode, const std::string& path,
                  size_t count, size_t mac_offset) {
  if (mode == "idle") return true;
  if (mode == "library") {
    std::unique_ptr<telvar::TileFile> tile(telvar::TileFile::createInstance());
    return tile->setFileNameDup(path.c_str()) == 0 &&
           tile->loadHeaderAndIndex(true) == 0;
  }
  // The floor: the MAC section read once, the index held.
  std::unique_ptr<telvar::MacAddress[]> index(new telvar::MacAddress[count]);
  std::vector<unsigned char> macs(6 * count);
  int fd = open(path.c_str(), O_RDONLY);
  bool ok = fd >= 0 && pread(fd, macs.data(), macs.size(), mac_offset) ==
                           static_cast<ssize_t>(macs.size());
  if (fd >= 0) close(fd);
  for (size_t i = 0; ok && i < count; ++i) index[i].setMacInline(&macs[6 * i]);
  benchmark::DoNotOptimize(index.get());
  return ok;
}

// The process's peak resident memory in KiB (VmHWM, which a new program
// image starts afresh), or -1.
long OwnPeakKib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// Peak resident memory in KiB of this program run as a peak child.
long PeakKib(const char* self, const std::string& mode,
             const ScratchTile& file) {
  std::string command = std::string(self) + " --peak-child " + mode + " " +
                        file.path() + " " +
                        std::to_string(file.layout().aps.size()) + " " +
                        std::to_string(file.layout().macSectionOffset);
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long kib = -1;
  if (std::fscanf(child, "%ld", &kib) != 1) kib = -1;
  return pclose(child) == 0 ? kib : -1;
}

}  // namespace

// `telvar_bench --peak-memory` prints the peak resident memory of a 1e6-AP
// load with digest check beside its floor (the MAC section read once, the
// index held) and beside a process that loads nothing, in KiB, each measured
// in a fresh process; otherwise the benchmarks run.
int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--peak-child") == 0) {
    if (!RunPeakChild(argv[2], argv[3], std::stoul(argv[4]),
                      std::stoul(argv[5]))) {
      return 1;
    }
    std::printf("%ld\n", OwnPeakKib());
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--peak-memory") == 0) {
    std::string error;
    const ScratchTile* file = ScratchTile::Shared(1000000, &error);
    if (file == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const char* self = "/proc/self/exe";
    char path[4096];
    ssize_t n = readlink(self, path, sizeof(path) - 1);
    if (n > 0) {
      path[n] = '\0';
      self = path;
    }
    long idle = PeakKib(self, "idle", *file);
    long library = PeakKib(self, "library", *file);
    long floor = PeakKib(self, "floor", *file);
    std::printf(
        "{\"idle_kib\": %ld, \"library_kib\": %ld, \"floor_kib\": %ld}\n", idle,
        library, floor);
    return idle < 0 || library < 0 || floor < 0 ? 1 : 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
