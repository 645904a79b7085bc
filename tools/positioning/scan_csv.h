// Scan files: CSV "scan_id,mac,rssi", one line per access point heard, RSSI
// in dBm and possibly empty, read with the tools' CSV reader (RFC 4180
// quoting). A header line, when there is one, names the columns, found by
// name in any order (rssi may be left out, other columns are ignored);
// without one the columns are scan_id,mac,rssi. Lines of one scan need not
// be adjacent; scans keep the order in which their ids first appear.
//
// ReadScans holds the whole file. A reader that takes two passes holds far
// less: SurveyScans reads the file first, counting its bad lines, keeping
// its good lines as scan runs (scan_runs.h) and, when it must, noting where
// each scan's last line is; ScanStream then reads the runs, handing over
// each scan, in ReadScans's order, as soon as the scans before it have gone
// and its own last line is read. So the CSV is parsed once. When the scan
// ids rise from one scan to the next (shorter ids first, then in byte
// order, as numbered or timed scans do), no scan can resume: the survey
// keeps no table and the stream holds one scan. Otherwise the survey reads
// the runs back keeping 16 to 32 bytes per scan, which it drops when the
// scans prove adjacent; if they do not, the stream holds the scans begun
// and not yet complete. When no temporary file can take the runs, the
// survey and the stream each parse the file instead (the survey twice when
// the ids do not rise).

#ifndef TOOLS_POSITIONING_SCAN_CSV_H_
#define TOOLS_POSITIONING_SCAN_CSV_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/common/csv_record_reader.h"
#include "tools/positioning/scan.h"
#include "tools/positioning/scan_runs.h"

namespace telvar {
namespace positioning {

struct ScanReadResult {
  std::vector<Scan> scans;
  uint64_t bad_lines = 0;
  std::vector<uint64_t> first_bad_lines;  // at most 10
  bool read_failed = false;
};

ScanReadResult ReadScans(std::FILE* in);

// The well-formed lines of a scan file one by one; the others counted.
class ScanLineReader {
 public:
  // Borrows `in`; reads it from its current position.
  explicit ScanLineReader(std::FILE* in);

  // The next good line's scan id (valid until the next call) and AP. False
  // at the end of the input or on a read error (failed()).
  bool Next(const std::string** id, HeardAp* heard);

  uint64_t bad_lines() const { return bad_lines_; }
  // The numbers of the first ten bad lines.
  const std::vector<uint64_t>& first_bad_lines() const {
    return first_bad_lines_;
  }
  bool failed() const { return reader_.failed(); }

  // Where the columns are: found by name when the file starts with a
  // header line, else scan_id,mac,rssi in that order.
  struct Columns {
    int id = 0;
    int mac = 1;
    int rssi = 2;  // -1: no RSSI column
    size_t count = 3;
  };

 private:
  common::CsvRecordReader reader_;
  common::CsvRecordView record_;
  std::string id_;  // the last good line's, kept past the record's buffer
  Columns columns_;
  bool first_ = true;
  uint64_t bad_lines_ = 0;
  std::vector<uint64_t> first_bad_lines_;
};

// For each scan id, the number (counted over good lines, from 1) of its last
// good line. Ids are kept as 64-bit hashes: ids that share one would share
// the later of their last lines, which only holds scans longer (and would
// take a file for one whose scans are not adjacent), and 64 bits make that
// as good as never.
class ScanEnds {
 public:
  static constexpr uint64_t kUnknown = UINT64_MAX;

  // Returns whether `id` had been noted before.
  bool Note(const std::string& id, uint64_t line);
  // kUnknown for an id never noted.
  uint64_t LastLineOf(const std::string& id) const;
  // Releases the table.
  void Clear();

 private:
  struct Entry {
    uint64_t key = 0;  // 0: unused
    uint64_t last = 0;
  };

  static uint64_t KeyOf(const std::string& id);
  size_t SlotOf(uint64_t key) const;
  void Grow();

  std::vector<Entry> entries_;
  size_t used_ = 0;
};

struct ScanSurvey {
  uint64_t bad_lines = 0;
  std::vector<uint64_t> first_bad_lines;  // at most 10
  bool read_failed = false;
  // Whether each scan's lines are adjacent; if not, `ends` says where each
  // scan ends (else it is empty).
  bool contiguous = true;
  ScanEnds ends;
  // The good lines as runs, unless no temporary file could take them.
  ScanRunFile runs;
};

// Reads `in` to its end once, keeping its good lines as runs; when no
// temporary file takes them, once or, when the scan ids do not rise and
// `in` can seek, twice.
ScanSurvey SurveyScans(std::FILE* in);

class ScanStream {
 public:
  // Borrows `in` and `survey`, which was taken of the same bytes. Reads the
  // survey's runs when it kept them, else `in` from where the survey began.
  ScanStream(std::FILE* in, const ScanSurvey* survey);
  ScanStream(const ScanStream&) = delete;
  ScanStream& operator=(const ScanStream&) = delete;

  // The next scan in ReadScans's order, once it is complete. False when
  // every scan has been handed over or on a read error (failed()).
  bool Next(Scan* scan);

  bool failed() const;

 private:
  struct Open {
    Scan scan;
    uint64_t last = ScanEnds::kUnknown;  // its last line, when known
  };

  // Reads the next run, or line of the file, into the open scans; false at
  // the end.
  bool ReadMore();
  // Adds `count` lines of scan `id` to the open scans.
  void Take(const std::string& id, const HeardAp* heard, size_t count);

  // One of the two is read: the survey's runs, or the file.
  std::unique_ptr<ScanRunReader> runs_;
  std::unique_ptr<ScanLineReader> lines_;
  std::string run_id_;
  std::vector<HeardAp> run_heard_;
  const ScanSurvey* survey_;
  uint64_t lines_read_ = 0;
  bool at_end_ = false;
  // In the order of their first lines; a deque keeps the places in
  // open_by_id_ valid as scans are added at the back and leave at the front.
  // Adjacent scans need no map: a line either goes on the last scan or
  // begins the next.
  std::deque<Open> open_;
  std::unordered_map<std::string, Open*> open_by_id_;
};

// Writes the header and one line per heard AP. Returns false on a write
// error.
bool WriteScans(std::FILE* out, const std::vector<Scan>& scans);

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_SCAN_CSV_H_
