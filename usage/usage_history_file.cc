// The usage history file: saving and loading the tile histories, the
// digest that guards the file, and the matching of stored entries to tiles.
//
// A save encodes the file into one buffer a piece at a time, each piece
// digested and written as it fills (history_file_writer.h); a load reads
// the file at once and decodes from memory. Result codes still name the
// field of the file that a short write or read cut into.

#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <telvar/host/controller.h>
#include <telvar/host/log.h>
#include <telvar/openssl_error.h>
#include <telvar/tile_file.h>

#include "tile/file_digest.h"
#include "usage/history_file_writer.h"
#include "usage/history_prefetcher.h"
#include "usage/tile_origin_index.h"
#include "usage/tile_usage_recorder_impl.h"
#include "usage/usage_clock.h"
#include "usage/usage_history_format.h"
#include "usage/usage_record_dump.h"
#include "util/file_replacement.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileUsage";

// calculateDigestEvp reads its stream in pieces of this size.
constexpr size_t kDigestReadChunk = 32;

using UsageList = ostrel::List<TileUsageRecord>;
using TileList = ostrel::List<TileWithUsage*>;

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

// ---- digest ----

// Logs a failure of calculateDigestEvp (or of its in-memory counterpart).
int DigestResult(int result) {
  if (result != 0) {
    ostrel::log_error(kTag, "calculateDigestEvp result %d", result);
  }
  return result;
}

// The code of calculateDigestEvp for each way a digest ends.
int DigestCode(tile::StreamDigestStatus status) {
  switch (status) {
    case tile::StreamDigestStatus::kOk:
      return 0;
    case tile::StreamDigestStatus::kNoMemory:
    case tile::StreamDigestStatus::kInitFailed:
      return 4;
    case tile::StreamDigestStatus::kUpdateFailed:
      return 101;
    case tile::StreamDigestStatus::kFinalFailed:
      return 10;
  }
  return 4;  // not reached
}

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// DigestImage without its log line: the status tells a digest that found
// no memory (the data is not to blame) from one libcrypto refused.
tile::StreamDigestStatus DigestImageSteps(const unsigned char* data, size_t n,
                                          unsigned char* output) {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (context == nullptr) return tile::StreamDigestStatus::kNoMemory;
  if (EVP_DigestInit(context.get(), EVP_sha1()) != 1) {
    return tile::StreamDigestStatus::kInitFailed;
  }
  if (n > 0 && EVP_DigestUpdate(context.get(), data, n) != 1) {
    dump_openssl_error();
    return tile::StreamDigestStatus::kUpdateFailed;
  }
  if (EVP_DigestFinal(context.get(), output, nullptr) != 1) {
    dump_openssl_error();
    return tile::StreamDigestStatus::kFinalFailed;
  }
  return tile::StreamDigestStatus::kOk;
}

// SHA-1 of the n bytes at `data` into the 20 bytes at `output`, in one
// pass; logs the failures of calculateDigestEvp, with its codes.
tile::StreamDigestStatus DigestImage(const unsigned char* data, size_t n,
                                     unsigned char* output) {
  const tile::StreamDigestStatus status = DigestImageSteps(data, n, output);
  DigestResult(DigestCode(status));
  return status;
}

// ---- age ----

// Records stamped before this second are too old. Taken in 64 bits so
// that no setting can overflow it.
int64_t CutOffSecond() {
  const int32_t now = usage::CurrentTimestamp();
  const int32_t max_age = pController->usageRecordMaxAgeSec;
  return now > max_age ? static_cast<int64_t>(now) - max_age : 0;
}

bool IsTooOld(const TileUsageRecord& record, int64_t cut_off) {
  return record.timestamp < cut_off;
}

// ---- saving ----

int SaveFailed(int code) {
  ostrel::log_error(kTag, "saveToFile failed %d", code);
  return code;
}

// The piece that a save of `tiles` encodes into: the whole file when it
// is shorter than HistoryFileWriter::kLargestPiece (an upper bound once
// records too old are erased), else the largest piece. Walks the list only
// as far as the largest piece reaches.
size_t PieceCapacity(const TileList& tiles) {
  constexpr size_t kLargest = usage::HistoryFileWriter::kLargestPiece;
  size_t total = usage::kTileCountOffset + usage::kTileCountLength;
  for (auto* node = tiles.head(); node != nullptr; node = node->next) {
    const UsageList* history = node->value->usageList;
    const size_t records = history != nullptr ? history->count() : 0;
    const size_t room = kLargest - total;  // total < kLargest
    if (room <= usage::kDescriptorLength ||
        (room - usage::kDescriptorLength) / usage::kRecordLength <= records) {
      return kLargest;
    }
    total += usage::kDescriptorLength + records * usage::kRecordLength;
  }
  return total;
}

// Logs and erases a record too old to be saved; false when the list
// refuses the erasure (the record then stays, and is saved).
bool EraseTooOld(UsageList* history, UsageList::Node* node,
                 usage::RecordDumper* dumper) {
  if (pController->usageDebugLog) {
    dumper->Dump(node->value);
    ostrel::log_verbose(kTag, "record too old, delete without saving");
  }
  return history->erase(node) == 0;
}

// Erases the records of `history` that are too old and encodes the others
// at `dst`, from the head on, in one walk. Returns the bytes encoded.
// REQUIRES: dst has room for every record of the history.
size_t EraseTooOldAndEncode(UsageList* history, int64_t cut_off,
                            usage::RecordDumper* dumper, unsigned char* dst) {
  bool erasing = true;  // until the list refuses an erasure
  unsigned char* const start = dst;
  history->forEachNode([&](UsageList::Node* node) {
    // Encoded before it is judged: a record erased leaves its bytes to be
    // overwritten by the next one.
    usage::EncodeTo(node->value, dst);
    if (erasing && IsTooOld(node->value, cut_off)) {
      if (EraseTooOld(history, node, dumper)) return;
      erasing = false;
    }
    dst += usage::kRecordLength;
  });
  return static_cast<size_t>(dst - start);
}

// Erases the records of `history` that are too old, from the head on,
// until the list refuses an erasure.
void EraseTooOldRecords(UsageList* history, int64_t cut_off,
                        usage::RecordDumper* dumper) {
  UsageList::Node* next = nullptr;
  for (UsageList::Node* node = history->head(); node != nullptr; node = next) {
    next = node->next;
    if (IsTooOld(node->value, cut_off) && !EraseTooOld(history, node, dumper)) {
      return;
    }
  }
}

// Encodes every record of `history`, from the head on, handing pieces on
// as they fill.
void EncodeRecords(const UsageList& history, usage::HistoryFileWriter* writer) {
  for (auto* node = history.head(); node != nullptr; node = node->next) {
    usage::EncodeTo(node->value, writer->Room(usage::kRecordLength));
    writer->Encoded(usage::kRecordLength);
  }
}

// Encodes the entry of one tile, after erasing its records that are too
// old: the descriptor, then the records.
void EncodeTileEntry(TileWithUsage* tile, int64_t cut_off, bool verbose,
                     usage::RecordDumper* dumper,
                     usage::HistoryFileWriter* writer) {
  const TileFile& tile_file = *tile->tileFile;
  TileDescriptor desc;
  desc.latitude = tile_file.latitude_deg;
  desc.longitude = tile_file.longitude_deg;
  desc.latitudeStep = static_cast<float>(tile_file.step_in_latitude_deg);
  desc.longitudeStep = static_cast<float>(tile_file.step_in_longitude_deg);
  UsageList* history = tile->usageList;
  const size_t records = history != nullptr ? history->count() : 0;
  if (records <=
      (writer->capacity() - usage::kDescriptorLength) / usage::kRecordLength) {
    // The usual case: the whole entry in the piece, in one walk; the
    // descriptor, which counts what the walk kept, goes in front after.
    const size_t bound =
        usage::kDescriptorLength + records * usage::kRecordLength;
    unsigned char* dst = writer->Room(bound);
    size_t length = usage::kDescriptorLength;
    if (history != nullptr) {
      length += EraseTooOldAndEncode(history, cut_off, dumper,
                                     dst + usage::kDescriptorLength);
      desc.recordCount = history->count();
    }
    usage::EncodeTo(desc, dst);
    writer->Encoded(length);
  } else {
    // A history longer than a piece: erased first, so that the descriptor
    // in front of its records can count them, then encoded record by
    // record.
    EraseTooOldRecords(history, cut_off, dumper);
    desc.recordCount = history->count();
    usage::EncodeTo(desc, writer->Room(usage::kDescriptorLength));
    writer->Encoded(usage::kDescriptorLength);
    EncodeRecords(*history, writer);
  }
  if (verbose) {
    ostrel::log_verbose(kTag, "saving tile around (%.4f, %.4f) with %d rec",
                        desc.latitude, desc.longitude, desc.recordCount);
    // The dumps of the saved records follow the tile's line.
    if (history != nullptr) {
      for (auto* node = history->head(); node != nullptr; node = node->next) {
        dumper->Dump(node->value);
      }
    }
  }
}

// Encodes the file of `tiles` into `writer`, from the tile count on.
void EncodeFile(TileList& tiles, usage::HistoryFileWriter* writer) {
  const int32_t tile_count = tiles.count();
  usage::EncodeTileCount(tile_count, writer->Room(usage::kTileCountLength));
  writer->Encoded(usage::kTileCountLength);
  ostrel::log_verbose(kTag, "writing %d tiles", tile_count);

  const int64_t cut_off = CutOffSecond();
  // Asked once: nothing within the save changes whether the lines show.
  const bool verbose = ostrel::log_is_shown(ostrel::kLogVerbose);
  usage::RecordDumper dumper;
  // The histories come to the cache ahead of their encoding, instead of one
  // record at a time as the walk reaches them.
  usage::HistoryPrefetcher prefetcher(tiles.head());
  for (auto* node = tiles.head(); node != nullptr; node = node->next) {
    prefetcher.Step();
    EncodeTileEntry(node->value, cut_off, verbose, &dumper, writer);
  }
}

// The code of a write of the file of `tiles`, as encoded, that stopped
// after its first `written` bytes: that of the field the cut falls into.
// REQUIRES: written is less than the file's length.
int ShortWriteCode(const TileList& tiles, uint64_t written) {
  if (written < usage::kTileCountOffset) return 5;
  uint64_t entry = usage::kTileCountOffset + usage::kTileCountLength;
  if (written < entry) return 6;
  for (auto* node = tiles.head(); node != nullptr; node = node->next) {
    const uint64_t records_at = entry + usage::kDescriptorLength;
    if (written < records_at) {
      return 101 + static_cast<int>(usage::MissingDescriptorField(
                       static_cast<size_t>(written - entry)));
    }
    const UsageList* history = node->value->usageList;
    const uint64_t records = history != nullptr ? history->count() : 0;
    const uint64_t end = records_at + records * usage::kRecordLength;
    if (written < end) {
      const auto into_record =
          static_cast<size_t>((written - records_at) % usage::kRecordLength);
      return 201 + static_cast<int>(usage::MissingRecordField(into_record));
    }
    entry = end;
  }
  return 5;  // not reached: the cut lies within the file
}

// The code of a save whose output ended as `writer` says.
int OutputCode(const TileList& tiles, const usage::HistoryFileWriter& writer,
               usage::HistoryFileWriter::Outcome outcome) {
  using Outcome = usage::HistoryFileWriter::Outcome;
  switch (outcome) {
    case Outcome::kWritten:
      return 0;
    case Outcome::kDigestFailed:
      DigestResult(DigestCode(writer.digest_status()));
      return 11;
    case Outcome::kCutShort:
      return ShortWriteCode(tiles, writer.written());
    case Outcome::kSeekFailed:
      return 12;
    case Outcome::kDigestWriteFailed:
      return 13;
  }
  return 11;  // not reached
}

// ---- loading ----

// How a load ended: the code of its first failure (0 for none), and
// whether the cause lay outside the file. A file refused for want of a tile
// list or of memory says nothing against itself and stays for the next
// load; every other failure deletes it. The cause is kept beside the code
// because a code may name both: 5 is a digest that could not be computed,
// for want of memory or because libcrypto failed.
struct LoadStatus {
  int code;
  bool file_is_sound;
};

LoadStatus Loaded() { return LoadStatus{0, true}; }
LoadStatus FileFailure(int code) { return LoadStatus{code, false}; }
LoadStatus OutOfMemory(int code) { return LoadStatus{code, true}; }

// The tile that an entry naming `first` gives its history to: `first`
// unless it already has a history, which it then keeps.
TileWithUsage* TakeIfWithoutHistory(TileWithUsage* first) {
  if (first != nullptr && first->usageList != nullptr) {
    ostrel::log_error(kTag, "findTileWithDesc failed %d", 101);
    return nullptr;
  }
  return first;
}

// Reads `file` from its position to its end into *block (*length bytes),
// in one block of the size the file reports, grown only if the file turns
// out longer. A read error counts as the end. False when out of memory.
bool ReadToEnd(std::FILE* file, Block* block, size_t* length) {
  size_t capacity = 1;  // one byte more than expected: the end is seen
  struct stat status;
  const off_t position = ftello(file);  // a long may have 32 bits
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
      position >= 0 && status.st_size > position) {
    const auto rest =
        static_cast<unsigned long long>(status.st_size - position);
    if (rest >= SIZE_MAX) return false;
    capacity += static_cast<size_t>(rest);
  }
  block->reset(static_cast<unsigned char*>(std::calloc(capacity, 1)));
  if (*block == nullptr) return false;
  size_t got = 0;
  while (true) {
    got += std::fread(block->get() + got, 1, capacity - got, file);
    if (got < capacity) break;
    if (capacity > SIZE_MAX / 2) return false;
    auto* grown =
        static_cast<unsigned char*>(std::realloc(block->get(), 2 * capacity));
    if (grown == nullptr) return false;
    // realloc took the old block over: let go of it without freeing.
    (void)block->release();
    block->reset(grown);
    capacity *= 2;
  }
  *length = got;
  return true;
}

// Decodes one tile entry from *cursor (nothing at or past `limit`) and
// moves *cursor past it. When the entry names a tile without a history,
// that tile gets the entry's records that are not too old, in the file's
// order.
LoadStatus DecodeTileEntry(const usage::TileOriginIndex& index,
                           const unsigned char** cursor,
                           const unsigned char* limit, int64_t cut_off,
                           usage::RecordDumper* dumper) {
  TileDescriptor desc;
  const size_t got = usage::DecodeFrom(*cursor, limit, &desc);
  if (got < usage::kDescriptorLength) {
    return FileFailure(101 +
                       static_cast<int>(usage::MissingDescriptorField(got)));
  }
  const unsigned char* records = *cursor + usage::kDescriptorLength;
  ostrel::log_verbose(kTag,
                      "Loading usage history for (%.4f,%.4f), # of rec %d",
                      desc.latitude, desc.longitude, desc.recordCount);

  TileWithUsage* tile = TakeIfWithoutHistory(index.FirstTileNamedBy(desc));
  if (tile == nullptr) {
    ostrel::log_verbose(kTag,
                        "Cannot find a tile file to match with usage history "
                        "around (%.4f, %.4f)",
                        desc.latitude, desc.longitude);
  }

  const size_t count =
      desc.recordCount > 0 ? static_cast<size_t>(desc.recordCount) : 0;
  const size_t available = static_cast<size_t>(limit - records);
  const size_t whole = std::min(count, available / usage::kRecordLength);
  TileUsageRecord record;
  if (tile != nullptr && pController->usageDebugLog) {
    for (size_t i = 0; i < whole; ++i) {
      usage::DecodeFrom(records + i * usage::kRecordLength, limit, &record);
      dumper->Dump(record);
      if (IsTooOld(record, cut_off)) {
        ostrel::log_verbose(kTag, "record too old, ignore");
      }
    }
  }
  if (whole < count) {
    const size_t cut = available - whole * usage::kRecordLength;
    return FileFailure(201 + static_cast<int>(usage::MissingRecordField(cut)));
  }
  *cursor = records + count * usage::kRecordLength;
  if (tile == nullptr) return Loaded();

  tile->usageList = new (std::nothrow) UsageList();
  if (tile->usageList == nullptr) return OutOfMemory(110);
  // The records are all in the file (whole == count): one block for them,
  // filled at the front from the last record on, so that the record stored
  // first ends at the head, as it was when saved.
  const auto last = static_cast<unsigned>(count) - 1;
  tile->usageList->insertFrontFrom(
      static_cast<unsigned>(count), [&](unsigned k) -> const TileUsageRecord* {
        usage::DecodeFrom(records + (last - k) * usage::kRecordLength, limit,
                          &record);
        return IsTooOld(record, cut_off) ? nullptr : &record;
      });
  return Loaded();
}

// Steps of a load from the stored digest on. A failed read counts as the
// end of the file, as in calculateDigestEvp: the digest of what was read
// then disagrees with the stored one (6), as for a file cut short.
LoadStatus ReadHistoryFile(const TileList& tiles, std::FILE* file) {
  // The file is read in two pieces straight into their buffers.
  // Should that fail, the reads go through the stream's buffer instead.
  (void)std::setvbuf(file, nullptr, _IONBF, 0);
  unsigned char stored[usage::kDigestLength];
  if (std::fread(stored, 1, sizeof(stored), file) != sizeof(stored)) {
    return FileFailure(4);
  }
  Block body;
  size_t length = 0;
  if (!ReadToEnd(file, &body, &length)) {
    DigestResult(4);  // no room for what the digest reads
    return OutOfMemory(5);
  }
  unsigned char computed[usage::kDigestLength] = {};
  switch (DigestImage(body.get(), length, computed)) {
    case tile::StreamDigestStatus::kOk:
      break;
    case tile::StreamDigestStatus::kNoMemory:
      return OutOfMemory(5);
    default:
      return FileFailure(5);
  }
  if (std::memcmp(stored, computed, sizeof(stored)) != 0) {
    ostrel::log_error(kTag, "cache log file corrupted. abort.");
    return FileFailure(6);
  }

  if (length < usage::kTileCountLength) return FileFailure(8);
  const int32_t tile_count = usage::DecodeTileCount(body.get());
  if (tile_count <= 0) return FileFailure(9);
  ostrel::log_verbose(kTag, "the usage history file contains %d tiles",
                      tile_count);

  const int64_t cut_off = CutOffSecond();
  // Without memory for the index, entries are matched by walking the list.
  const usage::TileOriginIndex index(tiles);
  usage::RecordDumper dumper;
  const unsigned char* cursor = body.get() + usage::kTileCountLength;
  const unsigned char* limit = body.get() + length;
  for (int32_t i = 0; i < tile_count; ++i) {
    const LoadStatus status =
        DecodeTileEntry(index, &cursor, limit, cut_off, &dumper);
    if (status.code != 0) return status;
  }
  return Loaded();
}

}  // namespace

int TileUsageRecorderImpl::calculateDigestEvp(unsigned char* output,
                                              std::FILE* stream) {
  int result = 0;
  if (stream == nullptr) {
    result = 2;
  } else if (output == nullptr) {
    result = 3;
  } else {
    // The file is digested in pieces on the stack: a failed allocation
    // here would count as an unreadable file and cost the history.
    unsigned char chunk[kDigestReadChunk];
    result = DigestCode(tile::DigestStream(
        stream, chunk, sizeof(chunk), tile::CryptoFailures::kStop, output));
  }
  return DigestResult(result);
}

TileWithUsage* TileUsageRecorderImpl::findTileWithDesc(
    const TileDescriptor& desc) {
  if (tileList == nullptr) {
    ostrel::log_error(kTag, "findTileWithDesc failed %d", 2);
    return nullptr;
  }
  return TakeIfWithoutHistory(usage::FirstTileNamedBy(*tileList, desc));
}

int TileUsageRecorderImpl::saveToFileIfDirty(const char* path) {
  if (path == nullptr) return SaveFailed(2);
  if (tileList == nullptr) return SaveFailed(3);
  if (!dirty) {
    ostrel::log_verbose(kTag, "skipping file [%s]", path);
    return 0;
  }
  ostrel::log_debug(kTag, "saving file [%s]", path);
  if (tileList->count() < 1) {
    // Nothing to keep: no file is the saved state of an empty list.
    unlink(path);
    dirty = false;
    return 0;
  }

  // The previous file stays in place until the new one is complete.
  FileReplacement replacement;
  std::FILE* file = replacement.Create(path, "w+");
  if (file == nullptr) return SaveFailed(4);
  // The piece takes the place of the stream's buffer: without it, no file.
  usage::HistoryFileWriter writer(file);
  if (!writer.Start(PieceCapacity(*tileList))) return SaveFailed(4);
  EncodeFile(*tileList, &writer);
  const int code = OutputCode(*tileList, writer, writer.Finish());
  if (code != 0) return SaveFailed(code);
  if (!replacement.Commit()) return SaveFailed(20);
  dirty = false;
  return 0;
}

int TileUsageRecorderImpl::loadFromFile(const char* path) {
  if (path == nullptr) {
    ostrel::log_error(kTag, "loadFromFile failed %d", 2);
    return 0;
  }
  LoadStatus status = Loaded();
  if (tileList == nullptr) {
    status = LoadStatus{3, true};
  } else {
    ostrel::log_debug(kTag, "loading file [%s]", path);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
      // The normal case on a first start.
      ostrel::log_verbose(kTag, "loadFromFile [%s] failed, but error ignored",
                          path);
      return 0;
    }
    status = ReadHistoryFile(*tileList, file);
    if (std::fclose(file) != 0 && status.code == 0) status = FileFailure(10);
  }
  if (status.code == 0) {
    dirty = false;
    return 0;
  }

  ostrel::log_error(kTag, "loadFromFile failed %d", status.code);
  ostrel::log_info(kTag, "Try unlinking file %s", path);
  if (!status.file_is_sound) unlink(path);
  return 0;
}

}  // namespace telvar
