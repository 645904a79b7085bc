#include "tools/common/csv_record_reader.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace telvar {
namespace common {
namespace {

bool IsLineEnd(int c) { return c == '\n' || c == '\r'; }

// The bytes that end a run of a field's plain text: inside quotes a quote
// or a line end, outside them also a comma.
bool IsQuotedStop(char c) { return c == '"' || c == '\n' || c == '\r'; }
bool IsUnquotedStop(char c) { return c == ',' || IsQuotedStop(c); }

// The bytes that end a run outside quotes among the `n` (at most 16) at
// `p`, as a mask: bit k for p[k]. Sixteen at once where the processor can:
// a row's fields are short, and a mask yields each comma in a few
// instructions, where a test of every byte costs several per byte.
uint32_t UnquotedStopMask(const char* p, size_t n) {
#if defined(__SSE2__)
  if (n == 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    return static_cast<uint32_t>(_mm_movemask_epi8(stops));
  }
#endif
  uint32_t mask = 0;
  for (size_t k = 0; k < n; ++k) {
    if (IsUnquotedStop(p[k])) mask |= uint32_t{1} << k;
  }
  return mask;
}

}  // namespace

CsvRecordReader::CsvRecordReader(std::FILE* in, size_t buffer_bytes)
    : in_(in),
      buffer_(std::min(buffer_bytes, kInitialBufferBytes)),
      buffer_limit_(buffer_bytes) {}

CsvRecordReader::CsvRecordReader(std::string_view text)
    : in_(nullptr),
      buffer_(text.begin(), text.end()),
      end_(text.size()),
      eof_(true) {}

bool CsvRecordReader::Refill() {
  if (eof_) return false;
  // The first read filled the buffer: the input is more than a small one,
  // and the rest is read in pieces of the limit. Every byte of the buffer
  // has been read and no view into it is held any more, so it goes before
  // the larger one comes. One step, not doubling: the freed steps would
  // stay in the heap beside the limit's buffer.
  if (end_ == buffer_.size() && buffer_.size() < buffer_limit_) {
    std::vector<char>().swap(buffer_);
    buffer_.resize(buffer_limit_);
  }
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
  int c;
  if (pending_pos_ < pending_.size()) {
    c = static_cast<unsigned char>(pending_[pending_pos_++]);
  } else {
    if (pos_ == end_ && !Refill()) return -1;
    c = static_cast<unsigned char>(buffer_[pos_++]);
  }
  if (capturing_) capture_.push_back(static_cast<char>(c));
  return c;
}

int CsvRecordReader::Peek() {
  if (pending_pos_ < pending_.size()) {
    return static_cast<unsigned char>(pending_[pending_pos_]);
  }
  if (pos_ == end_ && !Refill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

size_t CsvRecordReader::TakePlainRun(bool in_quotes, size_t limit,
                                     std::string* field) {
  // Bytes given back by Replay are few; they go through Get() one by one.
  if (pending_pos_ < pending_.size()) return 0;
  const char* begin = buffer_.data() + pos_;
  const size_t available = std::min(end_ - pos_, limit);
  size_t n = 0;
  if (in_quotes) {
    while (n < available && !IsQuotedStop(begin[n])) ++n;
  } else {
    while (n < available && !IsUnquotedStop(begin[n])) ++n;
  }
  field->append(begin, n);
  if (capturing_) capture_.append(begin, n);
  pos_ += n;
  return n;
}

std::string& CsvRecordReader::NewField(CsvRecord* record) {
  if (record->count == record->fields.size()) record->fields.emplace_back();
  std::string& field = record->fields[record->count++];
  field.clear();
  return field;
}

template <typename Add>
bool CsvRecordReader::SplitPlainLine(Add add) {
  if (pending_pos_ < pending_.size()) return false;
  const char* begin = buffer_.data() + pos_;
  const size_t available = end_ - pos_;
  // A longer line is oversized: Next() marks it.
  const size_t scan = std::min(available, kMaxRecordBytes + 1);
  size_t count = 0;
  size_t start = 0;
  size_t i = scan;  // the first byte that is not a comma and ends a run
  for (size_t block = 0; block < scan && i == scan; block += 16) {
    for (uint32_t mask = UnquotedStopMask(begin + block,
                                          std::min<size_t>(16, scan - block));
         mask != 0; mask &= mask - 1) {
      const size_t at = block + static_cast<size_t>(__builtin_ctz(mask));
      if (begin[at] != ',') {
        i = at;
        break;
      }
      if (count + 1 == kMaxRecordFields) return false;
      add(begin + start, at - start);
      ++count;
      start = at + 1;
    }
  }
  // Not whole in the buffer, quoted, an empty line, or a CR whose LF may
  // lie beyond the buffer.
  if (i == scan || begin[i] == '"' || i == 0 ||
      (begin[i] == '\r' && i + 1 == available))
    return false;
  add(begin + start, i - start);
  const bool crlf = begin[i] == '\r' && begin[i + 1] == '\n';
  pos_ += i + 1 + (crlf ? 1 : 0);
  return true;
}

bool CsvRecordReader::TakePlainLine(CsvRecord* record) {
  record->count = 0;
  if (!SplitPlainLine([&](const char* begin, size_t length) {
        NewField(record).assign(begin, length);
      }))
    return false;
  record->line = line_++;
  record->well_formed = true;
  record->oversized = false;
  record->terminated = true;
  return true;
}

bool CsvRecordReader::TakePlainLine(CsvRecordView* record) {
  // Room for the most fields a line may have, once: views are small, and
  // the split then needs no test of room per field.
  if (record->fields.size() < kMaxRecordFields) {
    record->fields.resize(kMaxRecordFields);
  }
  std::string_view* fields = record->fields.data();
  size_t count = 0;
  if (!SplitPlainLine([&](const char* begin, size_t length) {
        fields[count++] = std::string_view(begin, length);
      }))
    return false;
  record->count = count;
  record->line = line_++;
  record->well_formed = true;
  record->oversized = false;
  record->terminated = true;
  return true;
}

bool CsvRecordReader::SkipLine() {
  for (int c; (c = Get()) >= 0;) {
    if (IsLineEnd(c)) {
      if (c == '\r' && Peek() == '\n') Get();
      ++line_;
      return true;
    }
  }
  return false;
}

void CsvRecordReader::Replay(CsvRecord* record) {
  pending_ = capture_ + pending_.substr(pending_pos_);
  pending_pos_ = 0;
  capturing_ = false;
  capture_.clear();
  line_ = capture_line_;
  record->well_formed = false;
  record->terminated = true;
}

void CsvRecordReader::SkipByteOrderMark() {
  if (!at_start_) return;
  at_start_ = false;
  // A UTF-8 byte-order mark, as some exporters write it.
  if (Peek() == 0xEF) {
    Get();
    if (Peek() == 0xBB) Get();
    if (Peek() == 0xBF) Get();
  }
}

bool CsvRecordReader::NextView(CsvRecordView* record) {
  SkipByteOrderMark();
  if (!capturing_ && TakePlainLine(record)) return true;
  // Quotes, a line cut by the buffer's end, an oversized record: the byte
  // by byte reading of Next(), seen in its record.
  if (!Next(&slow_record_)) return false;
  record->count = slow_record_.count;
  if (record->fields.size() < record->count) {
    record->fields.resize(record->count);
  }
  for (size_t i = 0; i < record->count; ++i) {
    record->fields[i] = slow_record_.fields[i];
  }
  record->line = slow_record_.line;
  record->well_formed = slow_record_.well_formed;
  record->oversized = slow_record_.oversized;
  record->terminated = slow_record_.terminated;
  return true;
}

bool CsvRecordReader::Next(CsvRecord* record) {
  SkipByteOrderMark();
  if (!capturing_ && TakePlainLine(record)) return true;
  for (;;) {
    record->count = 0;
    record->line = line_;
    record->well_formed = true;
    record->oversized = false;
    record->terminated = false;
    capturing_ = false;
    capture_.clear();
    std::string* field = &NewField(record);
    bool in_quotes = false;
    bool after_quote = false;  // the field's closing quote was read
    bool any_byte = false;
    int lines_in_quotes = 0;
    size_t bytes = 0;
    int c;
    while ((c = Get()) >= 0) {
      const bool line_end = IsLineEnd(c);
      const bool crlf = c == '\r' && Peek() == '\n';
      if (line_end) {
        if (crlf) Get();
        ++line_;
        if (!in_quotes) {
          record->terminated = true;
          break;
        }
      }
      if (++bytes > kMaxRecordBytes ||
          (c == ',' && !in_quotes && record->count == kMaxRecordFields)) {
        if (capturing_) {
          Replay(record);
          return true;
        }
        record->oversized = true;
        record->well_formed = false;
        record->terminated = line_end || SkipLine();
        return true;
      }
      if (line_end) {
        // A line end inside a quoted field belongs to the field, unless
        // the quote never closes: keep what follows to read it again.
        if (lines_in_quotes++ == 0) {
          capturing_ = true;
          capture_line_ = line_;
        } else if (lines_in_quotes > kMaxRecordLines) {
          Replay(record);
          return true;
        }
        field->push_back(static_cast<char>(c));
        if (crlf) field->push_back('\n');
        continue;
      }
      any_byte = true;
      if (in_quotes) {
        if (c != '"') {
          field->push_back(static_cast<char>(c));
          bytes += TakePlainRun(in_quotes, kMaxRecordBytes - bytes, field);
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
        bytes += TakePlainRun(in_quotes, kMaxRecordBytes - bytes, field);
      }
    }
    if (c < 0 && in_quotes) record->well_formed = false;
    // A record over several lines that still does not read well was more
    // likely a stray quote that met the next field's quote than one field.
    if (capturing_ && !record->well_formed) {
      Replay(record);
      return true;
    }
    capturing_ = false;
    if (any_byte) return true;
    if (c < 0) return false;
    // An empty line: read on.
  }
}

}  // namespace common
}  // namespace telvar
