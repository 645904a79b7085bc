// Any bytes as an AP list: the reader either refuses the list as a whole or
// gives APs and skipped rows; every AP it gives lies within the list's
// limits, each MAC once; and what it accepts, written with WriteApList,
// reads back to the same APs with nothing skipped: with round-trip digits
// exactly, with fixed digits to within half a unit of their last digit.
// Each row written also parses alone, through ParseApRow, to its AP.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input_file.h"
#include "tools/common/ap_list.h"
#include "tools/common/mac_text.h"

namespace {

using telvar::common::ApList;
using telvar::common::ApRowDigits;
using telvar::common::ListedAp;

std::string Read(const uint8_t* data, size_t size, ApList* list) {
  FuzzInputFile input(data, size);
  FUZZ_CHECK(input.ok(), "the input file is made");
  return telvar::common::ReadApList(input.path(), false, list);
}

void CheckLimits(const ApList& list) {
  std::set<uint64_t> macs;
  for (const ListedAp& ap : list.aps) {
    FUZZ_CHECK(macs.insert(telvar::common::MacKey(ap.mac)).second,
               "each MAC once");
    FUZZ_CHECK(std::fabs(ap.lat_deg) <= 90.0 && std::fabs(ap.lon_deg) <= 180.0,
               "an AP lies on the globe");
    FUZZ_CHECK(std::isfinite(ap.mar_m) && ap.mar_m >= 0.0, "a MAR in metres");
    FUZZ_CHECK(!ap.has_hepe || (std::isfinite(ap.hepe_m) && ap.hepe_m >= 0.0),
               "a HEPE in metres");
    FUZZ_CHECK(!ap.has_reliability || ap.reliability <= 15,
               "a reliability of 0 to 15");
  }
}

// Equal within `tolerance`; the same value for a tolerance of 0.
bool Near(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance;
}

// Half a unit of the last digit written, and the rounding of a double of
// that size.
double Tolerance(double value, double half_unit) {
  return half_unit + std::fabs(value) * 4e-16;
}

void CheckSame(const ListedAp& read, const ListedAp& written,
               ApRowDigits digits) {
  const bool exact = digits == ApRowDigits::kRoundTrip;
  const double degrees = exact ? 0.0 : 0.5e-7;
  const double metres = exact ? 0.0 : 0.05;
  FUZZ_CHECK(read.mac == written.mac, "the MAC reads back");
  FUZZ_CHECK(Near(read.lat_deg, written.lat_deg,
                  exact ? 0.0 : Tolerance(written.lat_deg, degrees)),
             "the latitude reads back");
  FUZZ_CHECK(Near(read.lon_deg, written.lon_deg,
                  exact ? 0.0 : Tolerance(written.lon_deg, degrees)),
             "the longitude reads back");
  FUZZ_CHECK(Near(read.mar_m, written.mar_m,
                  exact ? 0.0 : Tolerance(written.mar_m, metres)),
             "the MAR reads back");
  FUZZ_CHECK(read.has_hepe == written.has_hepe, "a HEPE stays given");
  FUZZ_CHECK(
      !read.has_hepe || Near(read.hepe_m, written.hepe_m,
                             exact ? 0.0 : Tolerance(written.hepe_m, metres)),
      "the HEPE reads back");
  FUZZ_CHECK(
      read.has_reliability == written.has_reliability &&
          (!read.has_reliability || read.reliability == written.reliability),
      "the reliability reads back");
}

void CheckRewrite(const ApList& list, ApRowDigits digits) {
  char* text = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  FUZZ_CHECK(out != nullptr, "the output stream opens");
  FUZZ_CHECK(telvar::common::WriteApList(out, list.aps, digits),
             "the list is written");
  std::fclose(out);
  ApList again;
  const std::string error =
      Read(reinterpret_cast<const uint8_t*>(text), length, &again);
  std::free(text);
  FUZZ_CHECK(error.empty(), "a written list reads");
  FUZZ_CHECK(again.unparsable.count == 0 && again.duplicates.count == 0,
             "a written list reads with no row skipped");
  FUZZ_CHECK(again.aps.size() == list.aps.size(), "every AP reads back");
  for (size_t i = 0; i < list.aps.size(); ++i) {
    CheckSame(again.aps[i], list.aps[i], digits);
    const std::string row = telvar::common::FormatApRow(list.aps[i], digits);
    ListedAp alone;
    FUZZ_CHECK(
        telvar::common::ParseApRow(row.data(), row.size(), &alone) == nullptr,
        "a written row parses alone");
    CheckSame(alone, list.aps[i], digits);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ApList list;
  const std::string error = Read(data, size, &list);
  if (!error.empty()) {
    FUZZ_CHECK(list.aps.empty(), "a refused list gives no AP");
    return 0;
  }
  CheckLimits(list);
  CheckRewrite(list, ApRowDigits::kRoundTrip);
  CheckRewrite(list, ApRowDigits::kFixed);
  return 0;
}
