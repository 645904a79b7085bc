/*
 * Writes access points as six-column CSV text and reads them back. ReadApList gives each record
 * after the header to ParseAp and stops at the first one refused.
 */
#include "tools/positioning/ap_list_csv.h"

#include <cstdlib>

#include "tools/positioning/csv_record_reader.h"

namespace telvar {
namespace positioning {
namespace {

bool ParseNumber(const std::string& text, double* value) {
  // On empty text strtod stops where it starts, which the comparison below would take for a full
  // parse.
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // The number must fill the whole field: "12.5m" stops strtod at the "m" and is refused.
  return end == text.c_str() + text.size();
}

bool ParseAp(const CsvRecord& record, ApRecord* ap) {
  if (record.count != 6 || !record.well_formed) return false;
  double reliability = 0.0;
  if (!ParseMac(record[0], &ap->mac) || !ParseNumber(record[1], &ap->lat_deg) ||
      !ParseNumber(record[2], &ap->lon_deg) ||
      !ParseNumber(record[3], &ap->mar_m) ||
      !ParseNumber(record[4], &ap->hepe_m) ||
      !ParseNumber(record[5], &reliability))
    return false;
  ap->reliability = static_cast<int>(reliability);
  return reliability >= 0 && reliability <= 15;
}

}  // namespace

const char kApListHeader[] = "mac,lat,lon,mar_m,hepe_m,reliability";

bool WriteApList(std::FILE* out, const std::vector<ApRecord>& aps) {
  bool ok = std::fprintf(out, "%s\n", kApListHeader) > 0;
  for (const ApRecord& ap : aps) {
    ok = ok && std::fprintf(out, "%s,%.7f,%.7f,%.1f,%.1f,%d\n",
                            FormatMac(ap.mac).c_str(), ap.lat_deg, ap.lon_deg,
                            ap.mar_m, ap.hepe_m, ap.reliability) > 0;
  }
  // Flushing brings out errors that buffered output would otherwise hide until after the result is
  // returned.
  return ok && std::fflush(out) == 0;
}

bool ReadApList(std::FILE* in, std::vector<ApRecord>* aps, std::string* error) {
  CsvRecordReader reader(in);
  CsvRecord record;
  // Only the column count and the first name are compared.
  if (!reader.Next(&record) || record.count != 6 || record[0] != "mac") {
    *error = "line 1: no AP list header";
    return false;
  }
  while (reader.Next(&record)) {
    ApRecord ap;
    if (!ParseAp(record, &ap)) {
      *error = "line " + std::to_string(record.line) + ": not an AP";
      return false;
    }
    // Records are appended to what the caller passed in, and those before a faulty line stay
    // there.
    aps->push_back(ap);
  }
  return true;
}

}  // namespace positioning
}  // namespace telvar
