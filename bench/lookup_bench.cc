// AP lookups on a loaded tile: the presence lookup, a binary search of the
// in-memory MAC index, against the position lookup, which adds reading and
// decoding one AP record from the tile file and an info log line per hit.
//
// For comparison two readers of one AP record that live here, not in the
// library: a seek and single-byte reads through a stdio stream (with glibc
// every seek is an lseek, and a record outside the stream's buffer costs a
// read of a whole buffer as well), and one pread of the record on the
// stream's descriptor, which is how the library reads it.
//
//   lookup_bench --benchmark_min_time=0.2
//
// Log lines go to a sink that drops them, so the lookups pay for formatting
// each line but not for writing it; BM_PositionLookupLogOff shows the
// lookup when the lines are below the shown level and never formatted.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <telvar/host/log.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file.h>

#include "bench/scratch_tile.h"
#include "benchmark/benchmark.h"

namespace {

using telvar_bench::LookupQueries;
using telvar_bench::ScratchTile;

// Searched MACs cycle through this many queries; a power of two.
constexpr size_t kQueryCount = 4096;
constexpr size_t kQueryMask = kQueryCount - 1;

void DiscardLogLine(ostrel::LogLevel, const char*, const char*, void*) {}

enum class LogMode {
  kDiscard,  // every line formatted and handed to a sink that drops it
  kOff,      // info and lower below the shown level: nothing formatted
};

class ScopedLogMode {
 public:
  explicit ScopedLogMode(LogMode mode) {
    if (mode == LogMode::kDiscard) {
      ostrel::SetLogSink(DiscardLogLine, nullptr);
    } else {
      ostrel::SetLogSink(nullptr, nullptr);
      ostrel::SetLogLevel(ostrel::kLogError);
    }
  }
  ~ScopedLogMode() {
    ostrel::SetLogSink(nullptr, nullptr);
    ostrel::SetLogLevel(ostrel::kLogInfo);
  }
  ScopedLogMode(const ScopedLogMode&) = delete;
  ScopedLogMode& operator=(const ScopedLogMode&) = delete;
};

// The tile of `apCount` APs, loaded with digest check, kept open until the
// program ends.
telvar::TileFile* SharedLoadedTile(const ScratchTile& file, size_t apCount,
                                   std::string* error) {
  static std::map<size_t, std::unique_ptr<telvar::TileFile>> tiles;
  std::unique_ptr<telvar::TileFile>& tile = tiles[apCount];
  if (tile != nullptr) return tile.get();
  std::unique_ptr<telvar::TileFile> fresh(telvar::TileFile::createInstance());
  int result = fresh->setFileNameDup(file.path().c_str());
  if (result == 0) result = fresh->loadHeaderAndIndex(true);
  if (result != 0) {
    *error = "tile does not load: " + std::to_string(result);
    return nullptr;
  }
  tile = std::move(fresh);
  return tile.get();
}

// state.range(0): APs in the tile. `hits`: search MACs of the tile, else
// MACs of no AP. `load`: load the tile into a tile file object too.
struct LookupFixture {
  const ScratchTile* file = nullptr;
  telvar::TileFile* tile = nullptr;
  LookupQueries queries;
  bool hits = true;

  bool setUp(benchmark::State& state, bool searchHits, bool load) {
    const size_t apCount = static_cast<size_t>(state.range(0));
    hits = searchHits;
    std::string error;
    file = ScratchTile::Shared(apCount, &error);
    if (file != nullptr && load)
      tile = SharedLoadedTile(*file, apCount, &error);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return false;
    }
    queries = telvar_bench::MakeQueries(*file, hits, kQueryCount);
    return true;
  }
};

void BM_PresenceLookup(benchmark::State& state) {
  ScopedLogMode log(LogMode::kDiscard);
  LookupFixture f;
  if (!f.setUp(state, state.range(1) != 0, true)) return;
  size_t i = 0;
  for (auto _ : state) {
    bool found = false;
    const int result = f.tile->lookup(found, f.queries.macs[i & kQueryMask]);
    if (result != 0 || found != f.hits) {
      state.SkipWithError("presence lookup answered wrongly");
      break;
    }
    ++i;
  }
}

void PositionLookups(benchmark::State& state, LogMode mode) {
  ScopedLogMode log(mode);
  LookupFixture f;
  if (!f.setUp(state, state.range(1) != 0, true)) return;
  size_t i = 0;
  for (auto _ : state) {
    bool found = false;
    telvar::Point2DER position;
    const int result = f.tile->lookup(found, f.queries.macs[i & kQueryMask],
                                      position, nullptr, 0);
    if (result != 0 || found != f.hits) {
      state.SkipWithError("position lookup answered wrongly");
      break;
    }
    benchmark::DoNotOptimize(position);
    ++i;
  }
}

void BM_PositionLookup(benchmark::State& state) {
  PositionLookups(state, LogMode::kDiscard);
}

void BM_PositionLookupLogOff(benchmark::State& state) {
  PositionLookups(state, LogMode::kOff);
}

// One AP record of the scratch tile, read by one of the two readers.
class RecordReader {
 public:
  explicit RecordReader(const ScratchTile& file)
      : layout_(file.layout()),
        stream_(std::fopen(file.path().c_str(), "r")),
        length_(2 * 2 + 2) {}
  ~RecordReader() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  bool isOpen() const { return stream_ != nullptr; }

  // Seek to the record, then one fgetc per byte.
  bool readBySeekAndBytes(unsigned entry, unsigned char* record) {
    if (std::fseek(stream_, offsetOf(entry), SEEK_SET) != 0) return false;
    for (size_t i = 0; i < length_; ++i) {
      const int byte = std::fgetc(stream_);
      if (byte == EOF) return false;
      record[i] = static_cast<unsigned char>(byte);
    }
    return true;
  }

  // One pread of the whole record.
  bool readByPread(unsigned entry, unsigned char* record) {
    return pread(fileno(stream_), record, length_, offsetOf(entry)) ==
           static_cast<ssize_t>(length_);
  }

  // Whether the record holds the north and east codes the writer wrote.
  bool holdsWrittenCodes(unsigned entry, const unsigned char* record) const {
    const uint32_t north = (uint32_t{record[0]} << 8) | record[1];
    const uint32_t east = (uint32_t{record[2]} << 8) | record[3];
    return north == layout_.aps[entry].northCode &&
           east == layout_.aps[entry].eastCode;
  }

 private:
  long offsetOf(unsigned entry) const {
    return static_cast<long>(layout_.apSectionOffset +
                             entry * layout_.recordSize);
  }

  const telvar::writer::StoredTileLayout& layout_;
  std::FILE* stream_;
  const size_t length_;  // north and east codes, error and HEPE bytes
};

enum class Reader { kSeekAndBytes = 0, kPread = 1 };

bool ReadRecord(RecordReader& reader, Reader how, unsigned entry,
                unsigned char* record) {
  return how == Reader::kPread ? reader.readByPread(entry, record)
                               : reader.readBySeekAndBytes(entry, record);
}

// The record of each hit query, nothing else.
void RecordReads(benchmark::State& state, Reader how) {
  LookupFixture f;
  if (!f.setUp(state, true, false)) return;
  RecordReader reader(*f.file);
  if (!reader.isOpen()) {
    state.SkipWithError("cannot open the tile");
    return;
  }
  unsigned char record[8];
  size_t i = 0;
  for (auto _ : state) {
    const unsigned entry = f.queries.entries[i & kQueryMask];
    if (!ReadRecord(reader, how, entry, record) ||
        !reader.holdsWrittenCodes(entry, record)) {
      state.SkipWithError("AP record read wrongly");
      break;
    }
    ++i;
  }
}

void BM_RecordReadSeekAndBytes(benchmark::State& state) {
  RecordReads(state, Reader::kSeekAndBytes);
}

void BM_RecordReadPread(benchmark::State& state) {
  RecordReads(state, Reader::kPread);
}

// The library's presence lookup followed by a read of the found AP's record
// with one of the two readers: the position lookup's search and read
// without its decoding and logging. state.range(1): 1 for pread.
void BM_SearchThenRecordRead(benchmark::State& state) {
  ScopedLogMode log(LogMode::kDiscard);
  const Reader how =
      state.range(1) != 0 ? Reader::kPread : Reader::kSeekAndBytes;
  LookupFixture f;
  if (!f.setUp(state, true, true)) return;
  RecordReader reader(*f.file);
  if (!reader.isOpen()) {
    state.SkipWithError("cannot open the tile");
    return;
  }
  unsigned char record[8];
  size_t i = 0;
  for (auto _ : state) {
    bool found = false;
    const int result = f.tile->lookup(found, f.queries.macs[i & kQueryMask]);
    const unsigned entry = f.queries.entries[i & kQueryMask];
    if (result != 0 || !found || !ReadRecord(reader, how, entry, record) ||
        !reader.holdsWrittenCodes(entry, record)) {
      state.SkipWithError("search or record read went wrong");
      break;
    }
    ++i;
  }
}

BENCHMARK(BM_PresenceLookup)
    ->ArgNames({"aps", "hit"})
    ->ArgsProduct({{1000, 100000}, {1, 0}});
BENCHMARK(BM_PositionLookup)
    ->ArgNames({"aps", "hit"})
    ->ArgsProduct({{1000, 100000}, {1, 0}});
BENCHMARK(BM_PositionLookupLogOff)
    ->ArgNames({"aps", "hit"})
    ->ArgsProduct({{1000, 100000}, {1}});
BENCHMARK(BM_RecordReadSeekAndBytes)->ArgName("aps")->Arg(1000)->Arg(100000);
BENCHMARK(BM_RecordReadPread)->ArgName("aps")->Arg(1000)->Arg(100000);
BENCHMARK(BM_SearchThenRecordRead)
    ->ArgNames({"aps", "pread"})
    ->ArgsProduct({{1000, 100000}, {0, 1}});

}  // namespace
