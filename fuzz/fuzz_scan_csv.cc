// Any bytes as a scan file: the two-pass reading that locate uses
// (SurveyScans, then ScanStream) hands over the very scans of ReadScans, in
// its order, with its bad-line count and first bad lines, whether the
// survey keeps its runs in a temporary file or, when it can make none,
// parses the file again; and the scans ReadScans gives, written with
// WriteScans, read back to the same scans with no bad line.
//
// Input: one option byte (bit 0: no temporary file can be made), then the
// file's bytes.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input_file.h"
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
