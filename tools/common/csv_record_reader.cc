#include "tools/common/csv_record_reader.h"

namespace telvar {
namespace common {
namespace {

constexpr size_t kBufferSize = 1 << 20;

}  // namespace

CsvRecordReader::CsvRecordReader(std::FILE* in)
    : in_(in), buffer_(kBufferSize) {}

CsvRecordReader::CsvRecordReader(std::string_view text)
    : in_(nullptr),
      buffer_(text.begin(), text.end()),
      end_(text.size()),
      eof_(true) {}

bool CsvRecordReader::Refill() {
  if (eof_) return false;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
  pos_ = 0;
  if (end_ == 0) {
    eof_ = true;
    failed_ = std::ferror(in_) != 0;
    return false;
  }
  return true;
}

int CsvRecordReader::Get() {
  if (pos_ == end_ && !Refill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_++]);
}

int CsvRecordReader::Peek() {
  if (pos_ == end_ && !Refill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

std::string& CsvRecordReader::NewField(CsvRecord* record) {
  if (record->count == record->fields.size()) record->fields.emplace_back();
  std::string& field = record->fields[record->count++];
  field.clear();
  return field;
}

bool CsvRecordReader::Next(CsvRecord* record) {
  if (at_start_) {
    at_start_ = false;
    // A UTF-8 byte-order mark, as some exporters write it.
    if (Peek() == 0xEF) {
      Get();
      if (Peek() == 0xBB) Get();
      if (Peek() == 0xBF) Get();
    }
  }
  for (;;) {
    record->count = 0;
    record->line = line_;
    record->well_formed = true;
    record->terminated = false;
    std::string* field = &NewField(record);
    bool in_quotes = false;
    bool after_quote = false;  // the field's closing quote was read
    bool any_byte = false;
    int c;
    while ((c = Get()) >= 0) {
      if (c == '\n' || c == '\r') {
        if (c == '\r' && Peek() == '\n') Get();
        ++line_;
        record->terminated = true;
        if (in_quotes) record->well_formed = false;
        break;
      }
      any_byte = true;
      if (in_quotes) {
        if (c != '"') {
          field->push_back(static_cast<char>(c));
        } else if (Peek() == '"') {
          Get();
          field->push_back('"');
        } else {
          in_quotes = false;
          after_quote = true;
        }
      } else if (c == ',') {
        field = &NewField(record);
        after_quote = false;
      } else if (c == '"' && field->empty() && !after_quote) {
        in_quotes = true;
      } else {
        if (after_quote) record->well_formed = false;
        field->push_back(static_cast<char>(c));
      }
    }
    if (c < 0 && in_quotes) record->well_formed = false;
    if (any_byte) return true;
    if (c < 0) return false;
    // An empty line: read on.
  }
}

}  // namespace common
}  // namespace telvar
