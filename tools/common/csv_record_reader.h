// CsvRecordReader: the tools' one reader of comma-separated text, from a
// stdio stream or from memory, one record at a time, in the quoting of
// RFC 4180 ("a, ""b""" is one field, and a quoted field may hold line ends,
// as an SSID can).
//
// Hostile or damaged input stays bounded. A record longer than
// kMaxRecordBytes or of more than kMaxRecordFields fields is skipped to its
// line end and marked oversized, its text not kept. A quote left open must
// close within kMaxRecordLines lines and kMaxRecordBytes, and the record
// must read well after it (no text after a closing quote): otherwise it is
// taken for a cut or damaged line, not a field that holds line ends. Then
// that line alone is the record, marked not well formed, and reading goes
// on with the line after it, so that one stray quote costs one line, not
// the rows after it. LF, CRLF and a lone CR end a line; a UTF-8 byte-order
// mark at the start of the stream is skipped.

#ifndef TOOLS_COMMON_CSV_RECORD_READER_H_
#define TOOLS_COMMON_CSV_RECORD_READER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace telvar {
namespace common {

// The bounds of one record: far beyond any row the tools read (a log row
// is some hundred bytes of about a dozen fields, an SSID holds at most 32
// bytes and so few line ends), and what keeps the memory of one record
// small whatever the input.
constexpr size_t kMaxRecordBytes = 64 * 1024;
constexpr size_t kMaxRecordFields = 1024;
constexpr int kMaxRecordLines = 32;

// A stream is read into a buffer of kInitialBufferBytes (or the reader's
// limit, if less), which grows to the limit once a read fills it: a small
// input (a short log, a fuzzer's case) costs a small buffer, and a large
// one is read in pieces of the limit. Reads of a megabyte keep the calls
// into stdio few on large logs; a reader that must leave room for other
// data can take less.
constexpr size_t kInitialBufferBytes = 4 * 1024;
constexpr size_t kDefaultBufferBytes = 1 << 20;

struct CsvRecord {
  // Only the first `count` entries are this record's; the vector keeps its
  // strings between records so that reading allocates little.
  std::vector<std::string> fields;
  size_t count = 0;
  uint64_t line = 0;  // 1-based number of the record's first line
  // False when a quote was left open, text followed a closing quote, or
  // the record is oversized.
  bool well_formed = true;
  // True when the line was beyond the bounds above and was skipped; its
  // fields are then not the line's.
  bool oversized = false;
  // False when the input ended before the record's line end.
  bool terminated = true;

  const std::string& operator[](size_t i) const { return fields[i]; }
};

// A record as CsvRecord, its fields seen in the reader's own memory: valid
// until the reader's next call. For readers of large logs, which then copy
// no field they do not keep.
struct CsvRecordView {
  std::vector<std::string_view> fields;
  size_t count = 0;
  uint64_t line = 0;
  bool well_formed = true;
  bool oversized = false;
  bool terminated = true;

  std::string_view operator[](size_t i) const { return fields[i]; }
};

class CsvRecordReader {
 public:
  // Borrows `in`; reads it from its current position, at most
  // `buffer_bytes` at a time.
  explicit CsvRecordReader(std::FILE* in,
                           size_t buffer_bytes = kDefaultBufferBytes);
  // Reads a copy of `text`, for one row given as text.
  explicit CsvRecordReader(std::string_view text);
  CsvRecordReader(const CsvRecordReader&) = delete;
  CsvRecordReader& operator=(const CsvRecordReader&) = delete;

  // Reads the next record (empty lines are skipped). Returns false at the
  // end of the input or on a read error (see failed()).
  bool Next(CsvRecord* record);
  // Reads the next record as Next() does, the same fields and marks.
  bool NextView(CsvRecordView* record);

  bool failed() const { return failed_; }

 private:
  // The next byte, or -1 at the end of the input: first the bytes given
  // back by Replay, then the stream's.
  int Get();
  int Peek();
  bool Refill();
  std::string& NewField(CsvRecord* record);
  // Appends to `field` the bytes that follow in the buffer up to the next
  // byte that means more than text in the current quoting, at most `limit`
  // of them, as Get() would one by one; returns how many.
  size_t TakePlainRun(bool in_quotes, size_t limit, std::string* field);
  // Reads a record of one line without quotes that lies whole in the
  // buffer, splitting it at its commas in one pass, as the loop of Next()
  // would byte by byte; returns false, having read nothing, for any other.
  bool TakePlainLine(CsvRecord* record);
  bool TakePlainLine(CsvRecordView* record);
  // The scan of TakePlainLine: calls `add(begin, length)` for each field
  // and consumes the line; returns false, having consumed nothing, as
  // TakePlainLine does.
  template <typename Add>
  bool SplitPlainLine(Add add);
  void SkipByteOrderMark();
  // Consumes the rest of the current line, its line end included; returns
  // whether there was one.
  bool SkipLine();
  // Ends a record whose quote did not close: the bytes read since its
  // first line end are read again as lines of their own.
  void Replay(CsvRecord* record);

  std::FILE* in_;
  std::vector<char> buffer_;
  size_t buffer_limit_ = 0;  // the size buffer_ may grow to
  size_t pos_ = 0;
  size_t end_ = 0;
  std::string pending_;  // bytes to read again, before the buffer's
  size_t pending_pos_ = 0;
  // While a quoted field runs across a line end: the bytes read since that
  // line end, and the number of the line after it.
  bool capturing_ = false;
  std::string capture_;
  uint64_t capture_line_ = 0;
  uint64_t line_ = 1;
  bool at_start_ = true;
  bool eof_ = false;
  bool failed_ = false;
  // The record NextView reads through Next() when the line needs more than
  // a split at its commas; its views point into it.
  CsvRecord slow_record_;
};

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_CSV_RECORD_READER_H_
