// telvar-tile trace: the partial-tile trace file, listed, queried and
// pruned through the library's trace functions.

#include <errno.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <telvar/partial_tile.h>

#include "partial_tile/trace_record.h"
#include "tools/cli/commands.h"
#include "tools/cli/json_output.h"
#include "tools/common/file_io.h"
#include "tools/common/file_lock.h"
#include "tools/common/result_text.h"
#include "tools/common/utc_time.h"

namespace telvar {
namespace cli {
namespace {

// The library's fixed trace file, used unless --file names another.
constexpr char kDefaultTracePath[] =
    "/data/misc/location/telvar/partial_tile.dat";
using partial_tile::kTraceRecordEncodedLength;

struct TraceOptions {
  std::string file;
  bool json = false;
  double lat = 0.0;
  double lon = 0.0;
  double wait_seconds = 30;
};

std::string TracePath(const TraceOptions& options) {
  return options.file.empty() ? kDefaultTracePath : options.file;
}

void UseTracePath(const TraceOptions& options) {
  PartialTileSetFilePath(options.file.empty() ? nullptr : options.file.c_str());
}

// A trace named with --file must be there: a misspelled name would
// otherwise read as an empty trace. The default one may be missing, as on
// a device that never removed a tile. Returns 0 or the reported failure.
int CheckNamedTrace(const TraceOptions& options) {
  struct stat status;
  if (options.file.empty() || stat(options.file.c_str(), &status) == 0 ||
      errno != ENOENT) {
    return 0;
  }
  return common::ReportError(
      options.file, std::string("cannot open: ") + std::strerror(ENOENT));
}

// The whole records of the trace file, as the library's readers see them:
// a missing file holds none and a trailing fragment is ignored. Decoded by
// the library's own record decoder: the file is little-endian whatever the
// host.
bool ReadRecords(const std::string& path,
                 std::vector<t_partial_tile_info_struct>* records,
                 std::string* error) {
  records->clear();
  struct stat status;
  if (stat(path.c_str(), &status) != 0 && errno == ENOENT) return true;
  common::Bytes bytes;
  if (!common::ReadWholeFile(path, &bytes, error)) return false;
  for (size_t at = 0; at + kTraceRecordEncodedLength <= bytes.size();
       at += kTraceRecordEncodedLength) {
    records->push_back(partial_tile::DecodeTraceRecord(bytes.data() + at));
  }
  return true;
}

Json RecordJson(t_partial_tile_info_struct record) {
  const int64_t expiry = partial_tile::TraceRecordExpirySecond(record);
  const std::string creation =
      common::UtcTextFromMillis(static_cast<int64_t>(record.file_msec));
  const std::string expiry_text = common::UtcTextFromSeconds(expiry);
  Json json;
  json["lat_deg"] = record.lat_deg;
  json["lon_deg"] = record.lon_deg;
  json["file_msec"] = record.file_msec;
  json["age_hour"] = record.age_hour;
  json["creation_utc"] = creation.empty() ? Json(nullptr) : Json(creation);
  json["expiry_second"] = expiry;
  json["expiry_utc"] = expiry_text.empty() ? Json(nullptr) : Json(expiry_text);
  json["expired"] = PartialTileEntryExpired(&record) != 0;
  return json;
}

void Print(const TraceOptions& options, const Json& json) {
  if (options.json) {
    PrintJson(json);
  } else if (json.is_array()) {
    for (const Json& item : json) {
      if (&item != &json.front()) std::printf("\n");
      PrintFields(item);
    }
  } else {
    PrintFields(json);
  }
}

int RunList(const TraceOptions& options) {
  if (const int missing = CheckNamedTrace(options)) return missing;
  const std::string path = TracePath(options);
  UseTracePath(options);
  std::vector<t_partial_tile_info_struct> records;
  std::string error;
  if (!ReadRecords(path, &records, &error))
    return common::ReportError(path, error);
  Json list = Json::array();
  for (const t_partial_tile_info_struct& record : records) {
    list.push_back(RecordJson(record));
  }
  Print(options, list);
  return 0;
}

int RunQuery(const TraceOptions& options) {
  if (const int missing = CheckNamedTrace(options)) return missing;
  UseTracePath(options);
  const float lat = static_cast<float>(options.lat);
  const float lon = static_cast<float>(options.lon);
  Json json;
  json["lat_deg"] = lat;
  json["lon_deg"] = lon;
  json["contained"] = PartialTileContainsPoint(lat, lon) != 0;
  Print(options, json);
  return 0;
}

// Runs a rewrite pass and prints how many records it removed.
template <typename Pass>
int RunRewrite(const TraceOptions& options, Pass pass) {
  if (const int missing = CheckNamedTrace(options)) return missing;
  const std::string path = TracePath(options);
  UseTracePath(options);
  std::vector<t_partial_tile_info_struct> before;
  std::vector<t_partial_tile_info_struct> after;
  std::string error;
  // Held from the read to the rewrite's rename, so that two rewrites at
  // once do not each write their own copy and undo the other's deletes.
  // Without the trace's folder there is no trace to guard.
  common::FileLock lock;
  if (!lock.Acquire(path, options.wait_seconds, &error) &&
      !lock.folder_missing()) {
    return common::ReportError(path, error);
  }
  if (!ReadRecords(path, &before, &error))
    return common::ReportError(path, error);
  pass();
  if (!ReadRecords(path, &after, &error))
    return common::ReportError(path, error);
  Json json;
  json["file"] = path;
  json["deleted"] = before.size() - after.size();
  json["remaining"] = after.size();
  Print(options, json);
  return 0;
}

void AddCommonOptions(CLI::App* command, TraceOptions* options) {
  command->add_option(
      "--file", options->file,
      std::string("trace file (default ") + kDefaultTracePath + ")");
  command->add_flag("--json", options->json, "print one JSON document");
}

// For the commands that rewrite the file.
void AddWaitOption(CLI::App* command, TraceOptions* options) {
  command
      ->add_option("--wait", options->wait_seconds,
                   "seconds to wait for another run rewriting the trace "
                   "(each holds FILE.lock while it rewrites)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
}

void AddPosition(CLI::App* command, TraceOptions* options) {
  command->add_option("LAT", options->lat, "latitude, degrees")->required();
  command->add_option("LON", options->lon, "longitude, degrees")->required();
}

}  // namespace

void AddTraceCommand(CLI::App* trace, int& exit_status) {
  auto options = std::make_shared<TraceOptions>();
  trace->footer(
      "The partial-tile trace file: records of tiles removed before their "
      "maximum age ran out.");
  trace->require_subcommand(1);

  CLI::App* list = trace->add_subcommand(
      "list",
      "Print every record: lat_deg, lon_deg, file_msec, age_hour, "
      "creation_utc, expiry_second, expiry_utc and whether it has expired. "
      "A missing default trace lists nothing; a missing --file is an "
      "error.");
  AddCommonOptions(list, options.get());
  list->callback([options, &exit_status] { exit_status = RunList(*options); });

  CLI::App* query = trace->add_subcommand(
      "query",
      "Print whether an unexpired record's 0.01-degree square holds the "
      "position (PartialTileContainsPoint).");
  AddPosition(query, options.get());
  AddCommonOptions(query, options.get());
  query->callback(
      [options, &exit_status] { exit_status = RunQuery(*options); });

  CLI::App* remove = trace->add_subcommand(
      "delete",
      "Rewrite the trace file without the records of the tile at LAT LON "
      "and without every expired record (PartialTileEntryDelete); print "
      "how many were deleted and remain.");
  AddPosition(remove, options.get());
  AddCommonOptions(remove, options.get());
  AddWaitOption(remove, options.get());
  remove->callback([options, &exit_status] {
    exit_status = RunRewrite(*options, [&options] {
      PartialTileEntryDelete(static_cast<float>(options->lat),
                             static_cast<float>(options->lon));
    });
  });

  CLI::App* purge = trace->add_subcommand(
      "purge",
      "Rewrite the trace file without its expired records "
      "(removeExpiredTileTrace); print how many were deleted and remain.");
  AddCommonOptions(purge, options.get());
  AddWaitOption(purge, options.get());
  purge->callback([options, &exit_status] {
    exit_status = RunRewrite(*options, [] { removeExpiredTileTrace(); });
  });
}

}  // namespace cli
}  // namespace telvar
