// The AP list: a CSV text of access points with their positions and error
// figures, the input of `build` and the output of `learn`.
//
//   mac,lat,lon,mar_m,hepe_m,reliability
//   00:1A:2B:3C:4D:5E,45.0703,7.6869,12.5,30,9
//
// One AP a line after the header line: its MAC as six hexadecimal byte
// pairs separated by colons (byte 0 first), latitude and longitude in
// degrees (WGS 84), the MAR and the HEPE in metres, the reliability 0 to 15.
// hepe_m and reliability may be empty. Read with the tools' CSV reader
// (RFC 4180 quoting): the header line names the columns, found by name in
// any order; columns of other names are ignored, and hepe_m and reliability
// may be left out. Blank lines are ignored; a line may end in CR LF.
// Learning writes this list and `build` reads it.

#ifndef TOOLS_COMMON_AP_LIST_H_
#define TOOLS_COMMON_AP_LIST_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/mac_text.h"

namespace telvar {
namespace common {

// The header line every AP list starts with.
extern const char kApListHeader[];

struct ListedAp {
  MacBytes mac{};
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  double mar_m = 0.0;
  double hepe_m = 0.0;      // meaningful only when has_hepe
  uint8_t reliability = 0;  // meaningful only when has_reliability
  bool has_hepe = false;
  bool has_reliability = false;
  uint32_t line = 0;  // line number in the list, the header being line 1
};

// Rows skipped for one reason: how many, and where the first few were.
struct SkippedRows {
  static constexpr size_t kLinesKept = 5;

  uint64_t count = 0;
  std::vector<uint32_t> first_lines;  // ascending, at most kLinesKept
  std::string first_reason;           // why the first of them was skipped

  void Add(uint32_t line, const char* reason);
  // "3 rows (lines 4, 7, 9)" or "12 rows (lines 4, 7, 9, 10, 11, ...)".
  std::string Describe() const;
};

struct ApList {
  std::vector<ListedAp> aps;  // in list order, each MAC once
  SkippedRows unparsable;     // rows that are no AP
  SkippedRows duplicates;     // rows repeating an earlier row's MAC
};

// Parses one data row of the columns of kApListHeader (without its line
// end, in the quoting of RFC 4180 as every CSV the tools read) into `*ap`.
// Returns nullptr on success, else why the row is no AP. `ap->line` is left
// alone.
const char* ParseApRow(const char* row, size_t length, ListedAp* ap);

// Reads the AP list at `path` ("-" for standard input). Rows that do not
// parse (an oversized line among them) and rows whose MAC an earlier row
// already had are skipped and counted. `progress`, when true, prints a
// running row count on standard error. Returns an empty string, or why the
// list cannot be read at all (no such file, a header line that names no
// mac, lat, lon or mar_m column, a read error).
std::string ReadApList(const std::string& path, bool progress, ApList* list);

// How many digits a written AP list gives its numbers.
enum class ApRowDigits {
  kRoundTrip,  // enough to read back the very same doubles
  kFixed,      // 7 decimals of degrees (about 1 cm), 1 decimal of metres
};

// The line of an AP list for `ap` (without line end), as ReadApList reads
// it back.
std::string FormatApRow(const ListedAp& ap,
                        ApRowDigits digits = ApRowDigits::kRoundTrip);

// The header line and a line for each AP. Returns false on a write error.
bool WriteApList(std::FILE* out, const std::vector<ListedAp>& aps,
                 ApRowDigits digits = ApRowDigits::kRoundTrip);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_AP_LIST_H_
