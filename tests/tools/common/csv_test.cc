#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/ap_list.h"
#include "tools/common/csv_field.h"
#include "tools/common/csv_record_reader.h"

namespace {

using telvar::common::CsvField;
using telvar::common::CsvRecord;
using telvar::common::CsvRecordReader;
using telvar::common::kDefaultBufferBytes;
using telvar::common::kMaxRecordBytes;
using telvar::common::kMaxRecordFields;
using telvar::common::kMaxRecordLines;

// The records of `text`: each as its fields joined by '|' ("!" for a
// record not well formed, "#" for an oversized one), and its first line
// number after '@'.
std::vector<std::string> Records(const std::string& text) {
  CsvRecordReader reader{std::string_view(text)};
  CsvRecord record;
  std::vector<std::string> records;
  while (reader.Next(&record)) {
    std::string joined = record.oversized ? "#" : record.well_formed ? "" : "!";
    for (size_t i = 0; i < record.count && record.well_formed; ++i) {
      joined += (i > 0 ? "|" : "") + record[i];
    }
    records.push_back(joined + "@" + std::to_string(record.line));
  }
  return records;
}

// What the writer makes of a field, and that the reader gives it back.
TEST(Csv, FieldsReadBackAsWritten) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"walk-0001", "walk-0001"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CsvField(c.text), c.written);
    const std::string line = CsvField(c.text) + "," + CsvField("x") + "\n";
    CsvRecordReader reader{std::string_view(line)};
    CsvRecord record;
    ASSERT_TRUE(reader.Next(&record));
    EXPECT_TRUE(record.well_formed);
    ASSERT_EQ(record.count, 2u);
    EXPECT_EQ(record[0], c.text);
    EXPECT_EQ(record[1], "x");
    EXPECT_FALSE(reader.Next(&record));
  }
}

// AP list rows are read with the same reader: quoted fields count as
// their text, and a quote left open makes the row no AP.
TEST(Csv, ApRowsAreReadInTheQuotingOfRfc4180) {
  telvar::common::ListedAp ap;
  const std::string quoted = "\"00:1A:2B:3C:4D:5E\",45.5,\"7.25\",12,,";
  EXPECT_EQ(telvar::common::ParseApRow(quoted.data(), quoted.size(), &ap),
            nullptr);
  EXPECT_EQ(telvar::common::MacText(ap.mac), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(ap.lat_deg, 45.5);
  EXPECT_EQ(ap.lon_deg, 7.25);

  const std::string open = "\"00:1A:2B:3C:4D:5E,45.5,7.25,12,,";
  EXPECT_NE(telvar::common::ParseApRow(open.data(), open.size(), &ap), nullptr);
}

// RFC 4180: a quoted field holds line ends (as an SSID may), and the
// records after it keep their line numbers.
TEST(Csv, QuotedFieldsSpanLineEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Records("a,\"two\nlines\",b\nc,d\n"),
            (V{"a|two\nlines|b@1", "c|d@3"}));
  EXPECT_EQ(Records("\"crlf\r\nin it\"\r\n\r\nnext\r\n"),
            (V{"crlf\r\nin it@1", "next@4"}));
  EXPECT_EQ(Records("\"three\n\n\nends\",x"), (V{"three\n\n\nends|x@1"}));
}

// A quote that never closes, or closes only to be followed by text, is a
// damaged line: it alone is the bad record and the lines after it read as
// they are, whatever they hold.
TEST(Csv, StrayQuoteCostsOneLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Records("1,\"open\n2,b\n3,c\n"), (V{"!@1", "2|b@2", "3|c@3"}));
  // The stray quote meets the next line's quoted field.
  EXPECT_EQ(Records("1,\"open\n2,\"x,y\",z\n3,c\n"),
            (V{"!@1", "2|x,y|z@2", "3|c@3"}));
  // A line end too many in quotes.
  std::string many = "\"";
  for (int i = 0; i <= kMaxRecordLines; ++i) many += "l\n";
  many += "\",end\n";
  const std::vector<std::string> records = Records(many);
  ASSERT_EQ(records.size(), static_cast<size_t>(kMaxRecordLines) + 2);
  EXPECT_EQ(records[0], "!@1");
  EXPECT_EQ(records[1], "l@2");
  EXPECT_EQ(records.back(), "!@" + std::to_string(kMaxRecordLines + 2));
  // Up to the bound, the line ends are the field's.
  std::string within = "\"";
  for (int i = 0; i < kMaxRecordLines; ++i) within += "l\n";
  EXPECT_EQ(Records(within + "\",end\n").size(), 1u);
}

// A line beyond the bounds is skipped to its end and marked, with its line
// number, and costs no more memory than the bounds: one of commas once took
// some 42 bytes per input byte.
TEST(Csv, OversizedLinesAreSkippedWithTheirLineNumbers) {
  using V = std::vector<std::string>;
  const std::string commas(10 * kMaxRecordFields, ',');
  const std::string long_field(kMaxRecordBytes + 1, 'x');
  const std::string long_quoted = "\"" + long_field + "\"";
  const std::string fields_at_bound(kMaxRecordFields - 1, ',');
  const std::string text = "a,b\n" + commas + "\n" + long_field + "\r\nc\n" +
                           long_quoted + "\nd\n" + fields_at_bound + "\n" +
                           commas;
  CsvRecordReader reader{std::string_view(text)};
  CsvRecord record;
  V seen;
  size_t most_fields = 0;
  while (reader.Next(&record)) {
    most_fields = std::max(most_fields, record.fields.size());
    seen.push_back((record.oversized ? "#" : "") +
                   (record.oversized ? std::string() : record[0]) + "@" +
                   std::to_string(record.line) +
                   (record.terminated ? "" : "$"));
    EXPECT_EQ(record.oversized, !record.well_formed) << seen.back();
  }
  EXPECT_EQ(seen, (V{"a@1", "#@2", "#@3", "c@4", "#@5", "d@6", "@7", "#@8$"}));
  EXPECT_LE(most_fields, kMaxRecordFields);
}

// A record of exactly the byte bound is kept; one byte more is not,
// however its bytes are quoted or split into fields.
TEST(Csv, ByteBoundHoldsForEveryQuoting) {
  struct Case {
    std::string line;
    bool oversized;
  };
  const size_t n = kMaxRecordBytes;
  const Case cases[] = {
      {std::string(n, 'x'), false},
      {std::string(n + 1, 'x'), true},
      {"a," + std::string(n - 2, 'x'), false},
      {"a," + std::string(n - 1, 'x'), true},
      {"\"" + std::string(n - 2, 'x') + "\"", false},
      {"\"" + std::string(n - 1, 'x') + "\"", true},
      // A doubled quote counts once: it is one byte of the field.
      {"\"a\"\"" + std::string(n - 4, 'x') + "\"", false},
      {"\"a\"\"" + std::string(n - 3, 'x') + "\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.size());
    const std::string text = c.line + "\nnext\n";
    CsvRecordReader reader{std::string_view(text)};
    CsvRecord record;
    ASSERT_TRUE(reader.Next(&record));
    EXPECT_EQ(record.oversized, c.oversized);
    if (!c.oversized) {
      std::string joined;
      for (size_t i = 0; i < record.count; ++i) {
        joined += (i > 0 ? "," : "") + record[i];
      }
      EXPECT_EQ(joined.size() + 2 * (c.line[0] == '"') +
                    (c.line.find("\"\"") != std::string::npos),
                c.line.size());
    }
    ASSERT_TRUE(reader.Next(&record));
    EXPECT_EQ(record[0], "next");
    EXPECT_EQ(record.line, 2u);
  }
}

// Records of every quoting, one after the other, `bytes` of them.
std::string MixedRecords(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    const std::string id = std::to_string(i);
    switch (i % 5) {
      case 0:
        text += id + ",plain text " + std::string(i % 97, 'p') + ",x\n";
        break;
      case 1:
        text += id + ",\"quoted, \"\"q\"\" " + std::string(i % 89, 'q') +
                "\",y\r\n";
        break;
      case 2:
        text += id + ",\"two\nlines " + std::string(i % 83, 'l') + "\",z\r";
        break;
      case 3:
        text += id + ",\"stray " + std::string(i % 79, 's') + ",w\n";
        break;
      default:
        text += id + ",after\"quote\"" + std::string(i % 71, 'a') + ",v\n";
        break;
    }
  }
  return text;
}

// A stream is read in pieces: records that cross a piece's end, in every
// quoting, read as they do from memory in one piece.
TEST(Csv, StreamReadsAsMemoryAcrossItsPieces) {
  std::string text = MixedRecords(3 * 1024 * 1024);
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(in, nullptr);
  CsvRecordReader from_stream(in);
  CsvRecordReader from_memory{std::string_view(text)};
  CsvRecord a, b;
  size_t records = 0;
  for (;;) {
    const bool more = from_stream.Next(&a);
    ASSERT_EQ(more, from_memory.Next(&b));
    if (!more) break;
    ++records;
    ASSERT_EQ(a.count, b.count) << a.line;
    ASSERT_EQ(a.line, b.line);
    ASSERT_EQ(a.well_formed, b.well_formed) << a.line;
    for (size_t i = 0; i < a.count; ++i) ASSERT_EQ(a[i], b[i]) << a.line;
  }
  std::fclose(in);
  EXPECT_GT(records, 30000u);
}

// A record seen in the reader's memory holds what Next() copies out, marks
// included, whether its line lies whole in the buffer or not: read from a
// stream in small pieces or in a buffer that grows once it is filled,
// after a byte-order mark, with oversized lines and a cut last line.
TEST(Csv, ViewsHoldWhatRecordsDo) {
  const std::string oversized(kMaxRecordBytes + 1, 'o');
  std::string text = "\xEF\xBB\xBF" + MixedRecords(256 * 1024) + oversized +
                     "\n" + std::string(kMaxRecordFields + 1, ',') + "\n" +
                     MixedRecords(64 * 1024) + "cut,\"last";
  for (const size_t buffer_bytes : {size_t{4096}, kDefaultBufferBytes}) {
    SCOPED_TRACE(buffer_bytes);
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    CsvRecordReader viewed(in, buffer_bytes);
    CsvRecordReader copied{std::string_view(text)};
    telvar::common::CsvRecordView view;
    CsvRecord record;
    size_t records = 0, oversized_records = 0;
    bool last_terminated = true;
    for (;;) {
      const bool more = viewed.NextView(&view);
      ASSERT_EQ(more, copied.Next(&record));
      if (!more) break;
      ++records;
      oversized_records += record.oversized ? 1 : 0;
      last_terminated = record.terminated;
      ASSERT_EQ(view.line, record.line);
      ASSERT_EQ(view.count, record.count) << view.line;
      ASSERT_EQ(view.well_formed, record.well_formed) << view.line;
      ASSERT_EQ(view.oversized, record.oversized) << view.line;
      ASSERT_EQ(view.terminated, record.terminated) << view.line;
      for (size_t i = 0; i < view.count; ++i) {
        ASSERT_EQ(view[i], record[i]) << view.line;
      }
    }
    std::fclose(in);
    EXPECT_FALSE(viewed.failed());
    EXPECT_GT(records, 3000u);
    EXPECT_EQ(oversized_records, 2u);
    EXPECT_FALSE(last_terminated);
  }
}

}  // namespace
