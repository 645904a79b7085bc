#include "tools/common/ap_list.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/common/csv_record_reader.h"
#include "tools/common/mac_text.h"

namespace telvar {
namespace common {

const char kApListHeader[] = "mac,lat,lon,mar_m,hepe_m,reliability";

namespace {

constexpr int kFieldCount = 6;
constexpr uint8_t kMaxReliability = 15;
// Rows between two updates of the progress line.
constexpr uint64_t kProgressEvery = 1 << 17;

// A view into a record's string, so it is valid only until the reader reuses that string for the
// next record. Two null pointers, as for a missing column, also count as empty.
struct Field {
  const char* begin;
  const char* end;
  bool empty() const { return begin == end; }
  size_t size() const { return static_cast<size_t>(end - begin); }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Field Trim(const char* begin, const char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  return Field{begin, end};
}

// The host's MacAddress refuses these two; no tile can hold them.
bool IsReservedMac(const std::array<unsigned char, 6>& mac) {
  const bool zeros = std::all_of(mac.begin(), mac.end(),
                                 [](unsigned char b) { return b == 0x00; });
  const bool ones = std::all_of(mac.begin(), mac.end(),
                                [](unsigned char b) { return b == 0xFF; });
  return zeros || ones;
}

// The whole field must be consumed, so "12.5m" fails at the m. from_chars skips no blanks, hence
// the trimming beforehand, and it accepts "inf" and "nan", which isfinite then refuses.
bool ParseNumber(Field field, double* value) {
  if (field.empty()) return false;
  const char* begin = field.begin;
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  auto [end, error] = std::from_chars(begin, field.end, *value);
  return error == std::errc() && end == field.end && std::isfinite(*value);
}

bool ParseReliability(Field field, uint8_t* value) {
  unsigned parsed = 0;
  auto [end, error] = std::from_chars(field.begin, field.end, parsed);
  // The range is checked before the cast to uint8_t; otherwise 256 would wrap to 0 and pass.
  if (error != std::errc() || end != field.end || parsed > kMaxReliability) {
    return false;
  }
  *value = static_cast<uint8_t>(parsed);
  return true;
}

// Keeps the first row of each MAC and moves the later ones into
// `list->duplicates`.
void DropDuplicates(ApList* list) {
  // Pairs of MAC key and row index: sorting puts equal keys side by side with the earliest row
  // first. For rows A, B, A, A the order is A0, A2, A3, B1 (if A sorts first), so rows 2 and 3 are
  // marked as repeats and rows 0 and 1 stay.
  std::vector<std::pair<uint64_t, uint32_t>> order;
  order.reserve(list->aps.size());
  for (size_t i = 0; i < list->aps.size(); ++i) {
    order.emplace_back(MacKey(list->aps[i].mac), static_cast<uint32_t>(i));
  }
  std::sort(order.begin(), order.end());
  std::vector<bool> repeated(list->aps.size(), false);
  std::vector<uint32_t> repeat_lines;
  for (size_t i = 1; i < order.size(); ++i) {
    if (order[i].first != order[i - 1].first) continue;
    repeated[order[i].second] = true;
    repeat_lines.push_back(list->aps[order[i].second].line);
  }
  // The repeats were found in MAC order; SkippedRows keeps the first lines it is given, so they
  // must arrive in line order.
  std::sort(repeat_lines.begin(), repeat_lines.end());
  for (uint32_t line : repeat_lines) {
    list->duplicates.Add(line, "MAC already listed on an earlier line");
  }
  // Compacts in place: `kept` never runs ahead of `i`, so no unread entry is overwritten and list
  // order survives.
  size_t kept = 0;
  for (size_t i = 0; i < list->aps.size(); ++i) {
    if (!repeated[i]) list->aps[kept++] = list->aps[i];
  }
  list->aps.resize(kept);
}

void ShowProgress(uint64_t rows) {
  std::fprintf(stderr, "\rtelvar-tile: read %llu rows",
               static_cast<unsigned long long>(rows));
}

struct FileCloser {
  // False for standard input, which this code did not open and must not close.
  bool owned;
  void operator()(FILE* file) const {
    if (owned) std::fclose(file);
  }
};

Field TrimmedField(const std::string& text) {
  return Trim(text.data(), text.data() + text.size());
}

// A line of blanks only, which the list ignores.
bool IsBlankRecord(const CsvRecord& record) {
  return record.count == 1 && TrimmedField(record[0]).empty();
}

std::string FormatDouble(const char* format, double value) {
  char text[32];
  const int length = std::snprintf(text, sizeof(text), format, value);
  if (length < 0) return "";
  if (static_cast<size_t>(length) < sizeof(text)) return text;
  // "%.1f" of a large distance has up to 309 integer digits.
  std::string wide(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&wide[0], wide.size(), format, value);
  wide.resize(static_cast<size_t>(length));
  return wide;
}

}  // namespace

void SkippedRows::Add(uint32_t line, const char* reason) {
  // Callers add rows in line order; that is what makes this the reason of the earliest row and
  // keeps first_lines ascending.
  if (count == 0) first_reason = reason;
  ++count;
  if (first_lines.size() < kLinesKept) first_lines.push_back(line);
}

std::string SkippedRows::Describe() const {
  std::string text = std::to_string(count) + (count == 1 ? " row" : " rows");
  if (first_lines.empty()) return text;
  text += count == 1 ? " (line " : " (lines ";
  for (size_t i = 0; i < first_lines.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(first_lines[i]);
  }
  if (count > first_lines.size()) text += ", ...";
  return text + ")";
}

namespace {

// Where each column of an AP list is, found by name in its header line.
struct ApColumns {
  // Same order as kNames. The required columns come first, up to kMar, so that TakeHeader can
  // check them as one range.
  enum { kMac, kLat, kLon, kMar, kHepe, kReliability, kNamed };
  static constexpr const char* kNames[kNamed] = {
      "mac", "lat", "lon", "mar_m", "hepe_m", "reliability"};
  // The defaults match kApListHeader and serve ParseApRow, which has no header line to read.
  int index[kNamed] = {0, 1, 2, 3, 4, 5};  // -1: not in the list
  size_t count = kFieldCount;              // columns of the header
};

// The columns of a header line. Names are matched trimmed; other columns
// are ignored, hepe_m and reliability may be missing. Returns an empty
// string, or why the line is no AP list header.
std::string TakeHeader(const CsvRecord& record, ApColumns* columns) {
  if (!record.well_formed) {
    return record.oversized ? "the header line is too long"
                            : "a quote in the header line is left open";
  }
  for (int& index : columns->index) index = -1;
  // Counts ignored columns too, because data rows carry them as well.
  columns->count = record.count;
  // The first column of a name wins, and case matters. "lat,mac,lon,note,mar_m" gives the indexes
  // 1, 0, 2, 4, -1, -1 and a count of 5.
  for (size_t i = 0; i < record.count; ++i) {
    const Field name = TrimmedField(record[i]);
    for (int k = 0; k < ApColumns::kNamed; ++k) {
      if (columns->index[k] < 0 &&
          std::string_view(name.begin, name.size()) == ApColumns::kNames[k]) {
        columns->index[k] = static_cast<int>(i);
      }
    }
  }
  for (int k = ApColumns::kMac; k <= ApColumns::kMar; ++k) {
    if (columns->index[k] < 0) {
      return std::string("the header line names no ") + ApColumns::kNames[k] +
             " column (expected \"" + kApListHeader + "\", in any order)";
    }
  }
  return "";
}

// The field of column `k`, trimmed; empty for a column the list lacks.
Field ColumnField(const CsvRecord& record, const ApColumns& columns, int k) {
  const int index = columns.index[k];
  if (index < 0) return Field{nullptr, nullptr};
  return TrimmedField(record[static_cast<size_t>(index)]);
}

// The AP of a data row, or why the row is no AP.
const char* ParseApFields(const CsvRecord& record, const ApColumns& columns,
                          ListedAp* ap) {
  // An oversized record is also marked not well formed, so this test must come first to give the
  // more exact reason.
  if (record.oversized) return "longer than a row can be";
  if (!record.well_formed) return "a quote is left open or text follows one";
  // Also keeps ColumnField within the record: the reader reuses its strings, so an index past
  // `count` could reach text of an earlier row.
  if (record.count != columns.count) {
    return "not as many comma-separated fields as the header names";
  }
  // From here on fields are written to `*ap` as they parse, so after a failure it may be partly
  // filled.
  const Field mac = ColumnField(record, columns, ApColumns::kMac);
  if (!ParseColonMac(std::string_view(mac.begin, mac.size()), &ap->mac))
    return "MAC is not AA:BB:CC:DD:EE:FF";
  if (IsReservedMac(ap->mac))
    return "MAC 00:00:00:00:00:00 or FF:FF:FF:FF:FF:FF names no AP";
  // ParseNumber has already refused NaN, which would slip through the range test because every
  // comparison with it is false.
  if (!ParseNumber(ColumnField(record, columns, ApColumns::kLat),
                   &ap->lat_deg) ||
      std::fabs(ap->lat_deg) > 90.0) {
    return "latitude is not a number from -90 to 90";
  }
  if (!ParseNumber(ColumnField(record, columns, ApColumns::kLon),
                   &ap->lon_deg) ||
      std::fabs(ap->lon_deg) > 180.0) {
    return "longitude is not a number from -180 to 180";
  }
  if (!ParseNumber(ColumnField(record, columns, ApColumns::kMar), &ap->mar_m) ||
      ap->mar_m < 0.0) {
    return "mar_m is not a number of metres";
  }
  const Field hepe = ColumnField(record, columns, ApColumns::kHepe);
  // A column the header lacks and a field left blank look the same here: both mean no value, not
  // zero.
  ap->has_hepe = !hepe.empty();
  ap->hepe_m = 0.0;
  if (ap->has_hepe && (!ParseNumber(hepe, &ap->hepe_m) || ap->hepe_m < 0.0)) {
    return "hepe_m is neither empty nor a number of metres";
  }
  const Field reliability =
      ColumnField(record, columns, ApColumns::kReliability);
  ap->has_reliability = !reliability.empty();
  ap->reliability = 0;
  if (ap->has_reliability && !ParseReliability(reliability, &ap->reliability)) {
    return "reliability is neither empty nor a whole number from 0 to 15";
  }
  return nullptr;
}

}  // namespace

const char* ParseApRow(const char* row, size_t length, ListedAp* ap) {
  CsvRecordReader reader(std::string_view(row, length));
  CsvRecord record;
  // Next passes over empty lines, so an empty row yields no record at all.
  if (!reader.Next(&record)) return "not 6 comma-separated fields";
  return ParseApFields(record, ApColumns(), ap);
}

std::string ReadApList(const std::string& path, bool progress, ApList* list) {
  *list = ApList();
  const bool from_stdin = path == "-";
  std::unique_ptr<FILE, FileCloser> file(
      from_stdin ? stdin : std::fopen(path.c_str(), "r"),
      FileCloser{!from_stdin});
  if (file == nullptr)
    return std::string("cannot open: ") + std::strerror(errno);

  // One record for the whole list: its strings are reused row by row.
  CsvRecordReader reader(file.get());
  CsvRecord record;
  ApColumns columns;
  uint64_t rows = 0;
  bool header_seen = false;
  while (reader.Next(&record)) {
    if (!header_seen) {
      // Without the mandatory columns no row could be read, so a bad header ends the whole read.
      const std::string error = TakeHeader(record, &columns);
      if (!error.empty()) return error;
      header_seen = true;
      continue;
    }
    if (IsBlankRecord(record)) continue;
    ListedAp ap;
    const char* reason = ParseApFields(record, columns, &ap);
    const uint32_t line = static_cast<uint32_t>(record.line);
    if (reason != nullptr) {
      list->unparsable.Add(line, reason);
    } else {
      ap.line = line;
      list->aps.push_back(ap);
    }
    // `rows` advances only when progress is wanted. It includes rows that failed to parse, but
    // neither the header nor blank lines.
    if (progress && ++rows % kProgressEvery == 0) ShowProgress(rows);
  }
  // Next returns false both at the end of input and on a read error. On an error the rows read so
  // far are still in `*list`, repeats included.
  if (reader.failed())
    return std::string("cannot read: ") + std::strerror(errno);
  if (!header_seen)
    return std::string("empty: no \"") + kApListHeader + "\" line";
  // Short lists print no progress. One of 300000 rows shows 131072, 262144 and finally 300000,
  // then the line is ended.
  if (progress && rows >= kProgressEvery) {
    ShowProgress(rows);
    std::fputc('\n', stderr);
  }
  DropDuplicates(list);
  return "";
}

std::string FormatApRow(const ListedAp& ap, ApRowDigits digits) {
  // 17 significant digits bring back the same double, at the price of text such as
  // 0.10000000000000001 for 0.1.
  const bool exact = digits == ApRowDigits::kRoundTrip;
  const char* degrees = exact ? "%.17g" : "%.7f";
  const char* metres = exact ? "%.17g" : "%.1f";
  std::string row = MacText(ap.mac);
  row += "," + FormatDouble(degrees, ap.lat_deg) + "," +
         FormatDouble(degrees, ap.lon_deg);
  row += "," + FormatDouble(metres, ap.mar_m) + ",";
  // A missing value leaves its field empty but keeps the comma, so the row still has six fields
  // and reads back as absent.
  if (ap.has_hepe) row += FormatDouble(metres, ap.hepe_m);
  row += ",";
  if (ap.has_reliability) row += std::to_string(ap.reliability);
  return row;
}

bool WriteApList(std::FILE* out, const std::vector<ListedAp>& aps,
                 ApRowDigits digits) {
  bool ok = std::fprintf(out, "%s\n", kApListHeader) > 0;
  for (const ListedAp& ap : aps) {
    ok = ok && std::fprintf(out, "%s\n", FormatApRow(ap, digits).c_str()) > 0;
  }
  // Output may still sit in the stdio buffer, so an error such as a full disk can first show at
  // the flush. The stream stays open for the caller.
  return ok && std::fflush(out) == 0;
}

}  // namespace common
}  // namespace telvar
