/*
 * Checks how the first four bytes of a buffer are read as a decimal number, and which code and log
 * line each kind of refused input gives.
 */
#include <gtest/gtest.h>

#include <string>

#include <telvar/tile_file_imp.h>

#include "tests/support/log_capture.h"

namespace {

using telvar::TileFileImp;
using telvar_test::Error;
using telvar_test::LogCapture;

struct CopyrightCase {
  std::string bytes;
  // Passed separately from the text, so "1234" with size 3 must fail although a fourth digit
  // follows in memory.
  unsigned size;
  int result;
  int length;  // checked on success only
};

TEST(CopyrightPrefix, ParsesFourDigitsOrFails) {
  // Leading zeros do not mean octal: "0120" is 120. The characters '/' and ':' are the direct
  // neighbours of '0' and '9' in ASCII, so they catch a range check that is off by one.
  const CopyrightCase cases[] = {
      {"0000", 4, 0, 0},    {"0120", 4, 0, 120},  {"1000", 4, 0, 1000},
      {"0001xyz", 7, 0, 1}, {"9999", 4, 0, 9999}, {"4321", 4, 0, 4321},
      {"12a4", 4, 101, 0},  {" 123", 4, 101, 0},  {"-123", 4, 101, 0},
      {"012/", 4, 101, 0},  {"012:", 4, 101, 0},  {"123", 3, 3, 0},
      {"1234", 3, 3, 0},    {"", 0, 3, 0},
  };
  for (const CopyrightCase& c : cases) {
    SCOPED_TRACE("bytes \"" + c.bytes + "\" size " + std::to_string(c.size));
    LogCapture log;
    int length = -1;
    int result =
        TileFileImp::getCopyrightTextLength(length, c.bytes.data(), c.size);
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(length, c.length);
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_EQ(log.lines(), (std::vector<telvar_test::LogLine>{Error(
                                 "TileFile", "getCopyrightTextLength failed " +
                                                 std::to_string(c.result))}));
    }
  }
}

TEST(CopyrightPrefix, NullDataIsRefusedWhateverTheSize) {
  LogCapture log;
  int length = 0;
  // With size 0 a non-null buffer gives 3, so 2 here shows that the null check comes first.
  EXPECT_EQ(TileFileImp::getCopyrightTextLength(length, nullptr, 4), 2);
  EXPECT_EQ(TileFileImp::getCopyrightTextLength(length, nullptr, 0), 2);
  EXPECT_EQ(log.count(Error("TileFile", "getCopyrightTextLength failed 2")), 2);
}

}  // namespace
