/*
 * Turns CSV scan lines into scans grouped by id, and writes scans back in the same form. When
 * reading, the first record may settle the column layout; every other record is parsed against
 * that layout and its reading appended to its scan, found through a map from id to place in the
 * result. A record that does not parse is counted and skipped, so it costs one reading and not the
 * rest of the input.
 */
#include "tools/positioning/scan_csv.h"

#include <cstdlib>
#include <unordered_map>

#include "tools/common/csv_field.h"
#include "tools/common/csv_record_reader.h"

namespace telvar {
namespace positioning {
namespace {

constexpr size_t kMaxReportedLines = 10;

// Where the columns are: found by name when the file starts with a
// header line, else scan_id,mac,rssi in that order.
struct ScanColumns {
  int id = 0;
  int mac = 1;
  int rssi = 2;  // -1: no RSSI column
  size_t count = 3;
};

// The columns a header line names, or false when the line is no header
// (it names no scan_id and mac column).
bool TakeHeader(const common::CsvRecord& record, ScanColumns* columns) {
  if (!record.well_formed) return false;
  // Starting from -1 lets the first of two equally named columns win. The caller's layout is
  // replaced only on success, so a first line that is data leaves the default order in force.
  ScanColumns named{-1, -1, -1, record.count};
  for (size_t i = 0; i < record.count; ++i) {
    const int index = static_cast<int>(i);
    if (record[i] == "scan_id" && named.id < 0) named.id = index;
    if (record[i] == "mac" && named.mac < 0) named.mac = index;
    if (record[i] == "rssi" && named.rssi < 0) named.rssi = index;
  }
  if (named.id < 0 || named.mac < 0) return false;
  *columns = named;
  return true;
}

bool ParseHeard(const common::CsvRecord& record, const ScanColumns& columns,
                HeardAp* heard) {
  // Without a header a row may leave out the RSSI column altogether.
  const bool short_row =
      columns.count == 3 && columns.rssi == 2 && record.count == 2;
  // A short row also passes under a three-column header with rssi last; any other difference in
  // column count rejects the row.
  if (!record.well_formed || (record.count != columns.count && !short_row))
    return false;
  const std::string& id = record[static_cast<size_t>(columns.id)];
  if (id.empty() ||
      !common::ParseMac(record[static_cast<size_t>(columns.mac)], &heard->mac))
    return false;
  if (columns.rssi < 0 || static_cast<size_t>(columns.rssi) >= record.count)
    return true;
  const std::string& text = record[static_cast<size_t>(columns.rssi)];
  if (text.empty()) return true;
  char* end = nullptr;
  const long rssi = std::strtol(text.c_str(), &end, 10);
  // The end check refuses trailing text such as "-60dBm". A number too large for long is clamped
  // by strtol and so falls outside -150 to 0 as well.
  if (end != text.c_str() + text.size() || rssi > 0 || rssi < -150)
    return false;
  heard->has_rssi = true;
  heard->rssi_dbm = static_cast<int>(rssi);
  return true;
}

}  // namespace

ScanReadResult ReadScans(std::FILE* in) {
  ScanReadResult result;
  std::unordered_map<std::string, size_t> index_of;
  common::CsvRecordReader reader(in);
  common::CsvRecord record;
  ScanColumns columns;
  bool first = true;
  while (reader.Next(&record)) {
    const bool header = first && TakeHeader(record, &columns);
    first = false;
    if (header) continue;
    HeardAp heard;
    if (!ParseHeard(record, columns, &heard)) {
      ++result.bad_lines;
      if (result.first_bad_lines.size() < kMaxReportedLines) {
        result.first_bad_lines.push_back(record.line);
      }
      continue;
    }
    const std::string& id = record[static_cast<size_t>(columns.id)];
    // The map holds places, not pointers, because push_back may move the scans. For a known id
    // emplace changes nothing and yields the place stored earlier.
    auto [it, added] = index_of.emplace(id, result.scans.size());
    if (added) result.scans.push_back(Scan{id, {}});
    result.scans[it->second].heard.push_back(heard);
  }
  result.read_failed = reader.failed();
  return result;
}

bool WriteScans(std::FILE* out, const std::vector<Scan>& scans) {
  bool ok = std::fprintf(out, "scan_id,mac,rssi\n") > 0;
  for (const Scan& scan : scans) {
    for (const HeardAp& heard : scan.heard) {
      if (heard.has_rssi) {
        // After the first failed write, ok stops all further output.
        ok = ok && std::fprintf(
                       out, "%s,%s,%d\n", common::CsvField(scan.id).c_str(),
                       common::MacText(heard.mac).c_str(), heard.rssi_dbm) > 0;
      } else {
        ok = ok &&
             std::fprintf(out, "%s,%s,\n", common::CsvField(scan.id).c_str(),
                          common::MacText(heard.mac).c_str()) > 0;
      }
    }
  }
  // Buffered output may fail only when flushed, so the flush counts towards the result.
  return ok && std::fflush(out) == 0;
}

}  // namespace positioning
}  // namespace telvar
