// telvar-tile usage show: a read-only view of a usage history file.
//
// The file is decoded here with the library's own format unit rather than
// through the recorder's loadFromFile, which deletes a file it cannot read:
// this command never changes or removes the file, whatever its state.

#include <openssl/evp.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <telvar/tile_usage_record.h>

#include "tools/cli/commands.h"
#include "tools/common/hex_text.h"
#include "tools/common/result_text.h"
#include "tools/common/utc_time.h"
#include "usage/usage_history_format.h"

namespace telvar {
namespace cli {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char* kDescriptorFieldNames[] = {
    "record count", "latitude", "longitude", "latitude step", "longitude step"};
constexpr const char* kRecordFieldNames[] = {
    "timestamp", "visitCount",          "adjacentCount",
    "hitCount",  "unconfirmedHitCount", "outlierCount"};

// ---- the file as read ----

struct Totals {
  int64_t visit = 0;
  int64_t adjacent = 0;
  int64_t hit = 0;
  int64_t unconfirmed = 0;
  int64_t outlier = 0;

  void Add(const TileUsageRecord& r) {
    visit += r.visitCount;
    adjacent += r.adjacentCount;
    hit += r.hitCount;
    unconfirmed += r.unconfirmedHitCount;
    outlier += r.outlierCount;
  }
  // APs of the tile found in scans, whatever the fix said.
  int64_t AllHits() const { return hit + unconfirmed + outlier; }
  // Share of the found APs that disagreed with the fix; negative when no
  // AP of the tile was found.
  double OutlierShare() const {
    return AllHits() > 0 ? static_cast<double>(outlier) / AllHits() : -1.0;
  }
};

struct ShownTile {
  TileDescriptor desc;
  std::vector<TileUsageRecord> records;
  Totals totals;
};

struct ShownHistory {
  std::string digest_hex;
  int32_t tile_count = 0;
  std::vector<ShownTile> tiles;
  size_t trailing_bytes = 0;  // after the last entry; the library never
                              // reads them
};

// Reads the whole file into `bytes`; an error text or empty.
std::string ReadWholeFile(const std::string& path, Bytes* bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(path.c_str(), "rb"), &std::fclose);
  if (file == nullptr) {
    return std::string("cannot be opened: ") + std::strerror(errno);
  }
  unsigned char chunk[64 * 1024];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  if (std::ferror(file.get())) return "cannot be read";
  return "";
}

std::string DigestOf(const unsigned char* data, size_t n, unsigned char* out) {
  unsigned int length = 0;
  if (EVP_Digest(data, n, out, &length, EVP_sha1(), nullptr) != 1 ||
      length != usage::kDigestLength) {
    return "the SHA-1 digest cannot be computed";
  }
  return "";
}

// Decodes a history file image; returns what is wrong with it, or empty.
std::string DecodeHistory(const Bytes& file, ShownHistory* shown) {
  if (file.size() < usage::kDigestLength) {
    return "damaged: " + std::to_string(file.size()) +
           " bytes, shorter than the 20-byte digest";
  }
  const unsigned char* p = file.data() + usage::kDigestLength;
  const unsigned char* limit = file.data() + file.size();
  unsigned char computed[usage::kDigestLength];
  std::string error = DigestOf(p, static_cast<size_t>(limit - p), computed);
  if (!error.empty()) return error;
  shown->digest_hex = common::LowerHexText(file.data(), usage::kDigestLength);
  if (std::memcmp(file.data(), computed, sizeof(computed)) != 0) {
    return "damaged: digest mismatch (stored " + shown->digest_hex +
           ", computed " + common::LowerHexText(computed, sizeof(computed)) +
           ")";
  }

  if (static_cast<size_t>(limit - p) < usage::kTileCountLength) {
    return "damaged: the tile count is cut short";
  }
  shown->tile_count = usage::DecodeTileCount(p);
  p += usage::kTileCountLength;
  if (shown->tile_count <= 0) {
    return "damaged: tile count " + std::to_string(shown->tile_count) +
           " (must be 1 or more)";
  }

  for (int32_t t = 0; t < shown->tile_count; ++t) {
    const std::string entry = "tile entry " + std::to_string(t + 1);
    ShownTile tile;
    size_t got = usage::DecodeFrom(p, limit, &tile.desc);
    if (got < usage::kDescriptorLength) {
      return "damaged: " + entry + " at offset " +
             std::to_string(p - file.data()) + " is cut short in its " +
             kDescriptorFieldNames[static_cast<int>(
                 usage::MissingDescriptorField(got))];
    }
    p += usage::kDescriptorLength;
    for (int32_t r = 0; r < tile.desc.recordCount; ++r) {
      TileUsageRecord record;
      got = usage::DecodeFrom(p, limit, &record);
      if (got < usage::kRecordLength) {
        return "damaged: record " + std::to_string(r + 1) + " of " + entry +
               " at offset " + std::to_string(p - file.data()) +
               " is cut short in its " +
               kRecordFieldNames[static_cast<int>(
                   usage::MissingRecordField(got))];
      }
      p += usage::kRecordLength;
      tile.totals.Add(record);
      tile.records.push_back(record);
    }
    shown->tiles.push_back(tile);
  }
  shown->trailing_bytes = static_cast<size_t>(limit - p);
  return "";
}

// ---- output ----

// A record timestamp as ISO 8601 in UTC.
std::string IsoTime(int32_t timestamp) {
  const std::string text = common::UtcTextFromSeconds(timestamp);
  return text.empty() ? std::to_string(timestamp) : text;
}

void PrintText(const std::string& path, const ShownHistory& shown) {
  std::printf("file: %s\ndigest: %s (verified)\ntiles: %d\n", path.c_str(),
              shown.digest_hex.c_str(), shown.tile_count);
  int index = 0;
  for (const ShownTile& tile : shown.tiles) {
    const TileDescriptor& d = tile.desc;
    std::printf(
        "\ntile %d: origin (%.6f, %.6f), extent %.6g x %.6g degrees, %d "
        "records\n",
        ++index, d.latitude, d.longitude, d.latitudeStep, d.longitudeStep,
        d.recordCount);
    for (const TileUsageRecord& r : tile.records) {
      std::printf(
          "  %s  visit %d  adjacent %d  hit %d  unconfirmed %d  outlier %d\n",
          IsoTime(r.timestamp).c_str(), r.visitCount, r.adjacentCount,
          r.hitCount, r.unconfirmedHitCount, r.outlierCount);
    }
    const Totals& s = tile.totals;
    std::printf("  total  visit %" PRId64 "  adjacent %" PRId64 "  hit %" PRId64
                "  unconfirmed %" PRId64 "  outlier %" PRId64 "\n",
                s.visit, s.adjacent, s.hit, s.unconfirmed, s.outlier);
    if (s.AllHits() > 0) {
      std::printf("  outlier share: %.1f%% of %" PRId64 " APs found\n",
                  100.0 * s.OutlierShare(), s.AllHits());
    } else {
      std::printf("  outlier share: none (no AP found)\n");
    }
  }
  if (shown.trailing_bytes > 0) {
    std::printf("\n%zu bytes after the last tile entry (never read)\n",
                shown.trailing_bytes);
  }
}

nlohmann::json TotalsJson(const Totals& s) {
  return nlohmann::json{{"visitCount", s.visit},
                        {"adjacentCount", s.adjacent},
                        {"hitCount", s.hit},
                        {"unconfirmedHitCount", s.unconfirmed},
                        {"outlierCount", s.outlier}};
}

void PrintJson(const std::string& path, const ShownHistory& shown) {
  nlohmann::json tiles = nlohmann::json::array();
  for (const ShownTile& tile : shown.tiles) {
    nlohmann::json records = nlohmann::json::array();
    for (const TileUsageRecord& r : tile.records) {
      records.push_back(
          nlohmann::json{{"time", IsoTime(r.timestamp)},
                         {"timestamp", r.timestamp},
                         {"visitCount", r.visitCount},
                         {"adjacentCount", r.adjacentCount},
                         {"hitCount", r.hitCount},
                         {"unconfirmedHitCount", r.unconfirmedHitCount},
                         {"outlierCount", r.outlierCount}});
    }
    const TileDescriptor& d = tile.desc;
    const double share = tile.totals.OutlierShare();
    tiles.push_back(
        nlohmann::json{{"latitude", d.latitude},
                       {"longitude", d.longitude},
                       {"latitudeStep", d.latitudeStep},
                       {"longitudeStep", d.longitudeStep},
                       {"recordCount", d.recordCount},
                       {"records", records},
                       {"totals", TotalsJson(tile.totals)},
                       {"outlierShare", share < 0 ? nlohmann::json(nullptr)
                                                  : nlohmann::json(share)}});
  }
  const nlohmann::json document = {
      {"file", path},           {"digest", shown.digest_hex},
      {"digestVerified", true}, {"tileCount", shown.tile_count},
      {"tiles", tiles},         {"trailingBytes", shown.trailing_bytes}};
  std::printf("%s\n", document.dump(2).c_str());
}

int RunUsageShow(const std::string& path, bool json) {
  Bytes file;
  std::string error = ReadWholeFile(path, &file);
  if (!error.empty()) return common::ReportError(path, error);
  ShownHistory shown;
  error = DecodeHistory(file, &shown);
  if (!error.empty()) return common::ReportError(path, error);
  if (json) {
    PrintJson(path, shown);
  } else {
    PrintText(path, shown);
  }
  return 0;
}

// What every usage subcommand reads, for the help texts.
constexpr char kHistoryFileHelp[] =
    "A usage history file is the file the tile usage recorder saves its "
    "per-tile usage records to: a 20-byte SHA-1 digest of the rest of the "
    "file, a tile count, then for each tile its origin and extent in degrees "
    "and its usage records (a time and five counters: visits, adjacent "
    "fixes, confirmed, unconfirmed and outlier AP hits), newest first; all "
    "values little-endian.";

}  // namespace

void AddUsageCommand(CLI::App* usage, int& exit_status) {
  usage->footer(kHistoryFileHelp);
  usage->require_subcommand(1);

  struct Options {
    std::string path;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* show = usage->add_subcommand(
      "show", "Show a usage history file: digest, tiles, records, totals");
  show->footer(
      std::string(kHistoryFileHelp) +
      "\n\nShows the digest check, each tile entry, every record with its "
      "time (ISO 8601, UTC) and counters, and per tile the totals and the "
      "share of found APs that disagreed with the fix (outliers): a tile "
      "with a high share is a candidate for a refresh.\n"
      "The file is only read, never changed or deleted, whatever its state; "
      "a damaged file is reported in one line on standard error with exit "
      "status 1.");
  show->add_option("FILE", options->path, "usage history file to show")
      ->required();
  show->add_flag("--json", options->json,
                 "print one JSON document on standard output instead");
  show->callback([options, &exit_status] {
    exit_status = RunUsageShow(options->path, options->json);
  });
}

}  // namespace cli
}  // namespace telvar
