// telvar-tile codes: the tool's table of result codes, from which
// docs/RESULT_CODES.md is generated. Hidden from the command list.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/cli/commands.h"
#include "tools/common/result_text.h"

namespace telvar {
namespace cli {

void AddCodesCommand(CLI::App* codes, int& exit_status) {
  auto markdown = std::make_shared<bool>(false);
  codes->group("");
  codes->add_flag("--markdown", *markdown, "print docs/RESULT_CODES.md");
  codes->callback([markdown, &exit_status] {
    const std::string text =
        *markdown ? common::ResultCodesMarkdown() : common::ResultCodesTsv();
    std::printf("%s", text.c_str());
    exit_status = 0;
  });
}

}  // namespace cli
}  // namespace telvar
