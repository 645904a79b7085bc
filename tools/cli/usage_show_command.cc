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
#include "tools/cli/usage_history_decoder.h"
#include "tools/common/hex_text.h"
#include "tools/common/result_text.h"
#include "tools/common/utc_time.h"

namespace telvar {
namespace cli {
namespace {

using Bytes = std::vector<unsigned char>;

// Reads the whole file into `bytes`; an error text or empty.
std::string ReadWholeFile(const std::string& path, Bytes* bytes) {
  // The deleter closes the file on every return path; unique_ptr does not call it when fopen gave
  // null.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(path.c_str(), "rb"), &std::fclose);
  if (file == nullptr) {
    return std::string("cannot be opened: ") + std::strerror(errno);
  }
  unsigned char chunk[64 * 1024];
  size_t got;
  // Each pass appends only the bytes really read: a file of 100000 bytes arrives as 65536, then
  // 34464, and the next read returns 0 and ends the loop.
  while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
  // read from a broken one.
  if (std::ferror(file.get())) return "cannot be read";
  return "";
}

// ---- output ----

// A record timestamp as ISO 8601 in UTC.
std::string IsoTime(int32_t timestamp) {
  // A time that has no text form is shown as its plain number of seconds, so the record still
  // appears in the output.
  const std::string text = common::UtcTextFromSeconds(timestamp);
  return text.empty() ? std::to_string(timestamp) : text;
}

// Prints the readable form. The word "verified" is fixed text: it holds because RunUsageShow comes
// here only after DecodeHistory returned no error, which includes a matching digest.
void PrintText(const std::string& path, const ShownHistory& shown) {
  std::printf("file: %s\ndigest: %s (verified)\ntiles: %d\n", path.c_str(),
              shown.digest_hex.c_str(), shown.tile_count);
  // Tiles are numbered from 1, as in the decoder's messages about a damaged tile entry.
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
    // The sums are 64-bit while the counters of a record print as int, hence the PRId64 formats
    // here.
    const Totals& s = tile.totals;
    std::printf("  total  visit %" PRId64 "  adjacent %" PRId64 "  hit %" PRId64
                "  unconfirmed %" PRId64 "  outlier %" PRId64 "\n",
                s.visit, s.adjacent, s.hit, s.unconfirmed, s.outlier);
    // With 6 hits, 2 unconfirmed and 2 outliers, AllHits is 10 and the line reads 20.0% of 10.
    // Without this test a tile with no AP found would print the -1 marker as -100.0%.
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

// Uses the same keys as the counters of a single record in PrintJson, so a reader of the JSON can
// treat totals and records alike.
nlohmann::json TotalsJson(const Totals& s) {
  return nlohmann::json{{"visitCount", s.visit},
                        {"adjacentCount", s.adjacent},
                        {"hitCount", s.hit},
                        {"unconfirmedHitCount", s.unconfirmed},
                        {"outlierCount", s.outlier}};
}

// Builds the whole document before printing, with the same data as PrintText plus the raw
// timestamps. It relies on the same precondition: `shown` comes from a decode that succeeded.
void PrintJson(const std::string& path, const ShownHistory& shown) {
  nlohmann::json tiles = nlohmann::json::array();
  for (const ShownTile& tile : shown.tiles) {
    // Created explicitly as an array so that a tile without records gives [] and not null.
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
    // Negative means that no AP of the tile was found; it becomes null below, so that a share of 0
    // keeps its own meaning of APs found with no outliers.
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
  // Every element is a pair that starts with a string, which makes the library build an object
  // from this list. digestVerified is constant because a mismatch never gets this far.
  const nlohmann::json document = {
      {"file", path},           {"digest", shown.digest_hex},
      {"digestVerified", true}, {"tileCount", shown.tile_count},
      {"tiles", tiles},         {"trailingBytes", shown.trailing_bytes}};
  std::printf("%s\n", document.dump(2).c_str());
}

// Reads, decodes, then prints. Output starts only once the whole file has decoded, so a damaged
// file gives an error and no partial listing. The return value becomes the exit status of the
// command.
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

// Registers the subcommand; nothing is read until the parser runs the callback. The callback
// writes to `exit_status` through a reference, so that variable must outlive the parsing.
void AddUsageCommand(CLI::App* usage, int& exit_status) {
  usage->footer(kHistoryFileHelp);
  // Exactly one subcommand must be given; without it the parse itself fails.
  usage->require_subcommand(1);

  struct Options {
    std::string path;
    bool json = false;
  };
  // The parser stores into these fields after this function has returned. The callback holds a
  // copy of the shared pointer, which keeps them alive until then.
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
  // A name without dashes makes this a positional argument. Since it is required, the callback
  // does not run with an unset path.
  show->add_option("FILE", options->path, "usage history file to show")
      ->required();
  show->add_flag("--json", options->json,
                 "print one JSON document on standard output instead");
  // Runs after the options are parsed, so both fields hold their final values here.
  show->callback([options, &exit_status] {
    exit_status = RunUsageShow(options->path, options->json);
  });
}

}  // namespace cli
}  // namespace telvar
