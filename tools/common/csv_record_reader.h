// CsvRecordReader: the tools' one reader of comma-separated text, from a
// stdio stream or from memory, one line at a time, in the quoting of RFC 4180
// ("a, ""b""" is one field).
//
// Quoted fields do not run across line ends: in an observation log a quote
// left open is a cut or damaged line, and letting it swallow the lines after
// it would lose good rows. Such a record ends at its line end and is marked
// not well formed. LF, CRLF and a lone CR end a line; a UTF-8 byte-order mark
// at the start of the stream is skipped.

#ifndef TOOLS_COMMON_CSV_RECORD_READER_H_
#define TOOLS_COMMON_CSV_RECORD_READER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace telvar {
namespace common {

struct CsvRecord {
  // Only the first `count` entries are this record's; the vector keeps its
  // strings between records so that reading allocates little.
  std::vector<std::string> fields;
  size_t count = 0;
  uint64_t line = 0;  // 1-based line number of the record
  // False when a quote was left open or text followed a closing quote.
  bool well_formed = true;
  // False when the input ended before the record's line end.
  bool terminated = true;

  const std::string& operator[](size_t i) const { return fields[i]; }
};

class CsvRecordReader {
 public:
  // Borrows `in`; reads it from its current position.
  explicit CsvRecordReader(std::FILE* in);
  // Reads a copy of `text`, for one row given as text.
  explicit CsvRecordReader(std::string_view text);
  CsvRecordReader(const CsvRecordReader&) = delete;
  CsvRecordReader& operator=(const CsvRecordReader&) = delete;

  // Reads the next record (empty lines are skipped). Returns false at the
  // end of the input or on a read error (see failed()).
  bool Next(CsvRecord* record);

  bool failed() const { return failed_; }

 private:
  // The next byte, or -1 at the end of the input.
  int Get();
  int Peek();
  bool Refill();
  std::string& NewField(CsvRecord* record);

  std::FILE* in_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t line_ = 1;
  bool at_start_ = true;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_CSV_RECORD_READER_H_
