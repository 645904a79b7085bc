// Printing a command's result: one JSON document, or the same fields as
// "name: value" lines.

#ifndef TOOLS_CLI_JSON_OUTPUT_H_
#define TOOLS_CLI_JSON_OUTPUT_H_

#include "tools/cli/header_json.h"

namespace telvar {
namespace cli {

// `json` on standard output, indented, with a final newline.
void PrintJson(const Json& json);

// One "name: value" line per member of the object `json`, in its order;
// members of nested objects as "outer.inner: value"; strings unquoted.
void PrintFields(const Json& json);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_JSON_OUTPUT_H_
