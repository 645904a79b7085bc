// The locate section's memory: the locate tool run as a user runs it, on a
// folder of 100 tiles of 100 APs and scan files of 0, 10 000 and 100 000
// scans of 10 APs each, every run a process of its own whose peak resident
// memory (the kernel's maxrss of the child) is its own. Two layouts of the
// same scans: each scan's lines adjacent, ids rising as a scanner numbers
// them; and groups of 50 scans whose lines are dealt in turn, so that 50
// scans are begun and not complete at a time. The files are written to a
// scratch folder in the system's temporary folder and removed after.

#ifndef BENCH_LOCATE_MEMORY_H_
#define BENCH_LOCATE_MEMORY_H_

#include <string>

namespace telvar_bench {

// `telvar_bench --locate-child TOOL TILES SCANS`: runs `TOOL locate --tiles
// TILES SCANS` and prints its peak resident memory in KiB. The tool is
// started from this small, fresh process because a child's peak counts the
// memory of the process that started it up to its start.
int RunLocateChild(const std::string& tool, const std::string& tiles,
                   const std::string& scans);

// Runs the tool at `tool` over every size and layout, each through `self`
// (this program) as a locate child; returns the runs as one JSON object
// ({"tiles", "aps_per_tile", "aps_per_scan", "scans_open", "runs": [{"scans",
// "layout", "kib", "bytes"}]}), or "" with `*error` set.
std::string LocateMemoryJson(const std::string& self, const std::string& tool,
                             std::string* error);

}  // namespace telvar_bench

#endif  // BENCH_LOCATE_MEMORY_H_
