// What a result code of a library operation means, in words, and the one
// line the tool prints when an operation fails.

#ifndef TOOLS_COMMON_RESULT_TEXT_H_
#define TOOLS_COMMON_RESULT_TEXT_H_

#include <string>

namespace telvar {
namespace common {

// The meaning of `code` as returned by the library operation `operation`
// (its name as the library spells it, e.g. "loadHeaderAndIndex"); "success"
// for 0 unless the operation's table says otherwise, "unknown result code"
// for a code the operation does not give.
std::string ResultText(const std::string& operation, int code);

// Every operation's table as Markdown: a section per operation with a
// table of codes and meanings, in the order the tool documents them.
std::string ResultCodesMarkdown();

// The same as lines "OPERATION<TAB>CODE<TAB>MEANING".
std::string ResultCodesTsv();

// Prints "telvar-tile: FILE: OPERATION failed: code N (MEANING)" on
// standard error; for a tile that cannot be opened the meaning is the
// system's error text. Returns 1, the exit status of a reported failure.
int ReportFailure(const std::string& file, const std::string& operation,
                  int code);

// Prints "telvar-tile: FILE: MESSAGE" on standard error. Returns 1.
int ReportError(const std::string& file, const std::string& message);

// Prints "telvar-tile: MESSAGE" on standard error. Returns 2, the exit
// status of bad usage.
int ReportUsageError(const std::string& message);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_RESULT_TEXT_H_
