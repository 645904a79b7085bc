/*
 * Measures the learner against its floor by running this program again for each measurement.
 * RunLearnSuite writes one log per size into a scratch folder and starts children through Output;
 * each child enters RunLearnChild, times one side and prints a single JSON object. The suite
 * pastes these objects unparsed into its report. A child that fails leaves empty output, which
 * clears `ok`, ends the loops and, once the scratch folder is removed, makes the suite return 1
 * without a report.
 */
#include "bench/learn_suite.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/learn_floor.h"
#include "bench/synthetic_drive_log.h"
#include "tools/positioning/ap_learner.h"

namespace telvar_bench {
namespace {

constexpr int kRepetitions = 5;
const std::vector<uint64_t> kSizes = {100000, 1000000, 3000000};
const std::vector<uint64_t> kSmokeSizes = {2000};
constexpr size_t kProfiledSymbols = 12;

// A /proc/self/status figure in KiB, or -1.
long StatusKib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    // The colon must follow at once, so a field whose name merely begins with `field` does not
    // match. strtol then skips the blanks before the number and stops at the unit.
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kib = std::strtol(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

// A reading is of use only as a difference from an earlier one of the same clock, which is how
// RunLearnChild takes it.
double Seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The learner as the learn command runs it; returns the distinct APs that
// had a usable row, or 0 when a row was not usable (the log is all usable).
uint64_t LearnAll(std::FILE* in, uint64_t* rows) {
  telvar::positioning::ApLearner learner{telvar::positioning::LearnOptions{}};
  learner.AddLog(in, "log");
  telvar::positioning::LearnSummary s;
  const auto learned = learner.Finish(&s);
  *rows = s.rows_read;
  // Zero APs is the failure signal: RunLearnChild turns it into exit status 1.
  if (s.rows_used != s.rows_read || learned.empty()) return 0;
  return s.aps_learned + s.aps_moved + s.aps_mobile + s.aps_too_few;
}

// Runs `command`, returns its standard output (empty on failure).
std::string Output(const std::string& command) {
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return "";
  std::string text;
  char piece[4096];
  size_t n;
  // Reading to the end before pclose keeps a child with much output from blocking on a full pipe.
  while ((n = std::fread(piece, 1, sizeof(piece), child)) > 0) {
    text.append(piece, n);
  }
  // Text from a child that exited with an error is dropped, so callers need only test for an empty
  // string.
  return pclose(child) == 0 ? text : "";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    // Control characters are dropped, not escaped. Without the cast, bytes from 0x80 up could be
    // negative as char and would be lost too.
    if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
  }
  return out + "\"";
}

// The learner's flat profile over `log` from perf, as JSON pairs
// [share in percent, symbol]; "[]" when perf is not at hand or fails.
std::string Profile(const std::string& self, const std::string& folder,
                    const std::string& log) {
  if (std::system("perf --version >/dev/null 2>&1") != 0) return "[]";
  const std::string data = folder + "/perf.data";
  // The recorded child's JSON goes to /dev/null, because this program's standard output is to hold
  // the report alone.
  const std::string record = "perf record -q -o " + data + " -- " + self +
                             " --learn-child library " + log +
                             " >/dev/null 2>&1";
  if (std::system(record.c_str()) != 0) return "[]";
  const std::string report =
      Output("perf report -q -i " + data +
             " --stdio --no-children --sort symbol 2>/dev/null");
  std::remove(data.c_str());
  std::string pairs = "[";
  size_t listed = 0;
  size_t at = 0;
  while (at < report.size() && listed < kProfiledSymbols) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(at, end - at);
    at = end + 1;
    double share = 0.0;
    char space = 0;
    int offset = 0;
    // "    19.43%  [.] symbol", [k] for the kernel's.
    if (std::sscanf(line.c_str(), " %lf%% [%c] %n", &share, &space, &offset) <
            2 ||
        offset == 0) {
      continue;
    }
    const std::string symbol = Trimmed(line.substr(offset));
    if (listed++ > 0) pairs += ", ";
    pairs += "[" + std::to_string(share) + ", " +
             JsonString(space == 'k' ? "[kernel] " + symbol : symbol) + "]";
  }
  return pairs + "]";
}

std::string LoadAverage() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "[]";
  char text[96];
  std::snprintf(text, sizeof(text), "[%.2f, %.2f, %.2f]", load[0], load[1],
                load[2]);
  return text;
}

}  // namespace

int RunLearnChild(const std::string& mode, const std::string& log) {
  std::FILE* in = std::fopen(log.c_str(), "rb");
  if (in == nullptr) return 1;
  // Taken before any row is read, so that the later peak can be set against what the process held
  // at the start.
  const long rss_before = StatusKib("VmRSS");
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  uint64_t rows = 0, aps = 0;
  if (mode == "library") {
    aps = LearnAll(in, &rows);
  } else {
    const LearnFloorResult floor = RunLearnFloor(in);
    rows = floor.rows;
    // A zero checksum is reported as zero APs and so fails the run below.
    aps = floor.checksum > 0 ? floor.aps : 0;
  }
  const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
  const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  std::fclose(in);
  // VmHWM is a high-water mark, so it still shows the peak after the learner has freed its memory.
  const long hwm_after = StatusKib("VmHWM");
  if (aps == 0 || rss_before < 0 || hwm_after < 0) return 1;
  std::printf(
      "{\"rows\": %llu, \"aps\": %llu, \"wall_s\": %.6f, \"cpu_s\": %.6f, "
      "\"rss_before_kib\": %ld, \"hwm_after_kib\": %ld}\n",
      static_cast<unsigned long long>(rows),
      static_cast<unsigned long long>(aps), wall, cpu, rss_before, hwm_after);
  return 0;
}

int RunLearnSuite(const std::string& self, bool smoke) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
      "/telvar_bench_learn_XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the folder's real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "no scratch folder\n");
    return 1;
  }
  const std::string folder = pattern;
  const std::string log = folder + "/drive.csv";
  const std::vector<uint64_t>& sizes = smoke ? kSmokeSizes : kSizes;
  const int repetitions = smoke ? 1 : kRepetitions;
  // Read before the first child starts, so the suite's own runs do not raise the figure.
  const std::string load = LoadAverage();
  std::string sizes_json;
  std::string profile = "[]";
  uint64_t profiled_aps = 0;
  bool ok = true;
  for (size_t s = 0; ok && s < sizes.size(); ++s) {
    const uint64_t rows = SyntheticDriveLog::Write(log, sizes[s]);
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(log, error);
    ok = rows > 0 && !error;
    std::string runs[2];
    for (int r = 0; ok && r < repetitions; ++r) {
      // Alternate which side runs first, so both meet the same cache state.
      for (int k = 0; ok && k < 2; ++k) {
        // Round 0 runs sides 0, 1 and round 1 runs sides 1, 0. With five rounds the library goes
        // first in rounds 0, 2 and 4.
        const int side = (r + k) % 2;
        const std::string out =
            Trimmed(Output(self + " --learn-child " +
                           (side == 0 ? "library " : "floor ") + log));
        ok = !out.empty();
        if (!runs[side].empty()) runs[side] += ", ";
        runs[side] += out;
      }
    }
    // With three sizes, 3 / 2 = 1 picks the log of 1000000 APs. The profile reads that log, so
    // this must come before its removal.
    if (ok && !smoke && s == sizes.size() / 2) {
      profile = Profile(self, folder, log);
      profiled_aps = sizes[s];
    }
    if (!sizes_json.empty()) sizes_json += ",\n  ";
    sizes_json += "{\"aps\": " + std::to_string(sizes[s]) +
                  ", \"rows\": " + std::to_string(rows) +
                  ", \"bytes\": " + std::to_string(bytes) + ", \"library\": [" +
                  runs[0] + "], \"floor\": [" + runs[1] + "]}";
    std::remove(log.c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!ok) {
    std::fprintf(stderr, "learn run failed\n");
    return 1;
  }
  // `load`, `sizes_json` and `profile` are already JSON text, so they go in without quotes.
  std::printf(
      "{\"load_avg\": %s, \"repetitions\": %d, \"accumulator_bytes\": %zu,\n"
      " \"sizes\": [%s],\n \"profile_aps\": %llu, \"profile\": %s}\n",
      load.c_str(), repetitions,
      sizeof(telvar::positioning::TieredApAccumulator), sizes_json.c_str(),
      static_cast<unsigned long long>(profiled_aps), profile.c_str());
  return 0;
}

}  // namespace telvar_bench
