// Writing comma-separated text in the quoting of RFC 4180, which the tools'
// CSV reader reads back: the one way every CSV the tools write spells a
// field that may hold text.

#ifndef TOOLS_COMMON_CSV_FIELD_H_
#define TOOLS_COMMON_CSV_FIELD_H_

#include <string>
#include <string_view>

namespace telvar {
namespace common {

// `text` as it stands when it holds no comma, quote, CR or LF; otherwise
// in quotes, each quote doubled.
std::string CsvField(std::string_view text);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_CSV_FIELD_H_
