// Any bytes as a scan file: ReadScans gives the scans that a plain model
// of the format makes of the file's CSV records (the MAC's forms and the
// RSSI as strtol reads it, written here afresh); the two-pass reading that
// locate uses (SurveyScans, then ScanStream) hands over the very scans of
// ReadScans, in its order, with its bad-line count and first bad lines, whether
// the survey keeps its runs in a temporary file or, when it can make none,
// parses the file again; and the scans ReadScans gives, written with
// WriteScans, read back to the same scans with no bad line.
//
// Input: one option byte (bit 0: no temporary file can be made), then the
// file's bytes.

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input_file.h"
#include "tools/common/csv_record_reader.h"
#include "tools/positioning/scan_csv.h"

namespace {

using telvar::positioning::HeardAp;
using telvar::positioning::Scan;
using telvar::positioning::ScanReadResult;

bool SameHeard(const HeardAp& a, const HeardAp& b) {
  return a.mac == b.mac && a.has_rssi == b.has_rssi &&
         (!a.has_rssi || a.rssi_dbm == b.rssi_dbm);
}

bool SameScans(const std::vector<Scan>& a, const std::vector<Scan>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].heard.size() != b[i].heard.size())
      return false;
    for (size_t j = 0; j < a[i].heard.size(); ++j) {
      if (!SameHeard(a[i].heard[j], b[i].heard[j])) return false;
    }
  }
  return true;
}

// ---- the model ----

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Twelve hex digits, run together or as six pairs with one separator, ':'
// or '-', between each two.
bool ModelMac(const std::string& text, telvar::common::MacBytes* mac) {
  std::string digits;
  if (text.size() == 12) {
    digits = text;
  } else if (text.size() == 17 && (text[2] == ':' || text[2] == '-')) {
    for (size_t i = 0; i < 17; ++i) {
      if (i % 3 == 2) {
        if (text[i] != text[2]) return false;
      } else {
        digits += text[i];
      }
    }
  } else {
    return false;
  }
  for (size_t i = 0; i < 6; ++i) {
    const int high = HexValue(digits[2 * i]), low = HexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*mac)[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// The RSSI as strtol reads the whole text, 0 to -150 dBm.
bool ModelRssi(const std::string& text, int* rssi) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || errno == ERANGE || value > 0 ||
      value < -150)
    return false;
  *rssi = static_cast<int>(value);
  return true;
}

struct ModelColumns {
  int id = 0, mac = 1, rssi = 2;
  size_t count = 3;
};

bool ModelHeader(const telvar::common::CsvRecord& record,
                 ModelColumns* columns) {
  if (!record.well_formed) return false;
  ModelColumns named{-1, -1, -1, record.count};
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

bool ModelLine(const telvar::common::CsvRecord& record,
               const ModelColumns& columns, HeardAp* heard) {
  // Without a header the RSSI column may be left out.
  const bool short_row =
      columns.count == 3 && columns.rssi == 2 && record.count == 2;
  if (!record.well_formed || (record.count != columns.count && !short_row))
    return false;
  if (record[static_cast<size_t>(columns.id)].empty() ||
      !ModelMac(record[static_cast<size_t>(columns.mac)], &heard->mac))
    return false;
  if (columns.rssi < 0 || static_cast<size_t>(columns.rssi) >= record.count)
    return true;
  const std::string& text = record[static_cast<size_t>(columns.rssi)];
  if (text.empty()) return true;
  heard->has_rssi = ModelRssi(text, &heard->rssi_dbm);
  return heard->has_rssi;
}

ScanReadResult ModelRead(const uint8_t* data, size_t size) {
  telvar::common::CsvRecordReader reader(
      std::string_view(reinterpret_cast<const char*>(data), size));
  telvar::common::CsvRecord record;
  ModelColumns columns;
  ScanReadResult result;
  std::unordered_map<std::string, size_t> index_of;
  bool first = true;
  while (reader.Next(&record)) {
    const bool header = first && ModelHeader(record, &columns);
    first = false;
    if (header) continue;
    HeardAp heard;
    if (!ModelLine(record, columns, &heard)) {
      ++result.bad_lines;
      if (result.first_bad_lines.size() < 10) {
        result.first_bad_lines.push_back(record.line);
      }
      continue;
    }
    const std::string& id = record[static_cast<size_t>(columns.id)];
    auto [it, added] = index_of.emplace(id, result.scans.size());
    if (added) result.scans.push_back(Scan{id, {}});
    result.scans[it->second].heard.push_back(heard);
  }
  return result;
}

ScanReadResult ReadAll(const FuzzInputFile& input) {
  std::FILE* in = std::fopen(input.path(), "rb");
  FUZZ_CHECK(in != nullptr, "the input opens");
  ScanReadResult result = telvar::positioning::ReadScans(in);
  std::fclose(in);
  return result;
}

// The temporary folder the survey's runs go to: in memory where /dev/shm
// is, or one that does not exist so that none can be made.
void ChooseTemporaryFolder(bool none) {
  static const std::string usable = [] {
    const char* given = std::getenv("TMPDIR");
    if (access("/dev/shm", W_OK) == 0) return std::string("/dev/shm");
    return std::string(given != nullptr ? given : "/tmp");
  }();
  setenv("TMPDIR", none ? "/nonexistent/telvar-fuzz" : usable.c_str(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ChooseTemporaryFolder((data[0] & 1) != 0);
  FuzzInputFile input(data + 1, size - 1);
  FUZZ_CHECK(input.ok(), "the input file is made");

  const ScanReadResult whole = ReadAll(input);
  FUZZ_CHECK(!whole.read_failed, "an in-memory file reads");
  const ScanReadResult model = ModelRead(data + 1, size - 1);
  FUZZ_CHECK(SameScans(whole.scans, model.scans),
             "ReadScans gives the model's scans");
  FUZZ_CHECK(whole.bad_lines == model.bad_lines &&
                 whole.first_bad_lines == model.first_bad_lines,
             "ReadScans counts the model's bad lines");

  std::FILE* in = std::fopen(input.path(), "rb");
  FUZZ_CHECK(in != nullptr, "the input opens");
  const telvar::positioning::ScanSurvey survey =
      telvar::positioning::SurveyScans(in);
  FUZZ_CHECK(!survey.read_failed, "the survey reads");
  FUZZ_CHECK(survey.bad_lines == whole.bad_lines,
             "the survey counts ReadScans's bad lines");
  FUZZ_CHECK(survey.first_bad_lines == whole.first_bad_lines,
             "the survey names ReadScans's first bad lines");
  FUZZ_CHECK(std::fseek(in, 0, SEEK_SET) == 0, "the input rewinds");
  std::vector<Scan> streamed;
  {
    telvar::positioning::ScanStream stream(in, &survey);
    Scan scan;
    while (stream.Next(&scan)) streamed.push_back(std::move(scan));
    FUZZ_CHECK(!stream.failed(), "the stream reads");
  }
  std::fclose(in);
  FUZZ_CHECK(SameScans(streamed, whole.scans),
             "the stream hands over ReadScans's scans in its order");

  // What was read writes back and reads again unchanged.
  char* text = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  FUZZ_CHECK(out != nullptr, "the output stream opens");
  FUZZ_CHECK(telvar::positioning::WriteScans(out, whole.scans),
             "the scans are written");
  std::fclose(out);
  FuzzInputFile written(reinterpret_cast<const uint8_t*>(text), length);
  std::free(text);
  const ScanReadResult again = ReadAll(written);
  FUZZ_CHECK(again.bad_lines == 0, "a written scan file has no bad line");
  FUZZ_CHECK(SameScans(again.scans, whole.scans),
             "written scans read back unchanged");
  return 0;
}
