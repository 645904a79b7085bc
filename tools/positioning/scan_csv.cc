#include "tools/positioning/scan_csv.h"

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "tools/common/csv_field.h"
#include "tools/common/csv_record_reader.h"

namespace telvar {
namespace positioning {
namespace {

constexpr size_t kMaxReportedLines = 10;

// A scan file is read while the tiles are held: a small buffer reads it as
// fast (a line is some 30 bytes) and leaves the memory to them.
constexpr size_t kReadBufferBytes = 64 * 1024;

using Columns = ScanLineReader::Columns;

// The columns a header line names, or false when the line is no header
// (it names no scan_id and mac column).
bool TakeHeader(const common::CsvRecordView& record, Columns* columns) {
  if (!record.well_formed) return false;
  Columns named{-1, -1, -1, record.count};
  for (size_t i = 0; i < record.count; ++i) {
    const int index = static_cast<int>(i);
    if (record[i] == "scan_id" && named.id < 0) named.id = index;
    if (record[i] == "mac" && named.mac < 0) named.mac = index;
    if (record[i] == "rssi" && named.rssi < 0) named.rssi = index;
  }
  if (named.id < 0 || named.mac < 0) return false;
  *columns = named;
  return true;
}

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// What strtol in base 10 accepts when it must take the whole text (leading
// white space, a sign, at least one digit), in 0..-150 dBm.
bool ParseRssi(std::string_view text, int* rssi) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) return false;
  int magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Past the range already: the digits only need checking.
    if (magnitude <= 150) magnitude = magnitude * 10 + (text[i] - '0');
  }
  if (magnitude > 150 || (magnitude > 0 && !negative)) return false;
  *rssi = -magnitude;
  return true;
}

bool ParseHeard(const common::CsvRecordView& record, const Columns& columns,
                HeardAp* heard) {
  // Without a header a row may leave out the RSSI column altogether.
  const bool short_row =
      columns.count == 3 && columns.rssi == 2 && record.count == 2;
  if (!record.well_formed || (record.count != columns.count && !short_row))
    return false;
  const std::string_view id = record[static_cast<size_t>(columns.id)];
  if (id.empty() ||
      !common::ParseMac(record[static_cast<size_t>(columns.mac)], &heard->mac))
    return false;
  if (columns.rssi < 0 || static_cast<size_t>(columns.rssi) >= record.count)
    return true;
  const std::string_view text = record[static_cast<size_t>(columns.rssi)];
  if (text.empty()) return true;
  if (!ParseRssi(text, &heard->rssi_dbm)) return false;
  heard->has_rssi = true;
  return true;
}

}  // namespace

ScanLineReader::ScanLineReader(std::FILE* in) : reader_(in, kReadBufferBytes) {}

bool ScanLineReader::Next(const std::string** id, HeardAp* heard) {
  while (reader_.NextView(&record_)) {
    const bool header = first_ && TakeHeader(record_, &columns_);
    first_ = false;
    if (header) continue;
    *heard = HeardAp();
    if (ParseHeard(record_, columns_, heard)) {
      id_.assign(record_[static_cast<size_t>(columns_.id)]);
      *id = &id_;
      return true;
    }
    ++bad_lines_;
    if (first_bad_lines_.size() < kMaxReportedLines) {
      first_bad_lines_.push_back(record_.line);
    }
  }
  return false;
}

ScanReadResult ReadScans(std::FILE* in) {
  ScanReadResult result;
  std::unordered_map<std::string, size_t> index_of;
  ScanLineReader lines(in);
  const std::string* id = nullptr;
  HeardAp heard;
  while (lines.Next(&id, &heard)) {
    auto [it, added] = index_of.emplace(*id, result.scans.size());
    if (added) result.scans.push_back(Scan{*id, {}});
    result.scans[it->second].heard.push_back(heard);
  }
  result.bad_lines = lines.bad_lines();
  result.first_bad_lines = lines.first_bad_lines();
  result.read_failed = lines.failed();
  return result;
}

uint64_t ScanEnds::KeyOf(const std::string& id) {
  // FNV-1a, then 0 moved aside as the mark of an unused entry.
  uint64_t hash = 14695981039346656037ull;
  for (char c : id) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash == 0 ? 1 : hash;
}

size_t ScanEnds::SlotOf(uint64_t key) const {
  const size_t mask = entries_.size() - 1;
  size_t slot = static_cast<size_t>(key ^ (key >> 32)) & mask;
  while (entries_[slot].key != 0 && entries_[slot].key != key) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void ScanEnds::Grow() {
  std::vector<Entry> old;
  old.swap(entries_);
  entries_.resize(old.empty() ? 1024 : 2 * old.size());
  for (const Entry& entry : old) {
    if (entry.key != 0) entries_[SlotOf(entry.key)] = entry;
  }
}

bool ScanEnds::Note(const std::string& id, uint64_t line) {
  // At most half the entries used: a lookup takes one or two probes.
  if (2 * (used_ + 1) > entries_.size()) Grow();
  const uint64_t key = KeyOf(id);
  Entry& entry = entries_[SlotOf(key)];
  const bool noted = entry.key != 0;
  if (!noted) ++used_;
  entry.key = key;
  entry.last = line;
  return noted;
}

uint64_t ScanEnds::LastLineOf(const std::string& id) const {
  if (entries_.empty()) return kUnknown;
  const Entry& entry = entries_[SlotOf(KeyOf(id))];
  return entry.key == 0 ? kUnknown : entry.last;
}

void ScanEnds::Clear() {
  std::vector<Entry>().swap(entries_);
  used_ = 0;
}

namespace {

// Shorter ids first, then byte order: numbered scans (unpadded or padded)
// and timed ones rise in it.
bool RisesAfter(const std::string& id, const std::string& before) {
  return id.size() != before.size() ? id.size() > before.size() : id > before;
}

void TakeCounts(const ScanLineReader& lines, ScanSurvey* survey) {
  survey->bad_lines = lines.bad_lines();
  survey->first_bad_lines = lines.first_bad_lines();
  survey->read_failed = lines.failed();
}

// Surveys a file whose scan ids rise from each scan to the next: no scan
// can resume, so the scans are adjacent and nothing is kept. False, with
// `survey` to be discarded, at the first id that does not rise.
bool SurveyRisingIds(std::FILE* in, ScanSurvey* survey) {
  ScanLineReader lines(in);
  const std::string* id = nullptr;
  HeardAp heard;
  std::string current;
  bool first = true;
  while (lines.Next(&id, &heard)) {
    if (first || *id != current) {
      if (!first && !RisesAfter(*id, current)) return false;
      current = *id;
      first = false;
    }
  }
  TakeCounts(lines, survey);
  return true;
}

// Surveys any file, noting every id's last line; drops them when the scans
// prove adjacent after all.
void SurveyAnyIds(std::FILE* in, ScanSurvey* survey) {
  ScanLineReader lines(in);
  const std::string* id = nullptr;
  HeardAp heard;
  std::string current;
  uint64_t line = 0;
  while (lines.Next(&id, &heard)) {
    ++line;
    // A scan id seen before, after another scan's lines, resumes its scan.
    const bool noted = survey->ends.Note(*id, line);
    if (line == 1 || *id != current) {
      if (noted) survey->contiguous = false;
      current = *id;
    }
  }
  // Adjacent scans end where the next begins: no table needed.
  if (survey->contiguous) survey->ends.Clear();
  TakeCounts(lines, survey);
}

// Notes every id's last line from the runs kept; drops them when the scans
// prove adjacent after all. False when the runs cannot be read back.
bool NoteEndsOfRuns(ScanSurvey* survey) {
  ScanRunReader runs(survey->runs.file());
  std::string id;
  std::vector<HeardAp> heard;
  uint64_t line = 0;
  while (runs.Next(&id, &heard)) {
    line += heard.size();
    // Each run is of another id than the one before: an id noted already
    // resumes its scan.
    if (survey->ends.Note(id, line)) survey->contiguous = false;
  }
  if (survey->contiguous) survey->ends.Clear();
  return !runs.failed();
}

// Surveys `in` once, keeping its good lines as runs in survey->runs. False,
// with `survey` to be discarded, when the runs could not be kept.
bool SurveyKeepingRuns(std::FILE* in, ScanSurvey* survey) {
  ScanLineReader lines(in);
  ScanRunWriter writer(survey->runs.file());
  const std::string* id = nullptr;
  HeardAp heard;
  std::string current;
  bool first = true;
  bool rising = true;
  while (lines.Next(&id, &heard)) {
    if (first || *id != current) {
      if (!first && rising) rising = RisesAfter(*id, current);
      current = *id;
      first = false;
      writer.BeginRun(current);
    }
    writer.Add(heard);
  }
  TakeCounts(lines, survey);
  // The caller reports the read error; the runs are of no use.
  if (survey->read_failed) return true;
  if (!writer.Finish()) return false;
  return rising || NoteEndsOfRuns(survey);
}

}  // namespace

ScanSurvey SurveyScans(std::FILE* in) {
  const off_t start = ftello(in);
  ScanSurvey survey;
  if (survey.runs.Create()) {
    if (SurveyKeepingRuns(in, &survey)) return survey;
    // The temporary file took not all the runs: the stream parses the file.
    survey = ScanSurvey();
    if (start < 0 || fseeko(in, start, SEEK_SET) != 0) {
      survey.read_failed = true;
      return survey;
    }
  }
  // Most files number or time their scans in order: those are read once
  // with nothing kept, the others again from their start with every id's
  // end.
  if (start >= 0 && SurveyRisingIds(in, &survey)) return survey;
  survey = ScanSurvey();
  if (start >= 0 && fseeko(in, start, SEEK_SET) != 0) {
    survey.read_failed = true;
    return survey;
  }
  SurveyAnyIds(in, &survey);
  return survey;
}

ScanStream::ScanStream(std::FILE* in, const ScanSurvey* survey)
    : survey_(survey) {
  if (survey->runs.is_open()) {
    runs_ = std::make_unique<ScanRunReader>(survey->runs.file());
  } else {
    lines_ = std::make_unique<ScanLineReader>(in);
  }
}

bool ScanStream::failed() const {
  return runs_ != nullptr ? runs_->failed() : lines_->failed();
}

bool ScanStream::ReadMore() {
  if (runs_ != nullptr) {
    if (!runs_->Next(&run_id_, &run_heard_)) return false;
    Take(run_id_, run_heard_.data(), run_heard_.size());
    return true;
  }
  const std::string* id = nullptr;
  HeardAp heard;
  if (!lines_->Next(&id, &heard)) return false;
  Take(*id, &heard, 1);
  return true;
}

void ScanStream::Take(const std::string& id, const HeardAp* heard,
                      size_t count) {
  Open* open = nullptr;
  if (survey_->contiguous) {
    // A new id completes the scan before it.
    if (!open_.empty() && open_.back().scan.id == id) {
      open = &open_.back();
    } else {
      for (Open& before : open_) before.last = lines_read_;
      open_.push_back(Open{Scan{id, {}}, ScanEnds::kUnknown});
      open = &open_.back();
    }
  } else {
    auto found = open_by_id_.find(id);
    if (found == open_by_id_.end()) {
      open_.push_back(Open{Scan{id, {}}, survey_->ends.LastLineOf(id)});
      found = open_by_id_.emplace(id, &open_.back()).first;
    }
    open = found->second;
  }
  open->scan.heard.insert(open->scan.heard.end(), heard, heard + count);
  lines_read_ += count;
}

bool ScanStream::Next(Scan* scan) {
  // The front scan goes once its last line is read, or at the end; a scan
  // whose end is unknown (the file changed after its survey) waits for the
  // end.
  while (!open_.empty() ? open_.front().last > lines_read_ && !at_end_
                        : !at_end_) {
    if (!ReadMore()) at_end_ = true;
  }
  if (open_.empty()) return false;
  *scan = std::move(open_.front().scan);
  if (!survey_->contiguous) open_by_id_.erase(scan->id);
  open_.pop_front();
  return true;
}

bool WriteScans(std::FILE* out, const std::vector<Scan>& scans) {
  bool ok = std::fprintf(out, "scan_id,mac,rssi\n") > 0;
  std::string line;
  for (const Scan& scan : scans) {
    // Written by length, not as a C string: an id read from a file may hold
    // a NUL byte, which "%s" would cut it at.
    const std::string id = common::CsvField(scan.id);
    for (const HeardAp& heard : scan.heard) {
      line = id + "," + common::MacText(heard.mac) + ",";
      if (heard.has_rssi) line += std::to_string(heard.rssi_dbm);
      line += "\n";
      ok = ok && std::fwrite(line.data(), 1, line.size(), out) == line.size();
    }
  }
  return ok && std::fflush(out) == 0;
}

}  // namespace positioning
}  // namespace telvar
