/*
 * Turns result codes into words by a lookup by operation, then by code, and prints failures as one
 * line on standard error. Both report functions return 1, so callers can pass that on as their
 * status.
 */
#include "tools/cli/result_text.h"

#include <cstdio>
#include <map>
#include <utility>

namespace telvar {
namespace cli {
namespace {

using CodeTable = std::map<int, const char*>;

// One table per operation: code -> meaning.
const std::map<std::string, CodeTable>& Tables() {
  static const std::map<std::string, CodeTable> tables = {
      {"loadHeaderAndIndex",
       {{1, "no file name set"}, {2, "the file cannot be opened"}}},
  };
  return tables;
}

}  // namespace

std::string ResultText(const std::string& operation, int code) {
  // Zero is answered before the lookup, so it means success even for an operation that has no
  // table.
  if (code == 0) return "success";
  auto table = Tables().find(operation);
  // An operation without a table and a code missing from its table both fall through to the same
  // text.
  if (table != Tables().end()) {
    auto text = table->second.find(code);
    if (text != table->second.end()) return text->second;
  }
  return "unknown result code";
}

int ReportFailure(const std::string& file, const std::string& operation,
                  int code) {
  std::fprintf(stderr, "telvar-tile: %s: %s failed: code %d (%s)\n",
               file.c_str(), operation.c_str(), code,
               ResultText(operation, code).c_str());
  return 1;
}

int ReportError(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "telvar-tile: %s: %s\n", file.c_str(), message.c_str());
  return 1;
}

}  // namespace cli
}  // namespace telvar
