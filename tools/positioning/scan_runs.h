// Scan runs: the good lines of a scan file kept in a compact binary form,
// so that a reader that takes two passes parses the CSV once. A run is a
// scan id and the APs of its lines that follow one another:
//   u32 id length, the id's bytes, u64 line count, then per line the six
//   MAC bytes and one RSSI byte (the signal's negation, 0..150, or 0xFF
//   when the line gave none); numbers little-endian.
// A line of some 30 bytes of text takes 7, and the id is kept once per run.
// The runs go to an unnamed temporary file under $TMPDIR (or /tmp), gone
// with the process.

#ifndef TOOLS_POSITIONING_SCAN_RUNS_H_
#define TOOLS_POSITIONING_SCAN_RUNS_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/positioning/scan.h"

namespace telvar {
namespace positioning {

// Owns the temporary file that holds the runs.
class ScanRunFile {
 public:
  // Creates the file, empty; false when none can be made.
  bool Create();
  bool is_open() const { return file_ != nullptr; }
  std::FILE* file() const { return file_.get(); }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

class ScanRunWriter {
 public:
  // Borrows `out`, empty and open for writing.
  explicit ScanRunWriter(std::FILE* out);
  ScanRunWriter(const ScanRunWriter&) = delete;
  ScanRunWriter& operator=(const ScanRunWriter&) = delete;

  // Starts a run of `id`, ending the one before.
  void BeginRun(const std::string& id);
  // Adds a line to the run begun last.
  void Add(const HeardAp& heard);
  // Writes the last run and flushes; false when any write failed.
  bool Finish();

 private:
  void EndRun();
  void Flush();

  std::FILE* out_;
  // Whole runs and the run being added to; the count of that run is filled
  // in when it ends, and only whole runs are written.
  std::vector<unsigned char> pending_;
  size_t count_at_ = 0;  // where the open run's count goes
  uint64_t lines_ = 0;   // the open run's lines so far
  bool in_run_ = false;
  bool failed_ = false;
};

class ScanRunReader {
 public:
  // Borrows `in`; reads it from its start.
  explicit ScanRunReader(std::FILE* in);
  ScanRunReader(const ScanRunReader&) = delete;
  ScanRunReader& operator=(const ScanRunReader&) = delete;

  // The next run's id and APs, replacing what the arguments held. False at
  // the end or when the file cannot be read or is cut short (failed()).
  bool Next(std::string* id, std::vector<HeardAp>* heard);

  bool failed() const { return failed_; }

 private:
  // Whether the next `size` bytes lie in the buffer, read into it if not;
  // false when the file holds fewer.
  bool Have(size_t size) { return end_ - pos_ >= size || Fill(size); }
  bool Fill(size_t size);

  std::FILE* in_;
  std::vector<unsigned char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_SCAN_RUNS_H_
