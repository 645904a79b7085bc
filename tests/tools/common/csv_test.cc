#include <gtest/gtest.h>

#include <string>

#include "tools/common/ap_list.h"
#include "tools/common/csv_field.h"
#include "tools/common/csv_record_reader.h"

namespace {

using telvar::common::CsvField;
using telvar::common::CsvRecord;
using telvar::common::CsvRecordReader;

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
    if (std::string(c.text).find_first_of("\r\n") != std::string::npos) {
      continue;  // a quoted field does not run across line ends
    }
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

}  // namespace
