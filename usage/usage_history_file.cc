// The usage history file: saving and loading the tile histories, the
// digest that guards the file, and the matching of stored entries to tiles.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <telvar/host/controller.h>
#include <telvar/host/log.h>
#include <telvar/tile_file.h>

#include "tile/file_digest.h"
#include "usage/tile_usage_recorder_impl.h"
#include "usage/usage_clock.h"
#include "usage/usage_history_format.h"
#include "util/file_replacement.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileUsage";

// The digest reads the file in pieces of this size.
constexpr size_t kDigestReadChunk = 32;

using UsageList = ostrel::List<TileUsageRecord>;

// ---- images ----

// Every structure goes to and comes from the file as one image; a short
// write or read is charged to the field the cut falls into, as the result
// codes name the field.

bool WriteBytes(std::FILE* file, const unsigned char* data, size_t n) {
  return std::fwrite(data, 1, n, file) == n;
}

bool ReadBytes(std::FILE* file, unsigned char* data, size_t n) {
  return std::fread(data, 1, n, file) == n;
}

// Returns 0, or 101 to 105 for the descriptor field that was not written.
int WriteDescriptor(std::FILE* file, const TileDescriptor& desc) {
  unsigned char image[usage::kDescriptorLength];
  usage::EncodeTo(desc, image);
  const size_t written = std::fwrite(image, 1, sizeof(image), file);
  if (written == sizeof(image)) return 0;
  return 101 + static_cast<int>(usage::MissingDescriptorField(written));
}

// Returns 0, or 201 to 206 for the record field that was not written.
int WriteRecord(std::FILE* file, const TileUsageRecord& record) {
  unsigned char image[usage::kRecordLength];
  usage::EncodeTo(record, image);
  const size_t written = std::fwrite(image, 1, sizeof(image), file);
  if (written == sizeof(image)) return 0;
  return 201 + static_cast<int>(usage::MissingRecordField(written));
}

// Returns 0, or 101 to 105 for the descriptor field that was not read.
int ReadDescriptor(std::FILE* file, TileDescriptor* desc) {
  unsigned char image[usage::kDescriptorLength];
  const size_t got = std::fread(image, 1, sizeof(image), file);
  const size_t decoded = usage::DecodeFrom(image, image + got, desc);
  if (decoded == sizeof(image)) return 0;
  return 101 + static_cast<int>(usage::MissingDescriptorField(decoded));
}

// Returns 0, or 201 to 206 for the record field that was not read.
int ReadRecord(std::FILE* file, TileUsageRecord* record) {
  unsigned char image[usage::kRecordLength];
  const size_t got = std::fread(image, 1, sizeof(image), file);
  const size_t decoded = usage::DecodeFrom(image, image + got, record);
  if (decoded == sizeof(image)) return 0;
  return 201 + static_cast<int>(usage::MissingRecordField(decoded));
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

// Erases the records of `history` that are too old.
void EraseTooOldRecords(UsageList* history, int64_t cut_off) {
  UsageList::Node* node = history->head();
  while (node != nullptr) {
    UsageList::Node* next = node->next;
    if (IsTooOld(node->value, cut_off)) {
      if (pController->usageDebugLog) {
        dumpUsageRec(node->value);
        ostrel::log_verbose(kTag, "record too old, delete without saving");
      }
      if (history->erase(node) != 0) return;
    }
    node = next;
  }
}

// Writes the entry of one tile, after erasing its records that are too
// old. Returns 0 or the code of the field that could not be written.
int WriteTileEntry(std::FILE* file, TileWithUsage* tile, int64_t cut_off) {
  const TileFile& tile_file = *tile->tileFile;
  TileDescriptor desc;
  desc.latitude = tile_file.latitude_deg;
  desc.longitude = tile_file.longitude_deg;
  desc.latitudeStep = static_cast<float>(tile_file.step_in_latitude_deg);
  desc.longitudeStep = static_cast<float>(tile_file.step_in_longitude_deg);
  if (tile->usageList != nullptr) {
    EraseTooOldRecords(tile->usageList, cut_off);
    desc.recordCount = tile->usageList->count();
  }

  int code = WriteDescriptor(file, desc);
  if (code != 0) return code;
  ostrel::log_verbose(kTag, "saving tile around (%.4f, %.4f) with %d rec",
                      desc.latitude, desc.longitude, desc.recordCount);

  if (tile->usageList == nullptr) return 0;
  for (auto* node = tile->usageList->head(); node != nullptr;
       node = node->next) {
    dumpUsageRec(node->value);
    code = WriteRecord(file, node->value);
    if (code != 0) return code;
  }
  return 0;
}

// ---- loading ----

// Codes whose failure says nothing against the file itself: the file stays.
bool FileIsSound(int code) { return code == 3 || code == 110 || code == 111; }

// Reads one tile entry and, when it names a tile without a history, gives
// that tile the entry's records that are not too old, in the file's order.
int ReadTileEntry(TileUsageRecorderImpl& recorder, std::FILE* file,
                  int64_t cut_off) {
  TileDescriptor desc;
  int code = ReadDescriptor(file, &desc);
  if (code != 0) return code;
  ostrel::log_verbose(kTag,
                      "Loading usage history for (%.4f,%.4f), # of rec %d",
                      desc.latitude, desc.longitude, desc.recordCount);

  TileWithUsage* tile = recorder.findTileWithDesc(desc);
  if (tile == nullptr) {
    ostrel::log_verbose(kTag,
                        "Cannot find a tile file to match with usage history "
                        "around (%.4f, %.4f)",
                        desc.latitude, desc.longitude);
  }

  // Filled at the front, newest record of the file last; copying it into
  // the tile's list at the front again restores the file's order.
  UsageList loaded;
  for (int32_t i = 0; i < desc.recordCount; ++i) {
    TileUsageRecord record;
    code = ReadRecord(file, &record);
    if (code != 0) return code;
    if (tile == nullptr) continue;
    const bool debug_log = pController->usageDebugLog;
    if (debug_log) dumpUsageRec(record);
    if (IsTooOld(record, cut_off)) {
      if (debug_log) ostrel::log_verbose(kTag, "record too old, ignore");
      continue;
    }
    loaded.insertFront(record);
  }
  if (tile == nullptr) return 0;

  tile->usageList = new (std::nothrow) UsageList();
  if (tile->usageList == nullptr) return 110;
  if (loaded.copyInto(*tile->usageList) != 0) return 111;
  return 0;
}

// Steps of a load from the stored digest on. Returns 0 or the code of the
// first failure.
int ReadHistoryFile(TileUsageRecorderImpl& recorder, std::FILE* file) {
  unsigned char stored[usage::kDigestLength];
  if (!ReadBytes(file, stored, sizeof(stored))) return 4;
  unsigned char computed[usage::kDigestLength] = {};
  if (recorder.calculateDigestEvp(computed, file) != 0) return 5;
  if (std::memcmp(stored, computed, sizeof(stored)) != 0) {
    ostrel::log_error(kTag, "cache log file corrupted. abort.");
    return 6;
  }
  if (std::fseek(file, usage::kTileCountOffset, SEEK_SET) != 0) return 7;

  unsigned char count_image[usage::kTileCountLength];
  if (!ReadBytes(file, count_image, sizeof(count_image))) return 8;
  const int32_t tile_count = usage::DecodeTileCount(count_image);
  if (tile_count <= 0) return 9;
  ostrel::log_verbose(kTag, "the usage history file contains %d tiles",
                      tile_count);

  const int64_t cut_off = CutOffSecond();
  for (int32_t i = 0; i < tile_count; ++i) {
    int code = ReadTileEntry(recorder, file, cut_off);
    if (code != 0) return code;
  }
  return 0;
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
    switch (tile::DigestStream(stream, chunk, sizeof(chunk),
                               tile::CryptoFailures::kStop, output)) {
      case tile::StreamDigestStatus::kOk:
        break;
      case tile::StreamDigestStatus::kNoMemory:
      case tile::StreamDigestStatus::kInitFailed:
        result = 4;
        break;
      case tile::StreamDigestStatus::kUpdateFailed:
        result = 101;
        break;
      case tile::StreamDigestStatus::kFinalFailed:
        result = 10;
        break;
    }
  }
  if (result != 0) {
    ostrel::log_error(kTag, "calculateDigestEvp result %d", result);
  }
  return result;
}

TileWithUsage* TileUsageRecorderImpl::findTileWithDesc(
    const TileDescriptor& desc) {
  if (tileList == nullptr) {
    ostrel::log_error(kTag, "findTileWithDesc failed %d", 2);
    return nullptr;
  }
  for (auto* node = tileList->head(); node != nullptr; node = node->next) {
    TileWithUsage* tile = node->value;
    const TileFile& tile_file = *tile->tileFile;
    const double t = usage::kMatchTolerance;
    if (std::fabs(tile_file.latitude_deg - desc.latitude) < t &&
        std::fabs(tile_file.longitude_deg - desc.longitude) < t &&
        std::fabs(tile_file.step_in_latitude_deg -
                  static_cast<double>(desc.latitudeStep)) < t &&
        std::fabs(tile_file.step_in_longitude_deg -
                  static_cast<double>(desc.longitudeStep)) < t) {
      if (tile->usageList != nullptr) {
        // The tile gathered or was given a history already; it keeps it.
        ostrel::log_error(kTag, "findTileWithDesc failed %d", 101);
        return nullptr;
      }
      return tile;
    }
  }
  return nullptr;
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
  const unsigned char no_digest[usage::kDigestLength] = {};
  if (!WriteBytes(file, no_digest, sizeof(no_digest))) return SaveFailed(5);
  const int32_t tile_count = tileList->count();
  unsigned char count_image[usage::kTileCountLength];
  usage::EncodeTileCount(tile_count, count_image);
  if (!WriteBytes(file, count_image, sizeof(count_image))) {
    return SaveFailed(6);
  }
  ostrel::log_verbose(kTag, "writing %d tiles", tile_count);

  const int64_t cut_off = CutOffSecond();
  for (auto* node = tileList->head(); node != nullptr; node = node->next) {
    int code = WriteTileEntry(file, node->value, cut_off);
    if (code != 0) return SaveFailed(code);
  }

  if (std::fseek(file, usage::kTileCountOffset, SEEK_SET) != 0) {
    return SaveFailed(10);
  }
  unsigned char digest[usage::kDigestLength] = {};
  if (calculateDigestEvp(digest, file) != 0) return SaveFailed(11);
  if (std::fseek(file, 0, SEEK_SET) != 0) return SaveFailed(12);
  if (!WriteBytes(file, digest, sizeof(digest))) return SaveFailed(13);
  if (!replacement.Commit()) return SaveFailed(20);
  dirty = false;
  return 0;
}

int TileUsageRecorderImpl::loadFromFile(const char* path) {
  int code = 0;
  if (path == nullptr) {
    ostrel::log_error(kTag, "loadFromFile failed %d", 2);
    return 0;
  }
  if (tileList == nullptr) {
    code = 3;
  } else {
    ostrel::log_debug(kTag, "loading file [%s]", path);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
      // The normal case on a first start.
      ostrel::log_verbose(kTag, "loadFromFile [%s] failed, but error ignored",
                          path);
      return 0;
    }
    code = ReadHistoryFile(*this, file);
    if (std::fclose(file) != 0 && code == 0) code = 10;
  }
  if (code == 0) {
    dirty = false;
    return 0;
  }

  ostrel::log_error(kTag, "loadFromFile failed %d", code);
  ostrel::log_info(kTag, "Try unlinking file %s", path);
  // Only a file that failed for its own damage goes; one refused for want
  // of a tile list or of memory is kept for the next load.
  if (!FileIsSound(code)) unlink(path);
  return 0;
}

}  // namespace telvar
