#include "bench/learn_floor.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace telvar_bench {
namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kMaxFields = 64;

struct Columns {
  int mac = -1, rssi = -1, lat = -1, lon = -1, accuracy = -1, type = -1,
      time = -1;
  // Highest of the indexes above, or -1 while no complete header is in force; one comparison with
  // it tells whether a row has all the needed fields.
  int last = -1;
};

struct Sums {
  uint32_t count = 0;
  double weight = 0.0;
  double lat = 0.0;
  double lon = 0.0;
  int64_t last_s = 0;
};

// A MAC's digits are as often letters as numbers: a table reads them
// without the branches that would mispredict.
struct HexTable {
  signed char value[256];
  constexpr HexTable() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                                        : -1;
    }
  }
};
constexpr HexTable kHex;

int Hex(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

bool ParseMac(std::string_view text, uint64_t* key) {
  if (text.size() != 17) return false;
  uint64_t k = 0;
  for (size_t i = 0; i < 17; i += 3) {
    // Steps of three land on the digit pairs and skip the separators, which are not checked. The
    // first octet ends up highest: 00:00:00:00:01:02 gives 1 * 256 + 2 = 258.
    const int high = Hex(text[i]), low = Hex(text[i + 1]);
    if (high < 0 || low < 0) return false;
    k = k << 8 | static_cast<uint64_t>(high << 4 | low);
  }
  *key = k;
  return true;
}

template <typename T>
bool Parse(std::string_view text, T* value) {
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), *value);
  // The whole field must be consumed, so "12x" fails, as does an empty field.
  return error == std::errc() && end == text.data() + text.size();
}

// "YYYY-MM-DD HH:MM:SS" as seconds since 1970.
int64_t Seconds(std::string_view t) {
  if (t.size() != 19) return 0;
  auto n = [&t](size_t at, size_t digits) {
    int64_t v = 0;
    for (size_t i = at; i < at + digits; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  int64_t y = n(0, 4), m = n(5, 2), d = n(8, 2);
  // Years are counted from March, which puts the leap day last. For 1970-01-01 the year becomes
  // 1969, era 4, yoe 369 and doy 306; the day sum is then 719468, and subtracting that constant
  // gives day 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t days =
      era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return days * 86400 + n(11, 2) * 3600 + n(14, 2) * 60 + n(17, 2);
}

class Floor {
 public:
  void Line(std::string_view line) {
    size_t count = 0;
    size_t start = 0;
    for (;;) {
      const size_t comma = line.find(',', start);
      if (count < kMaxFields) {
        // After the last comma the length wraps to a huge value, which substr cuts to the end of
        // the line. Fields past the limit are still scanned but not stored.
        fields_[count++] = line.substr(start, comma - start);
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (line.rfind("WigleWifi-", 0) == 0) {
      // A new log preamble cancels the old columns, so rows wait for the next header.
      columns_.last = -1;
      return;
    }
    if (fields_[0] == "MAC") {
      Header(count);
      return;
    }
    ++result_.rows;
    if (columns_.last < 0 || static_cast<int>(count) <= columns_.last) return;
    const std::string_view type = fields_[columns_.type];
    // The length is tested first because the view has no terminating null for strncasecmp to stop
    // at.
    if (type.size() != 4 || strncasecmp(type.data(), "wifi", 4) != 0) return;
    uint64_t key = 0;
    double lat = 0.0, lon = 0.0, accuracy = 0.0;
    int rssi = 0;
    if (!ParseMac(fields_[columns_.mac], &key) ||
        !Parse(fields_[columns_.lat], &lat) ||
        !Parse(fields_[columns_.lon], &lon) ||
        !Parse(fields_[columns_.accuracy], &accuracy) ||
        !Parse(fields_[columns_.rssi], &rssi)) {
      return;
    }
    const std::string_view when = fields_[columns_.time];
    // A run of rows with the same time text converts it once. The text is copied because the
    // buffer under the view gets overwritten.
    if (when != time_text_) {
      time_text_.assign(when.begin(), when.end());
      time_s_ = Seconds(when);
    }
    Sums& sums = aps_[key];
    // Accuracy 0 weighs 1, and accuracy 3 weighs 1 / (1 + 9) = 0.1.
    const double w = 1.0 / (1.0 + accuracy * accuracy);
    ++sums.count;
    sums.weight += w;
    sums.lat += w * lat;
    sums.lon += w * lon;
    sums.last_s = time_s_ + rssi;
  }

  LearnFloorResult Finish() {
    result_.aps = aps_.size();
    for (const auto& [key, sums] : aps_) {
      result_.checksum += sums.lat / sums.weight + sums.count;
    }
    return result_;
  }

 private:
  void Header(size_t count) {
    columns_ = Columns();
    struct Named {
      const char* name;
      int* index;
    } named[] = {{"MAC", &columns_.mac},
                 {"RSSI", &columns_.rssi},
                 {"CurrentLatitude", &columns_.lat},
                 {"CurrentLongitude", &columns_.lon},
                 {"AccuracyMeters", &columns_.accuracy},
                 {"Type", &columns_.type},
                 {"FirstSeen", &columns_.time}};
    int last = -1;
    for (Named& n : named) {
      for (size_t i = 0; i < count; ++i) {
        if (fields_[i] == n.name) *n.index = static_cast<int>(i);
      }
      // One missing name leaves last at -1, which turns off parsing for the rows that follow.
      if (*n.index < 0) return;
      last = std::max(last, *n.index);
    }
    columns_.last = last;
  }

  std::string_view fields_[kMaxFields];
  Columns columns_;
  std::string time_text_;
  int64_t time_s_ = 0;
  std::unordered_map<uint64_t, Sums> aps_;
  LearnFloorResult result_;
};

}  // namespace

LearnFloorResult RunLearnFloor(std::FILE* in) {
  Floor floor;
  std::vector<char> buffer(kChunk);
  size_t kept = 0;  // bytes of a line cut by the last read
  for (;;) {
    const size_t got = std::fread(buffer.data() + kept, 1, kChunk - kept, in);
    const size_t end = kept + got;
    size_t start = 0;
    for (;;) {
      const void* nl = std::memchr(buffer.data() + start, '\n', end - start);
      if (nl == nullptr) break;
      const size_t at = static_cast<const char*>(nl) - buffer.data();
      floor.Line(std::string_view(buffer.data() + start, at - start));
      start = at + 1;
    }
    if (got == 0) {
      if (end > start) {
        floor.Line(std::string_view(buffer.data() + start, end - start));
      }
      break;
    }
    kept = end - start;
    // The unfinished line moves to the front, so the next read continues it and Line gets it in
    // one piece.
    std::memmove(buffer.data(), buffer.data() + start, kept);
  }
  return floor.Finish();
}

}  // namespace telvar_bench
