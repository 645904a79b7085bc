// The table of telvar-tile's commands: one row a command, in the order
// --help lists them. A new command is a file of its own that defines its
// Add...Command, declared here, and a row of the table.

#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"

namespace telvar {
namespace cli {

// Each defined in the command's own file.
void AddInfoCommand(CLI::App* command, int& exit_status);
void AddVerifyCommand(CLI::App* command, int& exit_status);
void AddLookupCommand(CLI::App* command, int& exit_status);
void AddCsvCommand(CLI::App* command, int& exit_status);
void AddHeaderCommand(CLI::App* command, int& exit_status);
void AddBuildCommand(CLI::App* command, int& exit_status);
void AddPackCommand(CLI::App* command, int& exit_status);
void AddPreprocessCommand(CLI::App* command, int& exit_status);
void AddGeojsonCommand(CLI::App* command, int& exit_status);
void AddSvgCommand(CLI::App* command, int& exit_status);
void AddTraceCommand(CLI::App* command, int& exit_status);
void AddUsageCommand(CLI::App* command, int& exit_status);
void AddLearnCommand(CLI::App* command, int& exit_status);
void AddLocateCommand(CLI::App* command, int& exit_status);
void AddDemoCommand(CLI::App* command, int& exit_status);
void AddCodesCommand(CLI::App* command, int& exit_status);

namespace {

const Command kCommands[] = {
    {"info",
     "Show stored tiles' headers, rectangle and expiry (digest checked)",
     AddInfoCommand},
    {"verify", "Check that stored tiles load with their digest",
     AddVerifyCommand},
    {"lookup", "Look up access points in a stored tile by MAC",
     AddLookupCommand},
    {"csv", "Dump a stored tile's APs as CSV", AddCsvCommand},
    {"header", "Decode and encode aligned-PER tile headers", AddHeaderCommand},
    {"build",
     "Build stored tiles from an AP list: one tile, or one per grid cell",
     AddBuildCommand},
    {"pack", "Make the downloaded form of a stored tile (AES-128-CBC, zlib)",
     AddPackCommand},
    {"preprocess",
     "Turn downloaded tiles into stored tiles with the library's preProcess",
     AddPreprocessCommand},
    {"geojson", "Write tiles as GeoJSON: a polygon per tile, a point per AP",
     AddGeojsonCommand},
    {"svg", "Draw tiles and their APs (MAR circles to scale) as SVG",
     AddSvgCommand},
    {"trace", "List, query, delete and purge the partial-tile trace",
     AddTraceCommand},
    {"usage", "Inspect a usage history file of the tile usage recorder",
     AddUsageCommand},
    {"learn",
     "Learn access points from wardriving logs (WiGLE CSV) into an AP list",
     AddLearnCommand},
    {"locate", "Position scans with the access points of stored tiles",
     AddLocateCommand},
    {"demo",
     "Run the whole road on a synthetic town: a drive log learned into APs, "
     "tiles built, packed, pre-processed and loaded, a walk of scans located "
     "and recorded as usage, a tile removed; prints timings, errors against "
     "the truth and the demo's own checks, and writes demo.geojson, demo.svg "
     "and demo.html",
     AddDemoCommand},
    {"codes",
     "Print the result codes of every library operation the tool calls, with "
     "their meanings: OPERATION<TAB>CODE<TAB>MEANING lines, or with --markdown "
     "the text of docs/RESULT_CODES.md.",
     AddCodesCommand},
};

}  // namespace

void AddCommands(CLI::App& app, int& exit_status) {
  for (const Command& command : kCommands) {
    command.add(app.add_subcommand(command.name, command.summary), exit_status);
  }
}

}  // namespace cli
}  // namespace telvar
