// telvar_bench: every hot path of the library beside its floor over the
// same bytes, in one process. The library is reached through
// libtelvar_tile.so, as a host reaches it. Each library figure is named
// BM_<Series>_Library/<arguments>, its floor BM_<Series>_Baseline/<the same
// arguments>, so that bench/report.py can pair them and give their ratio;
// each series is one family of its own, fitted alone.
//
// A floor is the least work that gives the same answer:
//
//   PresenceHit, PresenceMiss    lookup(found, mac)       vs a halving
//                                without a branch per compare over the raw
//                                6-byte MACs, each compared as one 48-bit
//                                number
//   (the position floors search as the lookup must: the plain three-way
//   binary search, whose first equal probe is the match)
//   PositionHidden, PositionShown  lookup(found, mac, pos) vs that search +
//                                one pread of the record (+ one write of a
//                                line as long as the library's info line
//                                when lines are shown); beside it SQLite
//                                keyed by MAC, on a file with default
//                                settings, on a file with exclusive
//                                locking, and in memory
//   LoadDigest, LoadNoDigest     loadHeaderAndIndex       vs the file read
//                                once in large pieces into one reused,
//                                uninitialised buffer, the body digested
//                                from it (LoadDigest only; without the
//                                digest only the bytes up to the end of the
//                                MAC section are read), the MAC section
//                                converted from it into the index
//   PreProcess                   preProcess               vs one bulk
//                                decrypt + uncompress
//   HistorySave                  saveToFileIfDirty        vs write the same
//                                bytes + SHA-1 + the same two fsyncs (the
//                                new file, then its folder) + rename
//   HistoryLoad                  loadFromFile             vs read the file +
//                                SHA-1
//   BuildGrid                    the build tool's writing of a grid of
//                                tiles (encode, write through its atomic
//                                output, one folder sync for the set) vs
//                                encode + write + fsync + rename per tile
//                                and one folder fsync
//   LocateMac                    the locate tool's search of a heard MAC
//                                among N loaded tiles (ScanLocator::Find) vs
//                                one position lookup in the tile that holds
//                                it
//
// Shown log lines go to standard error, which the benchmark points at
// /dev/null for the length of the run: the cost is the formatting and the
// system call, as on a device whose log daemon takes the line.

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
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

#include "bench/learn_suite.h"
#include "bench/locate_memory.h"
#include "bench/scratch_tile.h"
#include "benchmark/benchmark.h"
#include "tools/common/file_io.h"
#include "tools/common/folder_replacement.h"
#include "tools/positioning/scan_locator.h"
#include "tools/writer/download_writer.h"

namespace {

using telvar_bench::LookupQueries;
using telvar_bench::ScratchTile;

constexpr size_t kQueryCount = 4096;  // a power of two
constexpr size_t kQueryMask = kQueryCount - 1;

// The floors' read size: a few system calls for a tile of megabytes, and a
// buffer that stays in the caches.
constexpr size_t kFloorReadChunk = size_t{256} * 1024;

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

// Reads up to `length` bytes at `offset`; returns how many were there.
size_t ReadAt(int fd, unsigned char* buffer, size_t length, off_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, buffer + done, length - done,
                      offset + static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  off_t size = lseek(fd, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(size));
  bytes.resize(ReadAt(fd, bytes.data(), bytes.size(), 0));
  close(fd);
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

struct RawMac {
  unsigned char bytes[6];
};

// The MAC order as one 48-bit number, byte 5 most significant: the
// cheapest compare of that order.
uint64_t Key(const RawMac& mac) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Two loads, bytes 0 to 3 and 4 to 5; a 6-byte copy into a zeroed
  // 8-byte number would stall on the store.
  uint32_t low;
  uint16_t high;
  std::memcpy(&low, mac.bytes, 4);
  std::memcpy(&high, mac.bytes + 4, 2);
  return uint64_t{high} << 32 | low;
#else
  uint64_t key = 0;
  for (int i = 5; i >= 0; --i) key = key << 8 | mac.bytes[i];
  return key;
#endif
}

bool BaselineSearch(const std::vector<RawMac>& sorted, const RawMac& mac,
                    unsigned* match) {
  const uint64_t key = Key(mac);
  unsigned low = 0;
  unsigned high = static_cast<unsigned>(sorted.size());
  while (low < high) {
    unsigned middle = low + (high - low) / 2;
    const uint64_t probe = Key(sorted[middle]);
    if (key == probe) {
      *match = middle;
      return true;
    }
    if (key < probe) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return false;
}

// Presence alone needs no match position: the least work is a halving
// without a branch per compare.
bool BaselineContains(const std::vector<RawMac>& sorted, const RawMac& mac) {
  const uint64_t key = Key(mac);
  const RawMac* base = sorted.data();
  size_t count = sorted.size();
  while (count > 1) {
    const size_t half = count / 2;
    base = Key(base[half]) <= key ? base + half : base;
    count -= half;
  }
  return count == 1 && Key(*base) == key;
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

void PresenceLibrary(benchmark::State& state, bool hits) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  telvar::TileFile* tile = LoadedTile(*file, state.range(0));
  LookupQueries queries = telvar_bench::MakeQueries(*file, hits, kQueryCount);
  size_t i = 0;
  for (auto _ : state) {
    bool found = false;
    tile->lookup(found, queries.macs[i++ & kQueryMask]);
    if (found != hits) state.SkipWithError("wrong presence answer");
  }
}

void PresenceBaseline(benchmark::State& state, bool hits) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  std::vector<RawMac> sorted = SortedMacs(*file);
  LookupQueries queries = telvar_bench::MakeQueries(*file, hits, kQueryCount);
  std::vector<RawMac> raw;
  for (const auto& mac : queries.macs) raw.push_back(ToRaw(mac));
  size_t i = 0;
  for (auto _ : state) {
    bool found = BaselineContains(sorted, raw[i++ & kQueryMask]);
    benchmark::DoNotOptimize(found);
    if (found != hits) state.SkipWithError("wrong baseline answer");
  }
}

// ---- Position ---------------------------------------------------------------

// A line as long as the library's info line for a found AP.
std::string InfoLineOfTheSameLength(const telvar::MacAddress& mac) {
  char text[256];
  int length = std::snprintf(
      text, sizeof(text),
      "I/TileFile: lookup: found %02X%02X%02X%02X%02X%02X at (%.7f, %.7f) "
      "with error %.7f m mar %.7f Reliability %u\n",
      mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], 45.1234567, 7.1234567,
      31.772480010986328, 18.531167984008789, 12u);
  return std::string(text, length > 0 ? length : 0);
}

void PositionLibrary(benchmark::State& state, bool shown) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  telvar::TileFile* tile = LoadedTile(*file, state.range(0));
  LookupQueries queries = telvar_bench::MakeQueries(*file, true, kQueryCount);
  ScopedQuietStandardError quiet;
  ScopedLogLevel level(shown);
  size_t i = 0;
  for (auto _ : state) {
    bool found = false;
    telvar::Point2DER position;
    tile->lookup(found, queries.macs[i++ & kQueryMask], position, nullptr, 0);
    benchmark::DoNotOptimize(position);
    if (!found) state.SkipWithError("AP not found");
  }
}

void PositionBaseline(benchmark::State& state, bool shown) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  std::vector<RawMac> sorted = SortedMacs(*file);
  LookupQueries queries = telvar_bench::MakeQueries(*file, true, kQueryCount);
  std::vector<RawMac> raw;
  for (const auto& mac : queries.macs) raw.push_back(ToRaw(mac));
  std::string line = InfoLineOfTheSameLength(queries.macs[0]);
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
}

// How the SQLite table is kept.
enum class SqliteStore { kFile, kFileExclusive, kMemory };

// An SQLite table (mac INTEGER PRIMARY KEY, north, east, err, hepe)
// holding the tile's APs. On a file with default settings every query
// takes and drops the file's lock; with locking_mode=EXCLUSIVE (as a user
// who owns the file would tune it) the lock is kept.
class SqliteTable {
 public:
  SqliteTable(const ScratchTile& file, SqliteStore store) {
    const bool in_memory = store == SqliteStore::kMemory;
    path_ = in_memory ? ":memory:" : file.path() + ".sqlite";
    if (!in_memory) std::remove(path_.c_str());
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) return;
    if (store == SqliteStore::kFileExclusive &&
        sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE;", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      return;
    }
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

void SqlitePositions(benchmark::State& state, SqliteStore store) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  SqliteTable table(*file, store);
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

// ---- Load -----------------------------------------------------------------

void LoadLibrary(benchmark::State& state, bool digest) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  for (auto _ : state) {
    std::unique_ptr<telvar::TileFile> tile(telvar::TileFile::createInstance());
    if (tile->setFileNameDup(file->path().c_str()) != 0 ||
        tile->loadHeaderAndIndex(digest) != 0) {
      state.SkipWithError("tile does not load");
    }
  }
  state.SetBytesProcessed(state.iterations() * file->layout().fileSize);
}

// The least a load can do: open the file, read it once in large pieces into
// one uninitialised buffer, digest the body from that buffer (when asked),
// and convert the MAC section's bytes from it into the index as they pass.
// Without the digest only the bytes up to the end of the MAC section are
// read. The floor knows the layout from the writer, so it does no header
// decoding; returns the index, null on a short file.
std::unique_ptr<telvar::MacAddress[]> LeanLoad(
    const telvar::writer::StoredTileLayout& layout, const std::string& path,
    bool digest) {
  const size_t count = layout.aps.size();
  const size_t mac_begin = layout.macSectionOffset;
  const size_t mac_end = mac_begin + 6 * count;
  const size_t end = digest ? layout.fileSize : mac_end;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kFloorReadChunk]);
  std::unique_ptr<telvar::MacAddress[]> index(new telvar::MacAddress[count]);
  EVP_MD_CTX* context = digest ? EVP_MD_CTX_new() : nullptr;
  if (context != nullptr) EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
  bool ok = true;
  size_t position = 0;
  while (ok && position < end) {
    // Pieces end on MAC entry boundaries inside the MAC section.
    size_t want = std::min(kFloorReadChunk, end - position);
    if (position >= mac_begin && position < mac_end) {
      want = std::min(want / 6 * 6, mac_end - position);
    } else if (position < mac_begin) {
      want = std::min(want, mac_begin - position);
    }
    const size_t got = ReadAt(fd, chunk.get(), want, position);
    ok = got == want;
    if (context != nullptr) {
      const size_t skip = position < layout.bodyOffset
                              ? std::min(got, layout.bodyOffset - position)
                              : 0;
      EVP_DigestUpdate(context, chunk.get() + skip, got - skip);
    }
    if (position >= mac_begin && position < mac_end) {
      const size_t first = (position - mac_begin) / 6;
      for (size_t i = 0; i < got / 6; ++i) {
        index[first + i].setMacInline(chunk.get() + 6 * i);
      }
    }
    position += got;
  }
  unsigned char sha[20];
  if (context != nullptr) {
    EVP_DigestFinal_ex(context, sha, nullptr);
    benchmark::DoNotOptimize(sha);
    EVP_MD_CTX_free(context);
  }
  close(fd);
  if (!ok) index.reset();
  return index;
}

void LoadBaseline(benchmark::State& state, bool digest) {
  const ScratchTile* file = TileOrSkip(state, state.range(0));
  if (file == nullptr) return;
  const auto& layout = file->layout();
  if (layout.macSectionOffset > layout.apSectionOffset) {
    state.SkipWithError("the floor expects the MAC section first");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<telvar::MacAddress[]> index =
        LeanLoad(layout, file->path(), digest);
    if (index == nullptr) state.SkipWithError("short read");
    benchmark::DoNotOptimize(index.get());
  }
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

  // A scan that heard no AP: makes the recorder dirty without changing a
  // history, in constant time. A fix would be classified against every
  // tile (Touch), work of the visit, not of the save that follows it.
  void MarkDirty() {
    telvar::LocationEstimation no_fix;
    ostrel::List<telvar::LookupRecord> no_lookups;
    recorder_->hit(no_fix, no_lookups);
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
  fixture.Touch();
  for (auto _ : state) {
    fixture.MarkDirty();
    if (fixture.recorder().saveToFileIfDirty(fixture.path().c_str()) != 0) {
      state.SkipWithError("save failed");
    }
  }
  // What one save encodes and writes: the report divides its CPU by them.
  state.counters["records"] = fixture.RecordCount();
  state.counters["file_bytes"] =
      static_cast<double>(ReadWholeFile(fixture.path()).size());
}

// Writes the bytes of the library's file in one write, digest computed in
// one pass, then the two fsyncs and the rename of a safe replacement: the
// new file synced, renamed over the old one, its folder synced.
void BM_HistorySave_Baseline(benchmark::State& state) {
  HistoryFixture fixture(static_cast<int>(state.range(0)));
  fixture.Touch();
  fixture.recorder().saveToFileIfDirty(fixture.path().c_str());
  std::vector<unsigned char> bytes = ReadWholeFile(fixture.path());
  if (bytes.size() < 20) {
    state.SkipWithError("no history file");
    return;
  }
  // The library's file ends in its digest; the floor computes its own.
  bytes.resize(bytes.size() - 20);
  const std::string folder =
      fixture.path().substr(0, fixture.path().rfind('/'));
  const std::string temp = fixture.path() + ".baseline";
  const std::string target = fixture.path() + ".baseline2";
  for (auto _ : state) {
    unsigned char sha[20];
    Sha1(bytes.data(), bytes.size(), sha);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = fd >= 0 &&
              write(fd, bytes.data(), bytes.size()) ==
                  static_cast<ssize_t>(bytes.size()) &&
              write(fd, sha, sizeof(sha)) == sizeof(sha) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ok = ok && dir >= 0 && fsync(dir) == 0;
    if (dir >= 0) close(dir);
    if (!ok) state.SkipWithError("baseline write failed");
  }
  state.counters["records"] = fixture.RecordCount();
  state.counters["file_bytes"] = static_cast<double>(bytes.size() + 20);
  std::remove(target.c_str());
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
}

// ---- Locate
// ------------------------------------------------------------------

constexpr size_t kApsPerLocateTile = 100;

// The encoded tile `t` of a set: 100 APs, MACs distinct over the set.
telvar::writer::StoredTileWriter::Bytes GridTileBytes(size_t t) {
  telvar::writer::StoredTileWriter writer;
  writer.header().latitude_deg = 40.0 + 0.01 * static_cast<double>(t);
  writer.header().longitude_deg = 7.0;
  writer.header().num_bytes_for_distance = 2;
  writer.header().distance_unit_in_meters = 1;
  for (size_t i = 0; i < kApsPerLocateTile; ++i) {
    writer.addApAtCodes(telvar_bench::TileMac(t * kApsPerLocateTile + i),
                        static_cast<uint32_t>(i), 7, 5, 0x31);
  }
  telvar::writer::StoredTileWriter::Bytes bytes;
  writer.write(&bytes, nullptr);
  return bytes;
}

// `count` tiles of 100 APs each (MACs distinct over the set), loaded, in a
// scratch directory of their own.
class LocateTileSet {
 public:
  static const LocateTileSet* Shared(size_t count, std::string* error) {
    static std::map<size_t, std::unique_ptr<LocateTileSet>> sets;
    std::unique_ptr<LocateTileSet>& set = sets[count];
    if (set == nullptr) {
      set.reset(new LocateTileSet);
      *error = set->Make(count);
      if (!error->empty()) set.reset();
    }
    return set.get();
  }
  ~LocateTileSet() {
    tiles_.clear();
    for (const std::string& path : paths_) std::remove(path.c_str());
    if (!directory_.empty()) rmdir(directory_.c_str());
  }

  std::vector<telvar::TileFile*> files() const {
    std::vector<telvar::TileFile*> files;
    for (const auto& tile : tiles_) files.push_back(tile.get());
    return files;
  }
  telvar::TileFile* tile(size_t t) const { return tiles_[t].get(); }
  size_t size() const { return tiles_.size(); }

 private:
  std::string Make(size_t count) {
    // Every tile stays open, as the locate tool keeps them.
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < count + 64) {
      files.rlim_cur = std::min<rlim_t>(files.rlim_max, count + 64);
      setrlimit(RLIMIT_NOFILE, &files);
    }
    char pattern[] = "/tmp/telvar_bench_locate_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "no scratch directory";
    directory_ = pattern;
    for (size_t t = 0; t < count; ++t) {
      const telvar::writer::StoredTileWriter::Bytes bytes = GridTileBytes(t);
      paths_.push_back(directory_ + "/" + std::to_string(t) + ".tile");
      std::FILE* out = std::fopen(paths_.back().c_str(), "wb");
      const bool written =
          out != nullptr &&
          std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
      if (out != nullptr && std::fclose(out) != 0) return "cannot write";
      if (!written) return "cannot write " + paths_.back();
      tiles_.emplace_back(telvar::TileFile::createInstance());
      if (tiles_.back()->setFileNameDup(paths_.back().c_str()) != 0 ||
          tiles_.back()->loadHeaderAndIndex(true) != 0) {
        return "a tile does not load (open files limited?)";
      }
    }
    return "";
  }

  std::string directory_;
  std::vector<std::string> paths_;
  std::vector<std::unique_ptr<telvar::TileFile>> tiles_;
};

// Heard MACs of the set, each with the tile that holds it.
struct LocateQueries {
  std::vector<telvar::common::MacBytes> macs;
  std::vector<size_t> tiles;
};

LocateQueries MakeLocateQueries(size_t tiles) {
  LocateQueries queries;
  for (size_t i = 0; i < kQueryCount; ++i) {
    // A fixed spread over the set (Knuth's multiplicative hash).
    const size_t ap = (i * 2654435761u) % (tiles * kApsPerLocateTile);
    queries.macs.push_back(telvar_bench::TileMac(ap));
    queries.tiles.push_back(ap / kApsPerLocateTile);
  }
  return queries;
}

const LocateTileSet* LocateSetOrSkip(benchmark::State& state) {
  std::string error;
  const LocateTileSet* set =
      LocateTileSet::Shared(static_cast<size_t>(state.range(0)), &error);
  if (set == nullptr) state.SkipWithError(error.c_str());
  return set;
}

void BM_LocateMac_Library(benchmark::State& state) {
  const LocateTileSet* set = LocateSetOrSkip(state);
  if (set == nullptr) return;
  telvar::positioning::ScanLocator locator(set->files());
  const LocateQueries queries = MakeLocateQueries(set->size());
  ScopedLogLevel level(false);
  size_t i = 0;
  for (auto _ : state) {
    telvar::positioning::KnownAp ap;
    if (!locator.Find(queries.macs[i++ & kQueryMask], &ap)) {
      state.SkipWithError("AP not found");
    }
    benchmark::DoNotOptimize(ap);
  }
}

void BM_LocateMac_Baseline(benchmark::State& state) {
  const LocateTileSet* set = LocateSetOrSkip(state);
  if (set == nullptr) return;
  const LocateQueries queries = MakeLocateQueries(set->size());
  std::vector<telvar::MacAddress> macs;
  for (const auto& mac : queries.macs) {
    macs.push_back(telvar_bench::ToMacAddress(mac));
  }
  ScopedLogLevel level(false);
  size_t i = 0;
  for (auto _ : state) {
    const size_t q = i++ & kQueryMask;
    bool found = false;
    telvar::Point2DER position;
    set->tile(queries.tiles[q])->lookup(found, macs[q], position, nullptr, 0);
    if (!found) state.SkipWithError("AP not found");
    benchmark::DoNotOptimize(position);
  }
}

// ---- BuildGrid -------------------------------------------------------------

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/telvar_bench_grid_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    for (const std::string& name : names_) std::remove(name.c_str());
    if (!path_.empty()) rmdir(path_.c_str());
  }
  std::string File(size_t t) {
    std::string name = path_ + "/" + std::to_string(t) + ".tile";
    if (t >= names_.size()) names_.push_back(name);
    return name;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> names_;
};

// What build --grid does: the set written new into a staging folder beside
// the grid's folder, synced once, swapped in for the old set.
void BM_BuildGrid_Library(benchmark::State& state) {
  const size_t tiles = static_cast<size_t>(state.range(0));
  ScratchFolder folder;
  const std::string grid = folder.path() + "/grid";
  for (auto _ : state) {
    telvar::common::FolderReplacement set;
    std::string error;
    if (!set.Create(grid, ".tile", &error)) state.SkipWithError("no staging");
    for (size_t t = 0; t < tiles; ++t) {
      const auto bytes = GridTileBytes(t);
      const std::string name =
          set.staging() + "/" + std::to_string(t) + ".tile";
      if (!telvar::common::WriteNewFile(name, bytes.data(), bytes.size())
               .empty()) {
        state.SkipWithError("tile not written");
      }
    }
    if (!set.Commit(&error)) state.SkipWithError("set not swapped in");
  }
  std::error_code ignored;
  std::filesystem::remove_all(grid, ignored);
}

void BM_BuildGrid_Baseline(benchmark::State& state) {
  const size_t tiles = static_cast<size_t>(state.range(0));
  ScratchFolder folder;
  const std::string temp = folder.path() + "/next";
  for (auto _ : state) {
    for (size_t t = 0; t < tiles; ++t) {
      const auto bytes = GridTileBytes(t);
      int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      bool ok = fd >= 0 &&
                write(fd, bytes.data(), bytes.size()) ==
                    static_cast<ssize_t>(bytes.size()) &&
                fsync(fd) == 0;
      if (fd >= 0) close(fd);
      if (!ok || std::rename(temp.c_str(), folder.File(t).c_str()) != 0) {
        state.SkipWithError("tile not written");
      }
    }
    int dir = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0) state.SkipWithError("folder not synced");
    if (dir >= 0) close(dir);
  }
}

// ---- what the info line costs ----------------------------------------------

void DropLine(ostrel::LogLevel, const char*, const char*, void*) {}

#define FOUND_AP_FORMAT                                                     \
  "lookup: found %02X%02X%02X%02X%02X%02X at (%.7f, %.7f) with error %.7f " \
  "m mar %.7f Reliability %u"

// The found-AP info line as the library logs it, formatted by the host's
// log functions for a sink (which receives every line) that drops it.
void BM_InfoLine_Host(benchmark::State& state) {
  ostrel::SetLogSink(DropLine, nullptr);
  double lat = 45.1234567;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lat);
    ostrel::log_info("TileFile", FOUND_AP_FORMAT, 0x00, 0x1A, 0x2B, 0x3C, 0x4D,
                     0x5E, lat, 7.1234567, 31.772480010986328,
                     18.531167984008789, 12u);
  }
  ostrel::SetLogSink(nullptr, nullptr);
}

// The same text through snprintf.
void BM_InfoLine_Snprintf(benchmark::State& state) {
  char text[1024];
  double lat = 45.1234567;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lat);
    std::snprintf(text, sizeof(text), FOUND_AP_FORMAT, 0x00, 0x1A, 0x2B, 0x3C,
                  0x4D, 0x5E, lat, 7.1234567, 31.772480010986328,
                  18.531167984008789, 12u);
    benchmark::DoNotOptimize(text);
  }
}

// The bare write of a line of the same length to standard error
// (/dev/null for the run), the cost the text is held against.
void BM_InfoLine_Write(benchmark::State& state) {
  telvar::MacAddress mac;
  std::string line = InfoLineOfTheSameLength(mac);
  ScopedQuietStandardError quiet;
  for (auto _ : state) {
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
      state.SkipWithError("write failed");
    }
  }
}

#undef FOUND_AP_FORMAT

// ---- registration -----------------------------------------------------------

const std::vector<int64_t> kLookupSizes = {1000, 100000, 1000000};
const std::vector<int64_t> kLoadSizes = {1, 1000, 10000, 100000, 1000000};
const std::vector<int64_t> kHistorySizes = {250, 1000, 4000};
const std::vector<int64_t> kLocateSizes = {100, 1000, 10000};

void Register(const std::string& name, const char* arg_name,
              const std::vector<int64_t>& sizes,
              std::function<void(benchmark::State&)> run,
              benchmark::TimeUnit unit = benchmark::kNanosecond) {
  benchmark::internal::Benchmark* b =
      benchmark::RegisterBenchmark(name.c_str(), run);
  b->ArgNames({arg_name})->Unit(unit);
  for (int64_t size : sizes) b->Arg(size);
}

void RegisterAll() {
  using benchmark::State;
  for (bool hits : {true, false}) {
    const std::string series = hits ? "PresenceHit" : "PresenceMiss";
    Register("BM_" + series + "_Library", "aps", kLookupSizes,
             [hits](State& s) { PresenceLibrary(s, hits); });
    Register("BM_" + series + "_Baseline", "aps", kLookupSizes,
             [hits](State& s) { PresenceBaseline(s, hits); });
  }
  for (bool shown : {false, true}) {
    const std::string series = shown ? "PositionShown" : "PositionHidden";
    Register("BM_" + series + "_Library", "aps", kLookupSizes,
             [shown](State& s) { PositionLibrary(s, shown); });
    Register("BM_" + series + "_Baseline", "aps", kLookupSizes,
             [shown](State& s) { PositionBaseline(s, shown); });
  }
  Register("BM_PositionSqlite_File", "aps", kLookupSizes,
           [](State& s) { SqlitePositions(s, SqliteStore::kFile); });
  Register("BM_PositionSqlite_FileExclusive", "aps", kLookupSizes,
           [](State& s) { SqlitePositions(s, SqliteStore::kFileExclusive); });
  Register("BM_PositionSqlite_Memory", "aps", kLookupSizes,
           [](State& s) { SqlitePositions(s, SqliteStore::kMemory); });
  for (bool digest : {true, false}) {
    const std::string series = digest ? "LoadDigest" : "LoadNoDigest";
    Register(
        "BM_" + series + "_Library", "aps", kLoadSizes,
        [digest](State& s) { LoadLibrary(s, digest); },
        benchmark::kMicrosecond);
    Register(
        "BM_" + series + "_Baseline", "aps", kLoadSizes,
        [digest](State& s) { LoadBaseline(s, digest); },
        benchmark::kMicrosecond);
  }
  Register("BM_PreProcess_Library", "aps", kLookupSizes, BM_PreProcess_Library,
           benchmark::kMicrosecond);
  Register("BM_PreProcess_Baseline", "aps", kLookupSizes,
           BM_PreProcess_Baseline, benchmark::kMicrosecond);
  Register("BM_HistorySave_Library", "tiles", kHistorySizes,
           BM_HistorySave_Library, benchmark::kMicrosecond);
  Register("BM_HistorySave_Baseline", "tiles", kHistorySizes,
           BM_HistorySave_Baseline, benchmark::kMicrosecond);
  Register("BM_HistoryLoad_Library", "tiles", kHistorySizes,
           BM_HistoryLoad_Library, benchmark::kMicrosecond);
  Register("BM_HistoryLoad_Baseline", "tiles", kHistorySizes,
           BM_HistoryLoad_Baseline, benchmark::kMicrosecond);
  Register("BM_LocateMac_Library", "tiles", kLocateSizes, BM_LocateMac_Library);
  Register("BM_BuildGrid_Library", "tiles", {100}, BM_BuildGrid_Library,
           benchmark::kMillisecond);
  Register("BM_BuildGrid_Baseline", "tiles", {100}, BM_BuildGrid_Baseline,
           benchmark::kMillisecond);
  Register("BM_LocateMac_Baseline", "tiles", kLocateSizes,
           BM_LocateMac_Baseline);
  benchmark::RegisterBenchmark("BM_InfoLine_Host", BM_InfoLine_Host);
  benchmark::RegisterBenchmark("BM_InfoLine_Snprintf", BM_InfoLine_Snprintf);
  benchmark::RegisterBenchmark("BM_InfoLine_Write", BM_InfoLine_Write);
}

// ---- peak memory ------------------------------------------------------------

// One way of bringing the tile's MAC index into memory, run in a process of
// its own so that its peak resident memory is its own.
bool RunPeakChild(const std::string& mode, const std::string& path,
                  size_t count, size_t mac_offset) {
  if (mode == "idle") return true;
  if (mode == "sha1") {
    // What libcrypto itself holds once a digest has run.
    unsigned char sha[20];
    const unsigned char byte = 0;
    return Sha1(&byte, 1, sha);
  }
  // Where libcrypto's memory comes from: its initialisation with the
  // configuration loaded and nothing else; a SHA-1 explicitly fetched; the
  // one-shot digest call.
  if (mode == "crypto-init") {
    return OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;
  }
  if (mode == "sha1-fetched") {
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char sha[20];
    const unsigned char byte = 0;
    const bool ok = sha1 != nullptr && context != nullptr &&
                    EVP_DigestInit_ex(context, sha1, nullptr) == 1 &&
                    EVP_DigestUpdate(context, &byte, 1) == 1 &&
                    EVP_DigestFinal_ex(context, sha, nullptr) == 1;
    EVP_MD_CTX_free(context);
    EVP_MD_free(sha1);
    return ok;
  }
  if (mode == "sha1-oneshot") {
    unsigned char sha[20];
    const unsigned char byte = 0;
    return EVP_Digest(&byte, 1, sha, nullptr, EVP_sha1(), nullptr) == 1;
  }
  if (mode == "library") {
    std::unique_ptr<telvar::TileFile> tile(telvar::TileFile::createInstance());
    return tile->setFileNameDup(path.c_str()) == 0 &&
           tile->loadHeaderAndIndex(true) == 0;
  }
  // The floor: the index the lookups need, filled from the MAC section read
  // in pieces through one small buffer.
  std::unique_ptr<telvar::MacAddress[]> index(new telvar::MacAddress[count]);
  constexpr size_t kEntriesPerRead = 64 * 1024 / 6;
  std::vector<unsigned char> piece(6 * kEntriesPerRead);
  int fd = open(path.c_str(), O_RDONLY);
  bool ok = fd >= 0;
  for (size_t first = 0; ok && first < count; first += kEntriesPerRead) {
    const size_t entries = std::min(kEntriesPerRead, count - first);
    ok = ReadAt(fd, piece.data(), 6 * entries, mac_offset + 6 * first) ==
         6 * entries;
    for (size_t i = 0; ok && i < entries; ++i) {
      index[first + i].setMacInline(&piece[6 * i]);
    }
  }
  if (fd >= 0) close(fd);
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

// Resident memory in KiB of the pages that the process maps from the
// libcrypto library file itself (its code and read-only data), or -1. What
// libcrypto holds once it has run is mostly these: the pages that its
// initialisation, configuration loading, provider set-up and the digest
// touched, clean pages of a file that every process mapping it shares.
long OwnLibcryptoPagesKib() {
  std::FILE* maps = std::fopen("/proc/self/smaps", "r");
  if (maps == nullptr) return -1;
  char line[512];
  bool inLibcrypto = false;
  long total = 0;
  while (std::fgets(line, sizeof(line), maps) != nullptr) {
    long kib = 0;
    unsigned long begin = 0;
    unsigned long end = 0;
    if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) {
      if (inLibcrypto) total += kib;
    } else if (std::sscanf(line, "%lx-%lx ", &begin, &end) == 2) {
      // A mapping's first line: its address range, ..., its path.
      inLibcrypto = std::strstr(line, "/libcrypto.") != nullptr;
    }
  }
  std::fclose(maps);
  return total;
}

// Peak resident memory in KiB of this program run as a peak child; when
// `libcrypto` is not null, the child's libcrypto pages after it ran
// (OwnLibcryptoPagesKib) into it.
long PeakKib(const char* self, const std::string& mode, const ScratchTile& file,
             long* libcrypto = nullptr) {
  std::string command = std::string(self) + " --peak-child " + mode + " " +
                        file.path() + " " +
                        std::to_string(file.layout().aps.size()) + " " +
                        std::to_string(file.layout().macSectionOffset);
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long kib = -1;
  long pages = -1;
  if (std::fscanf(child, "%ld %ld", &kib, &pages) != 2) kib = -1;
  if (libcrypto != nullptr) *libcrypto = pages;
  return pclose(child) == 0 ? kib : -1;
}

// This program's own path, for running it again as a child.
std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "/proc/self/exe";
}

}  // namespace

// `telvar_bench --learn [--smoke]` runs the learn section (see
// bench/learn_suite.h) and prints it as JSON.
// `telvar_bench --peak-memory` prints the peak resident memory of a 1e6-AP
// load with digest check beside its floor (the index the lookups need, filled
// through a small buffer) and beside a process that loads nothing, in KiB,
// each measured in a fresh process, the index's own size and how much of
// each process is libcrypto's library file resident; and the locate
// tool's peak against the scans it reads (bench/locate_memory.h); otherwise
// the benchmarks run.
int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--peak-child") == 0) {
    if (!RunPeakChild(argv[2], argv[3], std::stoul(argv[4]),
                      std::stoul(argv[5]))) {
      return 1;
    }
    std::printf("%ld %ld\n", OwnPeakKib(), OwnLibcryptoPagesKib());
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--locate-child") == 0) {
    return telvar_bench::RunLocateChild(argv[2], argv[3], argv[4]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--learn-child") == 0) {
    return telvar_bench::RunLearnChild(argv[2], argv[3]);
  }
  if (argc > 1 && std::strcmp(argv[1], "--learn") == 0) {
    const bool smoke = argc > 2 && std::strcmp(argv[2], "--smoke") == 0;
    return telvar_bench::RunLearnSuite(SelfPath(), smoke);
  }
  if (argc > 1 && std::strcmp(argv[1], "--peak-memory") == 0) {
    std::string error;
    const ScratchTile* file = ScratchTile::Shared(1000000, &error);
    if (file == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const std::string self_path = SelfPath();
    const char* self = self_path.c_str();
    long idle_libcrypto = -1;
    long sha1_libcrypto = -1;
    long library_libcrypto = -1;
    long idle = PeakKib(self, "idle", *file, &idle_libcrypto);
    long sha1 = PeakKib(self, "sha1", *file, &sha1_libcrypto);
    long library = PeakKib(self, "library", *file, &library_libcrypto);
    long init_libcrypto = -1;
    long fetched_libcrypto = -1;
    long oneshot_libcrypto = -1;
    PeakKib(self, "crypto-init", *file, &init_libcrypto);
    PeakKib(self, "sha1-fetched", *file, &fetched_libcrypto);
    PeakKib(self, "sha1-oneshot", *file, &oneshot_libcrypto);
    long floor = PeakKib(self, "floor", *file);
    const size_t index_kib =
        (file->layout().aps.size() * sizeof(telvar::MacAddress) + 1023) / 1024;
    const std::string locate =
        telvar_bench::LocateMemoryJson(self_path, TELVAR_TILE_TOOL, &error);
    if (locate.empty()) std::fprintf(stderr, "locate: %s\n", error.c_str());
    std::printf(
        "{\"idle_kib\": %ld, \"sha1_kib\": %ld, \"library_kib\": %ld, "
        "\"floor_kib\": %ld, \"index_kib\": %zu, "
        "\"idle_libcrypto_kib\": %ld, \"sha1_libcrypto_kib\": %ld, "
        "\"library_libcrypto_kib\": %ld, \"init_libcrypto_kib\": %ld, "
        "\"fetched_libcrypto_kib\": %ld, \"oneshot_libcrypto_kib\": %ld, "
        "\"locate\": %s}\n",
        idle, sha1, library, floor, index_kib, idle_libcrypto, sha1_libcrypto,
        library_libcrypto, init_libcrypto, fetched_libcrypto, oneshot_libcrypto,
        locate.empty() ? "null" : locate.c_str());
    return idle < 0 || sha1 < 0 || library < 0 || floor < 0 || locate.empty()
               ? 1
               : 0;
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
