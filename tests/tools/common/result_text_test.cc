// The meanings the tool prints for the library's result codes.

#include "tools/common/result_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using telvar::common::ResultText;

// Every operation whose failure a command reports, with each code it can
// give: none of them reads "unknown result code".
TEST(ResultText, EveryCodeACommandMeetsHasAMeaning) {
  const std::vector<std::pair<std::string, std::vector<int>>> reported = {
      {"setFileNameDup", {2, 3}},
      {"loadHeaderAndIndex", {2, 3, 4, 10, 12, 14, 16, 21, 27, 101}},
      {"lookup", {2, 3, 4, 10}},
      {"writeCsv", {2, 3, 4, 5, 6, 101, 102}},
      {"preProcess", {21, 23, 27, 28, 29, 30}},
      {"decodeHeader", {2, 3, 4}},
      {"encode", {4}},
      {"visit", {2, 101, 102}},
      {"hit", {2, 101, 102, 103}},
      {"saveToFileIfDirty",
       {2, 3, 4, 5, 6, 10, 11, 12, 13, 20, 101, 105, 201, 206}},
  };
  for (const auto& [operation, codes] : reported) {
    for (int code : codes) {
      EXPECT_NE(ResultText(operation, code), "unknown result code")
          << operation << " " << code;
    }
  }
  EXPECT_EQ(ResultText("saveToFileIfDirty", 7), "unknown result code");
}

}  // namespace
