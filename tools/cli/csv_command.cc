// telvar-tile csv: a stored tile's APs as CSV, through the library's dump.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "tools/cli/commands.h"
#include "tools/common/file_io.h"
#include "tools/common/result_text.h"
#include "tools/positioning/tile_loader.h"

namespace telvar {
namespace cli {
namespace {

struct CsvOptions {
  std::string tile;
  std::string output;
};

int RunCsv(const CsvOptions& options) {
  if (common::SameFile(options.tile, options.output)) {
    return common::ReportError(options.output,
                               "output would replace the tile read");
  }
  positioning::LoadedTile loaded = positioning::LoadTile(options.tile);
  if (loaded.result != 0) {
    return common::ReportFailure(options.tile, loaded.operation, loaded.result);
  }
  common::AtomicOutput output(options.output);
  std::string error;
  if (!output.Create(&error)) return common::ReportError(options.output, error);
  const int result = loaded.tile->writeCsv(output.temp_path().c_str());
  if (result != 0)
    return common::ReportFailure(options.tile, "writeCsv", result);
  if (!output.Commit(&error)) return common::ReportError(options.output, error);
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
  csv->add_option("-o,--output", options->output, "CSV file to write")
      ->required();
  csv->callback([options, &exit_status] { exit_status = RunCsv(*options); });
}

}  // namespace cli
}  // namespace telvar
