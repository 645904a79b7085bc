#include "tools/positioning/scan_csv.h"

#include <cstdlib>
#include <unordered_map>

#include "tools/common/csv_field.h"
#include "tools/common/csv_record_reader.h"

namespace telvar {
namespace positioning {
namespace {

constexpr size_t kMaxReportedLines = 10;

bool ParseHeard(const common::CsvRecord& record, HeardAp* heard) {
  if (!record.well_formed || record.count < 2 || record.count > 3 ||
      record[0].empty() || !common::ParseMac(record[1], &heard->mac))
    return false;
  if (record.count == 3 && !record[2].empty()) {
    char* end = nullptr;
    const long rssi = std::strtol(record[2].c_str(), &end, 10);
    if (end != record[2].c_str() + record[2].size() || rssi > 0 || rssi < -150)
      return false;
    heard->has_rssi = true;
    heard->rssi_dbm = static_cast<int>(rssi);
  }
  return true;
}

}  // namespace

ScanReadResult ReadScans(std::FILE* in) {
  ScanReadResult result;
  std::unordered_map<std::string, size_t> index_of;
  common::CsvRecordReader reader(in);
  common::CsvRecord record;
  bool first = true;
  while (reader.Next(&record)) {
    const bool header = first && record.count > 0 && record[0] == "scan_id";
    first = false;
    if (header) continue;
    HeardAp heard;
    if (!ParseHeard(record, &heard)) {
      ++result.bad_lines;
      if (result.first_bad_lines.size() < kMaxReportedLines) {
        result.first_bad_lines.push_back(record.line);
      }
      continue;
    }
    auto [it, added] = index_of.emplace(record[0], result.scans.size());
    if (added) result.scans.push_back(Scan{record[0], {}});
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
  return ok && std::fflush(out) == 0;
}

}  // namespace positioning
}  // namespace telvar
