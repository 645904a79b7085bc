// telvar-tile csv: a stored tile's APs as CSV, through the library's dump.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "tools/cli/commands.h"
#include "tools/common/file_io.h"
#include "tools/common/output_file.h"
#include "tools/common/result_text.h"
#include "tools/common/scratch_file.h"
#include "tools/positioning/tile_loader.h"

namespace telvar {
namespace cli {
namespace {

struct CsvOptions {
  std::string tile;
  std::string output;
};

int RunCsv(const CsvOptions& options) {
  if (!common::InputOverwrittenBy(options.output, {options.tile}).empty()) {
    return common::ReportError(options.output,
                               "output would replace the tile read");
  }
  positioning::LoadedTile loaded = positioning::LoadTile(options.tile);
  if (loaded.result != 0) {
    return common::ReportFailure(options.tile, loaded.operation, loaded.result);
  }
  // The library's dump writes a file it opens by name; the output may be
  // standard output or a FIFO, so the dump goes to a scratch file first.
  common::ScratchFile scratch;
  common::Bytes text;
  std::string error;
  if (!scratch.Create(&error))
    return common::ReportError(options.output, error);
  const int result = loaded.tile->writeCsv(scratch.path().c_str());
  if (result != 0)
    return common::ReportFailure(options.tile, "writeCsv", result);
  if (!scratch.Read(&text, &error)) {
    return common::ReportError(scratch.path(), error);
  }
  error = common::ReplaceFile(options.output, text);
  if (!error.empty()) return common::ReportError(options.output, error);
  return 0;
}

}  // namespace

void AddCsvCommand(CLI::App* csv, int& exit_status) {
  auto options = std::make_shared<CsvOptions>();
  csv->footer(
      "Load a stored tile (digest checked) and write its APs to a CSV file "
      "with the library's dump: a header line, then per AP its MAC, north "
      "and east offsets (m), MAR (m), HEPE (m) and reliability. The file "
      "appears complete or not at all.");
  csv->add_option("TILE", options->tile, "stored tile file")->required();
  csv->add_option("-o,--output", options->output,
                  "CSV file to write ('-' for stdout)")
      ->required();
  csv->callback([options, &exit_status] { exit_status = RunCsv(*options); });
}

}  // namespace cli
}  // namespace telvar
