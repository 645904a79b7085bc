#include "tools/positioning/wigle_log_reader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace telvar {
namespace positioning {
namespace {

constexpr char kPreHeaderStart[] = "WigleWifi-";

// True when `text` is a plain decimal, [-]digits[.digits], short enough
// that its value can neither overflow nor underflow. Such text reads to the
// same correctly rounded double through std::from_chars as through strtod,
// which is several times dearer; any other text is left to strtod.
bool IsPlainDecimal(std::string_view text) {
  constexpr size_t kMaxPlainLength = 24;
  if (text.size() > kMaxPlainLength) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  const size_t integer_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == integer_start) return false;
  if (i == text.size()) return true;
  if (text[i++] != '.') return false;
  const size_t fraction_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i == text.size() && i > fraction_start;
}

bool ParseDouble(std::string_view text, double* value) {
  if (text.empty()) return false;
  if (IsPlainDecimal(text)) {
    const char* end = text.data() + text.size();
    const std::from_chars_result read =
        std::from_chars(text.data(), end, *value);
    return read.ec == std::errc() && read.ptr == end;
  }
  // strtod reads up to a NUL: a copy ends the field with one.
  const std::string copy(text);
  const char* begin = copy.c_str();
  char* end = nullptr;
  errno = 0;
  double parsed = std::strtod(begin, &end);
  if (end != begin + text.size() || errno == ERANGE || !std::isfinite(parsed))
    return false;
  *value = parsed;
  return true;
}

bool ParseInt(std::string_view text, long* value) {
  if (text.empty()) return false;
  // A plain [-]digits of at most 18 digits fits a long: no strtol needed.
  constexpr size_t kMaxPlainDigits = 18;
  const size_t sign = text[0] == '-' ? 1 : 0;
  if (text.size() > sign && text.size() - sign <= kMaxPlainDigits &&
      std::all_of(text.begin() + sign, text.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    long parsed = 0;
    for (size_t i = sign; i < text.size(); ++i) {
      parsed = parsed * 10 + (text[i] - '0');
    }
    *value = sign != 0 ? -parsed : parsed;
    return true;
  }
  const std::string copy(text);
  const char* begin = copy.c_str();
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(begin, &end, 10);
  if (end != begin + text.size() || errno == ERANGE) return false;
  *value = parsed;
  return true;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

bool IsWifiType(std::string_view type) {
  return type.size() == 4 && strncasecmp(type.data(), "wifi", 4) == 0;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The number in text[at, at + digits), or -1 when one is not a digit.
int64_t Digits(std::string_view text, size_t at, size_t digits) {
  int64_t value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

int64_t ParseFirstSeen(std::string_view text) {
  // "2024-05-01 10:00:00" (a 'T' for the space also does).
  if (text.size() == 19 && text[4] == '-' && text[7] == '-' &&
      (text[10] == ' ' || text[10] == 'T') && text[13] == ':' &&
      text[16] == ':') {
    const int64_t y = Digits(text, 0, 4), mo = Digits(text, 5, 2),
                  d = Digits(text, 8, 2), h = Digits(text, 11, 2),
                  mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 ||
        mi < 0 || mi > 59 || s < 0 || s > 60)
      return 0;
    return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  }
  // Milliseconds since 1970, as some apps write it.
  if (text.size() >= 12 && text.size() <= 14) {
    const int64_t ms = Digits(text, 0, text.size());
    return ms > 0 ? ms / 1000 : 0;
  }
  return 0;
}

const char* RowVerdictName(RowVerdict verdict) {
  switch (verdict) {
    case RowVerdict::kUsable:
      return "usable";
    case RowVerdict::kMalformed:
      return "malformed";
    case RowVerdict::kNotWifi:
      return "not_wifi";
    case RowVerdict::kLocallyAdministered:
      return "locally_administered";
    case RowVerdict::kOptOut:
      return "opt_out";
    case RowVerdict::kNoFix:
      return "no_fix";
    case RowVerdict::kPoorFix:
      return "poor_fix";
    case RowVerdict::kNoSignal:
      return "no_signal";
    case RowVerdict::kOffTrack:
      return "off_track";
  }
  return "unknown";
}

bool IsOptOutSsid(std::string_view ssid) {
  static const std::string kNoMap = "_nomap";
  // Both marks start with an underscore; most SSIDs have none, and this
  // runs for every row.
  if (ssid.find('_') == std::string_view::npos) return false;
  const std::string lower = Lower(ssid);
  if (lower.find("_optout") != std::string::npos) return true;
  return lower.size() >= kNoMap.size() &&
         lower.compare(lower.size() - kNoMap.size(), kNoMap.size(), kNoMap) ==
             0;
}

WigleLogReader::WigleLogReader(std::FILE* in, double max_fix_accuracy_m)
    : input_(in),
      records_(input_.stream()),
      max_fix_accuracy_m_(
          std::min(max_fix_accuracy_m, kMaxUsableFixAccuracyM)) {}

bool WigleLogReader::IsHeader(const common::CsvRecordView& record) const {
  if (record.count < 2 || record[0] != "MAC") return false;
  for (size_t i = 1; i < record.count; ++i) {
    if (record[i] == "Type") return true;
  }
  return false;
}

void WigleLogReader::TakeHeader(const common::CsvRecordView& record) {
  Columns columns;
  columns.count = static_cast<int>(record.count);
  struct Named {
    const char* name;
    int* index;
  } named[] = {{"MAC", &columns.mac},
               {"SSID", &columns.ssid},
               {"RSSI", &columns.rssi},
               {"CurrentLatitude", &columns.lat},
               {"CurrentLongitude", &columns.lon},
               {"AccuracyMeters", &columns.accuracy},
               {"Type", &columns.type},
               {"FirstSeen", &columns.time}};
  for (size_t i = 0; i < record.count; ++i) {
    for (Named& n : named) {
      if (*n.index < 0 && record[i] == n.name) *n.index = static_cast<int>(i);
    }
  }
  have_header_ = true;
  for (const Named& n : named) {
    // A header without one of the columns used makes every row unreadable;
    // without FirstSeen the rows have no time.
    if (*n.index < 0) {
      if (n.index != &columns.time) have_header_ = false;
      continue;
    }
    columns.last_used = std::max(columns.last_used, *n.index);
  }
  columns_ = columns;
}

RowVerdict WigleLogReader::Judge(const common::CsvRecordView& record,
                                 WigleRow* row) {
  const int count = static_cast<int>(record.count);
  // A cut last line must still hold every column; elsewhere trailing
  // columns the row does not use may be missing, but never more columns
  // than the header names (an unquoted comma shifted them).
  if (!have_header_ || !record.well_formed || count <= columns_.last_used ||
      count > columns_.count || (!record.terminated && count < columns_.count))
    return RowVerdict::kMalformed;
  if (!IsWifiType(record[columns_.type])) return RowVerdict::kNotWifi;
  if (!common::ParseMac(record[columns_.mac], &row->mac))
    return RowVerdict::kMalformed;
  if (common::IsLocallyAdministered(row->mac))
    return RowVerdict::kLocallyAdministered;
  if (IsOptOutSsid(record[columns_.ssid])) return RowVerdict::kOptOut;

  double lat = 0.0, lon = 0.0, accuracy = 0.0;
  if (!ParseDouble(record[columns_.lat], &lat) ||
      !ParseDouble(record[columns_.lon], &lon))
    return RowVerdict::kMalformed;
  const std::string_view accuracy_text = record[columns_.accuracy];
  if (!accuracy_text.empty() && !ParseDouble(accuracy_text, &accuracy))
    return RowVerdict::kMalformed;
  if ((lat == 0.0 && lon == 0.0) || std::fabs(lat) > 90.0 ||
      std::fabs(lon) > 180.0 || !(accuracy > 0.0))
    return RowVerdict::kNoFix;
  const bool poor = accuracy > max_fix_accuracy_m_;
  if (poor && accuracy > kMaxRoughFixAccuracyM) return RowVerdict::kPoorFix;

  long rssi = 0;
  const std::string_view rssi_text = record[columns_.rssi];
  if (!rssi_text.empty() && !ParseInt(rssi_text, &rssi))
    return poor ? RowVerdict::kPoorFix : RowVerdict::kMalformed;
  if (rssi >= 0 || rssi < -150)
    return poor ? RowVerdict::kPoorFix : RowVerdict::kNoSignal;

  row->rssi_dbm = static_cast<int>(rssi);
  row->lat_deg = lat;
  row->lon_deg = lon;
  row->accuracy_m = accuracy;
  if (columns_.time >= 0) {
    const std::string_view when = record[columns_.time];
    if (when != time_text_) {
      time_text_ = when;
      time_s_ = ParseFirstSeen(when);
    }
    row->time_s = time_s_;
  }
  row->rough_fix = poor;
  return poor ? RowVerdict::kPoorFix : RowVerdict::kUsable;
}

bool WigleLogReader::Next(WigleRow* row) {
  while (records_.NextView(&record_)) {
    // Most rows start with a MAC: its first byte tells them apart.
    if (record_.count > 0 && !record_[0].empty() &&
        record_[0][0] == kPreHeaderStart[0] &&
        record_[0].compare(0, std::strlen(kPreHeaderStart), kPreHeaderStart) ==
            0) {
      // A new log begins; its own header and its own track follow.
      have_header_ = false;
      track_ = GpsTrackCheck();
      continue;
    }
    if (IsHeader(record_)) {
      TakeHeader(record_);
      continue;
    }
    *row = WigleRow();
    row->line = record_.line;
    row->verdict = Judge(record_, row);
    if (row->verdict == RowVerdict::kUsable &&
        !track_.Accept(row->lat_deg, row->lon_deg, row->accuracy_m,
                       row->time_s)) {
      row->verdict = RowVerdict::kOffTrack;
    }
    // A rough fix is only looked at, never taken into the track: it would
    // give a jump the slack of its poor accuracy.
    if (row->rough_fix && !track_.Plausible(row->lat_deg, row->lon_deg,
                                            row->accuracy_m, row->time_s)) {
      row->rough_fix = false;
    }
    return true;
  }
  return false;
}

}  // namespace positioning
}  // namespace telvar
