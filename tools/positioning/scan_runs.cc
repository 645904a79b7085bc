/*
 * Writes scan runs to a file and reads them back. The writer builds each run in memory, leaving a
 * gap for the line count that is filled when the run ends, and sends finished runs out once 64 KiB
 * or more are pending, or at the finish. The reader slides a window over the file and rebuilds one
 * run per call. Finish must come before reading, as runs may wait in memory until then.
 */
#include "tools/positioning/scan_runs.h"

#include <cstring>

#include "tools/common/csv_record_reader.h"
#include "tools/common/scratch_file.h"

namespace telvar {
namespace positioning {
namespace {

// Runs are written and read this much at a time: as fast as larger pieces
// for lines of 7 bytes, and small beside the tiles held meanwhile.
constexpr size_t kPieceBytes = 64 * 1024;
constexpr size_t kIdSizeBytes = 4;
constexpr size_t kCountBytes = 8;
constexpr size_t kLineBytes = 7;
constexpr unsigned char kNoRssi = 0xFF;
// A run's head lies whole in the read buffer: an id is one CSV field, at
// most a record's bytes.
constexpr size_t kReadBufferBytes =
    kPieceBytes + kIdSizeBytes + common::kMaxRecordBytes + kCountBytes;

// Puts the lowest byte first on any host: 300 in four bytes becomes 2C 01 00 00.
void PutNumber(uint64_t number, size_t bytes, unsigned char* at) {
  for (size_t i = 0; i < bytes; ++i) {
    at[i] = static_cast<unsigned char>(number >> (8 * i));
  }
}

uint64_t GetNumber(size_t bytes, const unsigned char* at) {
  uint64_t number = 0;
  for (size_t i = bytes; i > 0; --i) number = number << 8 | at[i - 1];
  return number;
}

}  // namespace

bool ScanRunFile::Create() {
  file_.reset(common::OpenUnnamedScratchFile());
  return file_ != nullptr;
}

ScanRunWriter::ScanRunWriter(std::FILE* out) : out_(out) {
  pending_.reserve(2 * kPieceBytes);
}

void ScanRunWriter::BeginRun(const std::string& id) {
  EndRun();
  const size_t at = pending_.size();
  pending_.resize(at + kIdSizeBytes + id.size() + kCountBytes);
  PutNumber(id.size(), kIdSizeBytes, &pending_[at]);
  std::memcpy(&pending_[at + kIdSizeBytes], id.data(), id.size());
  // An offset, not a pointer, since lines added later may make the vector reallocate.
  count_at_ = at + kIdSizeBytes + id.size();
  lines_ = 0;
  in_run_ = true;
}

void ScanRunWriter::Add(const HeardAp& heard) {
  unsigned char line[kLineBytes];
  std::memcpy(line, heard.mac.data(), heard.mac.size());
  // A reading of -60 is stored as 60. One of -255 would become the mark for none, so readings must
  // stay above that.
  line[6] =
      heard.has_rssi ? static_cast<unsigned char>(-heard.rssi_dbm) : kNoRssi;
  pending_.insert(pending_.end(), line, line + kLineBytes);
  ++lines_;
}

void ScanRunWriter::EndRun() {
  if (!in_run_) return;
  PutNumber(lines_, kCountBytes, &pending_[count_at_]);
  in_run_ = false;
  if (pending_.size() >= kPieceBytes) Flush();
}

void ScanRunWriter::Flush() {
  if (!failed_ && !pending_.empty() &&
      std::fwrite(pending_.data(), 1, pending_.size(), out_) !=
          pending_.size()) {
    // The failure sticks: later runs are discarded unwritten, and Finish reports it.
    failed_ = true;
  }
  pending_.clear();
}

bool ScanRunWriter::Finish() {
  EndRun();
  Flush();
  return !failed_ && std::fflush(out_) == 0;
}

ScanRunReader::ScanRunReader(std::FILE* in)
    : in_(in), buffer_(kReadBufferBytes) {
  // Besides going back to the start, the seek is what C requires between writing and reading one
  // stream.
  failed_ = std::fseek(in_, 0, SEEK_SET) != 0;
}

// Moves the unread bytes to the front to make room, so a pointer into the buffer may not survive a
// call to Have.
bool ScanRunReader::Fill(size_t size) {
  if (failed_ || size > buffer_.size()) return false;
  std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  while (end_ < size) {
    const size_t n =
        std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, in_);
    if (n == 0) {
      failed_ = std::ferror(in_) != 0;
      return false;
    }
    end_ += n;
  }
  return true;
}

bool ScanRunReader::Next(std::string* id, std::vector<HeardAp>* heard) {
  heard->clear();
  // A clean end leaves failed_ unset here, while a read error has set it in Fill.
  if (!Have(1)) return false;  // the end, between runs
  bool whole = Have(kIdSizeBytes);
  const size_t id_size =
      whole ? static_cast<size_t>(GetNumber(kIdSizeBytes, &buffer_[pos_])) : 0;
  whole = whole && Have(kIdSizeBytes + id_size + kCountBytes);
  uint64_t lines = 0;
  if (whole) {
    // Taken only now, because Have may have shifted the buffer and changed pos_.
    const unsigned char* at = &buffer_[pos_ + kIdSizeBytes];
    id->assign(reinterpret_cast<const char*>(at), id_size);
    lines = GetNumber(kCountBytes, at + id_size);
    pos_ += kIdSizeBytes + id_size + kCountBytes;
  }
  for (uint64_t i = 0; whole && i < lines; ++i) {
    whole = Have(kLineBytes);
    if (!whole) break;
    const unsigned char* line = &buffer_[pos_];
    pos_ += kLineBytes;
    HeardAp& ap = heard->emplace_back();
    std::memcpy(ap.mac.data(), line, ap.mac.size());
    ap.has_rssi = line[6] != kNoRssi;
    ap.rssi_dbm = ap.has_rssi ? -static_cast<int>(line[6]) : 0;
  }
  if (!whole) failed_ = true;  // cut short: the file is not as written
  return whole;
}

}  // namespace positioning
}  // namespace telvar
