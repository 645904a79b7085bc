// Any bytes as a WiGLE log, plain or gzip-compressed:
// - the reader hands over one row for each record that is neither a
//   pre-header nor a header line, in order, and a usable row's figures lie
//   within the limits its verdict promises;
// - the same bytes gzip-compressed, as one member or as two, read to the
//   same rows without failure, and cut inside the trailer to the same rows
//   with failure;
// - the CSV reader gives the same records from memory through Next() as
//   from the stream through NextView(), whatever its buffer size, so that
//   the fast paths agree with the byte by byte reading at every buffer
//   boundary.
//
// Input: one option byte (bits 0-2 the CSV reader's buffer limit, bits 3-7
// where the bytes are split into two gzip members), then the log's bytes.

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input_file.h"
#include "tools/common/csv_record_reader.h"
#include "tools/common/mac_text.h"
#include "tools/positioning/wigle_log_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using telvar::common::CsvRecord;
using telvar::common::CsvRecordReader;
using telvar::common::CsvRecordView;
using telvar::positioning::RowVerdict;
using telvar::positioning::WigleRow;

constexpr double kMaxFixAccuracy = 50.0;

struct Reading {
  std::vector<WigleRow> rows;
  bool failed = false;
};

Reading ReadLog(const uint8_t* data, size_t size) {
  FuzzInputFile input(data, size);
  FUZZ_CHECK(input.ok(), "the input file is made");
  std::FILE* in = std::fopen(input.path(), "rb");
  FUZZ_CHECK(in != nullptr, "the input opens");
  Reading reading;
  {
    telvar::positioning::WigleLogReader reader(in, kMaxFixAccuracy);
    WigleRow row;
    while (reader.Next(&row)) reading.rows.push_back(row);
    reading.failed = reader.failed();
  }
  std::fclose(in);
  return reading;
}

bool SameRow(const WigleRow& a, const WigleRow& b) {
  return a.verdict == b.verdict && a.line == b.line && a.mac == b.mac &&
         a.rssi_dbm == b.rssi_dbm && a.lat_deg == b.lat_deg &&
         a.lon_deg == b.lon_deg && a.accuracy_m == b.accuracy_m &&
         a.time_s == b.time_s;
}

bool SameRows(const std::vector<WigleRow>& a, const std::vector<WigleRow>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameRow(a[i], b[i])) return false;
  }
  return true;
}

// `data` as one gzip member.
Bytes Gzip(const uint8_t* data, size_t size) {
  z_stream z{};
  FUZZ_CHECK(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK,
             "the compressor starts");
  Bytes out(deflateBound(&z, size) + 32);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END, "the input compresses");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The records of `text` read from memory through Next().
std::vector<CsvRecord> RecordsFromMemory(const uint8_t* data, size_t size) {
  CsvRecordReader reader(
      std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<CsvRecord> records;
  CsvRecord record;
  while (reader.Next(&record)) {
    record.fields.resize(record.count);
    records.push_back(record);
  }
  FUZZ_CHECK(!reader.failed(), "memory reads");
  return records;
}

void CheckViewsFromStream(const uint8_t* data, size_t size, size_t buffer_bytes,
                          const std::vector<CsvRecord>& expected) {
  FuzzInputFile input(data, size);
  std::FILE* in = std::fopen(input.path(), "rb");
  FUZZ_CHECK(in != nullptr, "the input opens");
  CsvRecordReader reader(in, buffer_bytes);
  CsvRecordView view;
  size_t n = 0;
  while (reader.NextView(&view)) {
    FUZZ_CHECK(n < expected.size(), "no record beyond Next()'s");
    const CsvRecord& record = expected[n++];
    FUZZ_CHECK(view.count == record.count, "a view has the record's fields");
    for (size_t i = 0; i < view.count; ++i) {
      FUZZ_CHECK(view[i] == record[i], "a view's field is the record's");
    }
    FUZZ_CHECK(view.line == record.line, "a view's line is the record's");
    FUZZ_CHECK(view.well_formed == record.well_formed &&
                   view.oversized == record.oversized &&
                   view.terminated == record.terminated,
               "a view's marks are the record's");
  }
  FUZZ_CHECK(!reader.failed(), "the stream reads");
  FUZZ_CHECK(n == expected.size(), "the views are all of Next()'s records");
  std::fclose(in);
}

// Where the columns a row's figures come from are, in the header line
// before it: the first column of each name.
struct Columns {
  int mac = -1, rssi = -1, lat = -1, lon = -1, accuracy = -1;
};

Columns ColumnsOf(const CsvRecord& header) {
  Columns columns;
  const struct {
    const char* name;
    int* index;
  } named[] = {{"MAC", &columns.mac},
               {"RSSI", &columns.rssi},
               {"CurrentLatitude", &columns.lat},
               {"CurrentLongitude", &columns.lon},
               {"AccuracyMeters", &columns.accuracy}};
  for (size_t i = 0; i < header.count; ++i) {
    for (const auto& n : named) {
      if (*n.index < 0 && header[i] == n.name) *n.index = static_cast<int>(i);
    }
  }
  return columns;
}

// A data row's record and the columns of the header before it.
struct DataRecord {
  const CsvRecord* record;
  Columns columns;
};

// The records that are data rows: neither a log's pre-header nor a column
// header line ("MAC" first, a "Type" column).
std::vector<DataRecord> DataRecords(const std::vector<CsvRecord>& records) {
  std::vector<DataRecord> data;
  Columns columns;
  for (const CsvRecord& record : records) {
    if (record.count > 0 && record[0].rfind("WigleWifi-", 0) == 0) continue;
    bool header = false;
    if (record.count >= 2 && record[0] == "MAC") {
      for (size_t i = 1; i < record.count; ++i) header |= record[i] == "Type";
    }
    if (header) {
      columns = ColumnsOf(record);
    } else {
      data.push_back(DataRecord{&record, columns});
    }
  }
  return data;
}

// The field's number as strtod reads the whole of it; NaN when it does not.
double Strtod(const CsvRecord& record, int column) {
  FUZZ_CHECK(column >= 0 && static_cast<size_t>(column) < record.count,
             "a usable row has the column");
  const std::string& text = record[static_cast<size_t>(column)];
  if (text.empty()) return 0.0;  // an accuracy may be left empty
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE) return std::nan("");
  return value;
}

long Strtol(const CsvRecord& record, int column) {
  FUZZ_CHECK(column >= 0 && static_cast<size_t>(column) < record.count,
             "a usable row has the column");
  const std::string& text = record[static_cast<size_t>(column)];
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  FUZZ_CHECK(end == text.c_str() + text.size() && errno != ERANGE,
             "a usable row's RSSI is a whole number");
  return value;
}

void CheckRows(const std::vector<WigleRow>& rows,
               const std::vector<DataRecord>& data) {
  FUZZ_CHECK(rows.size() == data.size(), "one row per data record");
  for (size_t i = 0; i < rows.size(); ++i) {
    const WigleRow& row = rows[i];
    const CsvRecord& record = *data[i].record;
    const Columns& columns = data[i].columns;
    FUZZ_CHECK(row.line == record.line, "rows come in the records' order");
    if (row.verdict != RowVerdict::kUsable) continue;
    FUZZ_CHECK(!telvar::common::IsLocallyAdministered(row.mac),
               "a usable row's MAC is universal");
    FUZZ_CHECK(std::fabs(row.lat_deg) <= 90.0 &&
                   std::fabs(row.lon_deg) <= 180.0 &&
                   !(row.lat_deg == 0.0 && row.lon_deg == 0.0),
               "a usable row has a fix on the globe");
    FUZZ_CHECK(row.accuracy_m > 0.0 && row.accuracy_m <= kMaxFixAccuracy,
               "a usable row's fix is accurate enough");
    FUZZ_CHECK(row.rssi_dbm < 0 && row.rssi_dbm >= -150,
               "a usable row has a signal");
    FUZZ_CHECK(row.lat_deg == Strtod(record, columns.lat) &&
                   row.lon_deg == Strtod(record, columns.lon) &&
                   row.accuracy_m == Strtod(record, columns.accuracy),
               "a usable row's fix is strtod's reading of its fields");
    FUZZ_CHECK(row.rssi_dbm == Strtol(record, columns.rssi),
               "a usable row's RSSI is strtol's reading of its field");
    telvar::common::MacBytes mac{};
    FUZZ_CHECK(columns.mac >= 0 &&
                   telvar::common::ParseMac(
                       record[static_cast<size_t>(columns.mac)], &mac) &&
                   mac == row.mac,
               "a usable row's MAC is its field's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The last is the tools' own limit: the buffer starts small and grows to
  // it on an input longer than its start.
  static const size_t kBufferSizes[8] = {
      1, 2, 3, 5, 8, 13, 64, telvar::common::kDefaultBufferBytes};
  const size_t buffer_bytes = kBufferSizes[data[0] & 7];
  const size_t split = (data[0] >> 3) * (size - 1) / 31;
  ++data;
  --size;

  const std::vector<CsvRecord> records = RecordsFromMemory(data, size);
  CheckViewsFromStream(data, size, buffer_bytes, records);

  const Reading plain = ReadLog(data, size);
  // Bytes that start like gzip are read through decompression, and so are
  // not the records above; damaged, they make the reader fail.
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return 0;
  FUZZ_CHECK(!plain.failed, "a plain log reads");
  CheckRows(plain.rows, DataRecords(records));

  Bytes one = Gzip(data, size);
  const Reading compressed = ReadLog(one.data(), one.size());
  FUZZ_CHECK(!compressed.failed, "a gzip log reads");
  FUZZ_CHECK(SameRows(compressed.rows, plain.rows),
             "a gzip log reads to the rows of its text");

  Bytes two = Gzip(data, split);
  const Bytes second = Gzip(data + split, size - split);
  two.insert(two.end(), second.begin(), second.end());
  const Reading members = ReadLog(two.data(), two.size());
  FUZZ_CHECK(!members.failed, "a log of two gzip members reads");
  FUZZ_CHECK(SameRows(members.rows, plain.rows),
             "two gzip members read as their texts one after the other");

  // The trailer (checksum and length) is the last eight bytes.
  one.resize(one.size() - 1 - split % 8);
  const Reading cut = ReadLog(one.data(), one.size());
  FUZZ_CHECK(cut.failed, "a gzip log cut short fails");
  FUZZ_CHECK(SameRows(cut.rows, plain.rows),
             "a gzip log cut in its trailer still gives its rows");
  return 0;
}
