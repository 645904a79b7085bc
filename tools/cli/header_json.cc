#include "tools/cli/header_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <telvar/tile_file.h>

#include "tools/common/header_fields.h"

namespace telvar {
namespace cli {
namespace {

// The JSON library would dump a non-finite number as null, which MemberReader::Double refuses; the
// strings used here are the ones it accepts.
Json DoubleJson(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return value;
}

// Reads one member; each sets `*error` naming the key when it fails.
class MemberReader {
 public:
  MemberReader(const Json& json, std::string* error)
      : json_(json), error_(error) {}

  // The readers test this before calling at(), which throws for a key that is not there.
  bool Has(const char* key) const { return json_.contains(key); }

  bool Double(const char* key, double* value) {
    if (!Has(key)) return Missing(key);
    const Json& j = json_.at(key);
    // Integers count as numbers too, so a latitude written as 48 reads as 48.0.
    if (j.is_number()) {
      *value = j.get<double>();
      return true;
    }
    if (j.is_string()) {
      const std::string text = j.get<std::string>();
      const double inf = std::numeric_limits<double>::infinity();
      if (text == "NaN") *value = std::numeric_limits<double>::quiet_NaN();
      if (text == "Infinity") *value = inf;
      if (text == "-Infinity") *value = -inf;
      // Any other string, such as "inf", has left `*value` untouched and falls through to the
      // failure below.
      if (text == "NaN" || text == "Infinity" || text == "-Infinity") {
        return true;
      }
    }
    return Fail(key,
                "expected a number, \"NaN\", \"Infinity\" or "
                "\"-Infinity\"");
  }

  // The limit comes from the member's own type: for an 8-bit member 255 passes and 256 fails,
  // rather than being cut to 0 by the cast. A parsed -1 or 5.0 is not stored as an unsigned
  // integer, so both are refused.
  template <typename T>
  bool Unsigned(const char* key, T* value) {
    if (!Has(key)) return Missing(key);
    const Json& j = json_.at(key);
    const uint64_t max = std::numeric_limits<T>::max();
    if (!j.is_number_unsigned() || j.get<uint64_t>() > max) {
      return Fail(key, "expected an integer from 0 to " + std::to_string(max));
    }
    *value = static_cast<T>(j.get<uint64_t>());
    return true;
  }

  bool Signed64(const char* key, int64_t* value) {
    if (!Has(key)) return Missing(key);
    const Json& j = json_.at(key);
    // The parser stores non-negative integers as unsigned, so only those can exceed the signed
    // range: 9223372036854775807 passes and 9223372036854775808 fails. A value held as signed fits
    // already.
    const bool fits =
        j.is_number_integer() &&
        (!j.is_number_unsigned() ||
         j.get<uint64_t>() <=
             static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    if (!fits) return Fail(key, "expected a signed 64-bit integer");
    *value = j.get<int64_t>();
    return true;
  }

  // Whether an OPTIONAL member is to be encoded: its key is there and its
  // flag, when given, does not say false.
  bool OptionalPresent(const char* key, const char* flag, bool* present) {
    // With no flag the key alone decides. A false flag turns an existing key off, and a true flag
    // without its key is an error instead of a silently missing member.
    bool flag_value = true;
    const bool has_flag = Has(flag);
    if (has_flag) {
      if (!json_.at(flag).is_boolean()) return Fail(flag, "expected a bool");
      flag_value = json_.at(flag).get<bool>();
    }
    if (has_flag && flag_value && !Has(key)) {
      return Fail(flag, std::string("is true but ") + key + " is missing");
    }
    *present = Has(key) && flag_value;
    return true;
  }

 private:
  bool Missing(const char* key) { return Fail(key, "missing"); }
  // Returns false so that a reader can report and give up in one statement.
  bool Fail(const std::string& key, const std::string& why) {
    *error_ = key + ": " + why;
    return false;
  }

  // Neither the JSON nor the error string is copied or owned, so both must outlive the reader.
  const Json& json_;
  std::string* error_;
};

}  // namespace

// A flat scan with a counter, so its own stack use does not grow with the nesting. [{"a":"]"}]
// reaches depth 2: the bracket inside the string is not counted. Kinds of brackets are not matched
// against each other.
bool JsonDepthAtMost(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above zero: if stray closing brackets could push the count negative, later
      // text could nest deeper than the limit unnoticed.
      --depth;
    }
  }
  return true;
}

void AppendHeaderJson(const TileFile& tile, Json* json) {
  common::VisitHeaderFields(tile, [json](const char* name, auto value) {
    if constexpr (std::is_same_v<decltype(value), double>) {
      (*json)[name] = DoubleJson(value);
    } else {
      (*json)[name] = value;
    }
  });
}

bool HeaderFromJson(const Json& json, TileFile* tile, std::string* error) {
  if (!json.is_object()) {
    *error = "expected a JSON object of header members";
    return false;
  }
  MemberReader r(json, error);
  TileFile& t = *tile;
  // The && chain stops at the first member that fails, so the error names that one. Members before
  // it have already been stored in the tile.
  bool ok =
      r.Unsigned("formatVersion", &t.formatVersion) &&
      r.Double("latitude_deg", &t.latitude_deg) &&
      r.Double("longitude_deg", &t.longitude_deg) &&
      r.Double("step_in_latitude_deg", &t.step_in_latitude_deg) &&
      r.Double("step_in_longitude_deg", &t.step_in_longitude_deg) &&
      r.Signed64("time_of_file_creation_msec", &t.time_of_file_creation_msec) &&
      r.Unsigned("contentVersion", &t.contentVersion) &&
      r.Unsigned("max_age_hour", &t.max_age_hour) &&
      r.Unsigned("level_of_detail", &t.level_of_detail) &&
      r.Unsigned("num_access_points", &t.num_access_points);
  if (!ok) return false;

  // Cleared first so that a member absent from the JSON does not keep a value the tile held
  // before.
  t.offset_MAC_section = 0;
  t.offset_AP_section = 0;
  t.size_per_AP_record = 0;
  ok = r.OptionalPresent("offset_MAC_section", "offset_MAC_sectionPresent",
                         &t.offset_MAC_sectionPresent) &&
       r.OptionalPresent("offset_AP_section", "offset_AP_sectionPresent",
                         &t.offset_AP_sectionPresent) &&
       r.OptionalPresent("size_per_AP_record", "size_per_AP_recordPresent",
                         &t.size_per_AP_recordPresent);
  if (!ok) return false;
  // The value is read only when the member is present, so a key switched off by its flag is not
  // checked at all, not even for its type.
  if (t.offset_MAC_sectionPresent &&
      !r.Unsigned("offset_MAC_section", &t.offset_MAC_section)) {
    return false;
  }
  if (t.offset_AP_sectionPresent &&
      !r.Unsigned("offset_AP_section", &t.offset_AP_section)) {
    return false;
  }
  if (t.size_per_AP_recordPresent &&
      !r.Unsigned("size_per_AP_record", &t.size_per_AP_record)) {
    return false;
  }

  // The defaults go in before the keys are looked at. A key that is there must still be valid: a
  // bad value fails and does not fall back to the default.
  t.num_bytes_for_distance = 1;
  t.distance_unit_in_meters = 5;
  if (r.Has("num_bytes_for_distance") &&
      !r.Unsigned("num_bytes_for_distance", &t.num_bytes_for_distance)) {
    return false;
  }
  // True when the key is absent and the default stands; otherwise the result of reading it.
  return !r.Has("distance_unit_in_meters") ||
         r.Unsigned("distance_unit_in_meters", &t.distance_unit_in_meters);
}

}  // namespace cli
}  // namespace telvar
