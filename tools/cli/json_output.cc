/*
 * Prints JSON values to standard output, either as an indented document or as one "name: value"
 * line per member, with nested objects flattened into dotted names such as rectangle.south_deg.
 */
#include "tools/cli/json_output.h"

#include <cstdio>
#include <string>

namespace telvar {
namespace cli {
namespace {

void PrintFieldsUnder(const std::string& prefix, const Json& json) {
  for (const auto& member : json.items()) {
    const std::string name = prefix + member.key();
    const Json& value = member.value();
    if (value.is_object()) {
      PrintFieldsUnder(name + ".", value);
    } else {
      // Strings are printed bare, since dump() would add quotes and escapes; arrays stay on one
      // line.
      const std::string text =
          value.is_string() ? value.get<std::string>() : value.dump();
      std::printf("%s: %s\n", name.c_str(), text.c_str());
    }
  }
}

}  // namespace

void PrintJson(const Json& json) { std::printf("%s\n", json.dump(2).c_str()); }

void PrintFields(const Json& json) { PrintFieldsUnder("", json); }

}  // namespace cli
}  // namespace telvar
