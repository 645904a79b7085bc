/*
 * Finds how much memory the locate tool needs at its peak as the scan file grows. LocateMemoryJson
 * writes the tiles once, then rewrites one scan file for each layout and count and calls
 * ChildPeakKib, which starts this program again. That child enters RunLocateChild, spawns the tool
 * through ToolPeakKib and prints the peak, which comes back through a pipe. The first failure ends
 * the whole measurement with an empty result and a reason in `*error`.
 */
#include "bench/locate_memory.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/scratch_tile.h"
#include "tools/common/mac_text.h"
#include "tools/writer/stored_tile_writer.h"

extern char** environ;

namespace telvar_bench {
namespace {

constexpr size_t kTiles = 100;
constexpr size_t kApsPerTile = 100;
constexpr size_t kApsPerScan = 10;
// Scans dealt in turn in the interleaved layout.
constexpr size_t kScansOpen = 50;
// The run with no scans shows what the tool holds for the tiles alone, a base for the other
// figures.
const size_t kScanCounts[] = {0, 10000, 100000};

// Returns an empty string on success, else the reason; LocateMemoryJson hands it on as its own
// error.
std::string WriteTiles(const std::string& folder) {
  for (size_t t = 0; t < kTiles; ++t) {
    telvar::writer::StoredTileWriter writer;
    writer.header().latitude_deg = 40.0 + 0.01 * static_cast<double>(t);
    writer.header().longitude_deg = 7.0;
    writer.header().num_bytes_for_distance = 2;
    writer.header().distance_unit_in_meters = 1;
    for (size_t i = 0; i < kApsPerTile; ++i) {
      // Numbering APs across the whole set keeps MACs distinct between tiles: AP 5 of tile 3 is
      // number 305. ScanLine relies on the same numbering.
      writer.addApAtCodes(TileMac(t * kApsPerTile + i),
                          static_cast<uint32_t>(i), 7, 5, 0x31);
    }
    telvar::writer::StoredTileWriter::Bytes bytes;
    const std::string refused = writer.write(&bytes, nullptr);
    if (!refused.empty()) return refused;
    const std::string path = folder + "/" + std::to_string(t) + ".tile";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool written =
        out != nullptr &&
        std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (out != nullptr && std::fclose(out) != 0) return "cannot write " + path;
    if (!written) return "cannot write " + path;
  }
  return "";
}

// The line of AP `k` of scan `s`: ten APs of one tile, the tile and the APs
// spread over the set.
std::string ScanLine(size_t s, size_t k) {
  // Scan 1 gives 2654435761 % 100 = tile 61, and its first APs are 6101 and 6108. The offsets 7 *
  // k run from 0 to 63, below the 100 APs of a tile, so the ten APs of a scan are distinct.
  const size_t tile = (s * 2654435761u) % kTiles;
  const size_t ap = tile * kApsPerTile + (s + 7 * k) % kApsPerTile;
  const telvar::writer::Mac mac = TileMac(ap);
  telvar::common::MacBytes bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = mac[i];
  char line[64];
  std::snprintf(line, sizeof(line), "scan-%07zu,%s,-%zu\n", s,
                telvar::common::MacText(bytes).c_str(), 50 + k);
  return line;
}

// Scans in groups, the lines of a group dealt in turn: a group of one
// scan is the adjacent layout.
bool WriteScans(const std::string& path, size_t scans, bool interleaved) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fputs("scan_id,mac,rssi\n", out) >= 0;
  // With a group of 1 the loops below write all ten lines of a scan in a row. With 50 they write
  // the first line of 50 scans, then the second line of each, so no scan of the group is complete
  // until the last pass.
  const size_t group = interleaved ? kScansOpen : 1;
  for (size_t first = 0; first < scans; first += group) {
    const size_t end = std::min(scans, first + group);
    for (size_t k = 0; k < kApsPerScan; ++k) {
      for (size_t s = first; s < end; ++s) {
        ok = ok && std::fputs(ScanLine(s, k).c_str(), out) >= 0;
      }
    }
  }
  // The close comes first in the test so that the file is closed even when a write has failed.
  return std::fclose(out) == 0 && ok;
}

// The tool's peak resident memory in KiB locating `scans`, or -1 when it
// cannot run or fails.
long ToolPeakKib(const std::string& tool, const std::string& tiles,
                 const std::string& scans) {
  std::vector<std::string> text = {tool, "locate", "--tiles", tiles, scans};
  std::vector<char*> argv;
  // argv points into the strings of `text`, which must therefore stay unchanged until the spawn.
  for (std::string& arg : text) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's output must not reach this process's standard output, where ChildPeakKib expects a
  // number.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `tool` has to be a path to the program.
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage usage;
  // wait4 reports the usage of this one child, while getrusage would give the largest over all
  // children waited for.
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;  // KiB on Linux
}

// The tool's peak through a locate child, or -1.
long ChildPeakKib(const std::string& self, const std::string& tool,
                  const std::string& tiles, const std::string& scans) {
  const std::string command =
      self + " --locate-child " + tool + " " + tiles + " " + scans;
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long kib = -1;
  if (std::fscanf(child, "%ld", &kib) != 1) kib = -1;
  // pclose runs whether or not a number was read, so the child is always waited for; its number
  // counts only with exit status 0.
  return pclose(child) == 0 ? kib : -1;
}

// Removes the scratch folder and what is in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/telvar_bench_locate_memory_XXXXXX";
    // On failure path_ stays empty, which callers test and which keeps the destructor from
    // removing anything.
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder in its destructor while the first object still used it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int RunLocateChild(const std::string& tool, const std::string& tiles,
                   const std::string& scans) {
  const long kib = ToolPeakKib(tool, tiles, scans);
  if (kib < 0) return 1;
  std::printf("%ld\n", kib);
  return 0;
}

std::string LocateMemoryJson(const std::string& self, const std::string& tool,
                             std::string* error) {
  // Being a local, it removes the files on every return below, the error returns included.
  ScratchFolder scratch;
  if (scratch.path().empty()) {
    *error = "no scratch folder";
    return "";
  }
  const std::string tiles = scratch.path() + "/tiles";
  // A failure here shows up in WriteTiles, which then cannot open its first file.
  mkdir(tiles.c_str(), 0700);
  *error = WriteTiles(tiles);
  if (!error->empty()) return "";
  std::string runs;
  // This makes five runs: three adjacent and two interleaved.
  for (const bool interleaved : {false, true}) {
    for (const size_t count : kScanCounts) {
      if (interleaved && count == 0) continue;  // the same empty file
      const std::string scans = scratch.path() + "/scans.csv";
      struct stat file;
      if (!WriteScans(scans, count, interleaved) ||
          stat(scans.c_str(), &file) != 0) {
        *error = "cannot write " + scans;
        return "";
      }
      const long kib = ChildPeakKib(self, tool, tiles, scans);
      if (kib < 0) {
        *error =
            "the locate tool failed on " + std::to_string(count) + " scans";
        return "";
      }
      char run[160];
      std::snprintf(run, sizeof(run),
                    "%s{\"scans\": %zu, \"layout\": \"%s\", \"kib\": %ld, "
                    "\"bytes\": %lld}",
                    runs.empty() ? "" : ", ", count,
                    interleaved ? "interleaved" : "adjacent", kib,
                    static_cast<long long>(file.st_size));
      runs += run;
    }
  }
  char head[160];
  std::snprintf(head, sizeof(head),
                "{\"tiles\": %zu, \"aps_per_tile\": %zu, \"aps_per_scan\": "
                "%zu, \"scans_open\": %zu, \"runs\": [",
                kTiles, kApsPerTile, kApsPerScan, kScansOpen);
  return head + runs + "]}";
}

}  // namespace telvar_bench
