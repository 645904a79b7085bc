// What a result code of a library operation means, in words, and the one
// line the tool prints when an operation fails.

#ifndef TOOLS_CLI_RESULT_TEXT_H_
#define TOOLS_CLI_RESULT_TEXT_H_

#include <string>

namespace telvar {
namespace cli {

// The meaning of `code` as returned by the library operation `operation`
// (its name as the library spells it, e.g. "loadHeaderAndIndex"); "success"
// for 0, "unknown result code" for a code the operation does not give.
std::string ResultText(const std::string& operation, int code);

// Prints "telvar-tile: FILE: OPERATION failed: code N (MEANING)" on
// standard error. Returns 1, the exit status of a reported failure.
int ReportFailure(const std::string& file, const std::string& operation,
                  int code);

// Prints "telvar-tile: FILE: MESSAGE" on standard error. Returns 1.
int ReportError(const std::string& file, const std::string& message);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_RESULT_TEXT_H_
