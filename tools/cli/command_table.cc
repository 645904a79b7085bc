// The table of telvar-tile's commands: one row a command, in the order
// --help lists them. A new command is a file of its own that defines its
// Add...Command, declared here, and a row of the table.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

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
void AddHelpCommand(CLI::App* command, int& exit_status);

namespace {

// A row gives the name typed, the summary shown in the help and the function that adds the
// options. AddCommands registers the rows from top to bottom, and this order also settles ties in
// NearestName. The "codes" row stays a working command although its function empties its group to
// hide it from the list.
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
    {"help",
     "Print the help of the tool, or of a command (help COMMAND "
     "[SUBCOMMAND]): the text that --help prints",
     AddHelpCommand},
};

// The subcommand of `app` called `name`, or null.
const CLI::App* Subcommand(const CLI::App& app, const std::string& name) {
  // The overload with a filter searches all subcommands defined; the one without would return
  // those met in parsing, which are none before a parse. CLI11 keeps option groups as subcommands
  // without a name, so an empty name must match nothing.
  const std::vector<const CLI::App*> found =
      app.get_subcommands([&name](const CLI::App* sub) {
        return !name.empty() && sub->get_name() == name;
      });
  return found.empty() ? nullptr : found.front();
}

// Nameless option groups do not count. CommandWords depends on this to tell a further command word
// from an ordinary argument.
bool HasSubcommands(const CLI::App& app) {
  return !app.get_subcommands(
                 [](const CLI::App* sub) { return !sub->get_name().empty(); })
              .empty();
}

// The edit distance (insertions, deletions, substitutions, and swaps of
// two neighbours) between two words.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of `a` and the first j of `b`. The extra
  // row and column stand for the empty prefix, which costs one edit a letter.
  std::vector<std::vector<size_t>> d(a.size() + 1,
                                     std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours counts as one edit instead of two substitutions. For "biuld" and
      // "build" at i = j = 3 the letters cross, so d[3][3] becomes d[1][1] + 1 = 1. The tests on i
      // and j keep the indexes from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The name of a subcommand of `app` nearest to `word`: within two edits
// (one for words of up to three letters), or one that `word` begins; the
// empty string when none is.
std::string NearestName(const CLI::App& app, const std::string& word) {
  std::string nearest;
  // An exclusive bound: 2 admits a distance of at most 1, and 3 at most 2. Short words get the
  // tighter one, since two edits would turn a three-letter word into almost any other.
  size_t best = word.size() <= 3 ? 2 : 3;
  for (const CLI::App* sub : app.get_subcommands(
           [](const CLI::App* s) { return !s->get_name().empty(); })) {
    const std::string& name = sub->get_name();
    if (name.empty()) continue;
    size_t distance = EditDistance(word, name);
    // A beginning counts as one edit however much is missing: "prep" is six letters short of
    // "preprocess" and is still suggested. A single letter is too vague to count.
    if (word.size() >= 2 && name.compare(0, word.size(), word) == 0) {
      distance = std::min<size_t>(distance, 1);
    }
    // Strictly less, so the earlier command wins a tie: "he" begins both "header" and "help", and
    // "header" is returned because it comes first in the table.
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace

// Call it once for an `app`, before parsing. The reference to `exit_status` is passed on to
// callbacks that run during the parse, so the variable must live at least that long.
void AddCommands(CLI::App& app, int& exit_status) {
  for (const Command& command : kCommands) {
    command.add(app.add_subcommand(command.name, command.summary), exit_status);
  }
}

// Goes down one level a word and needs full names. Without words it returns `tool` itself; a null
// result means that some word matched nothing, and UnknownCommandText can then say which.
const CLI::App* FindCommand(const CLI::App& tool,
                            const std::vector<std::string>& words) {
  const CLI::App* app = &tool;
  for (const std::string& word : words) {
    app = Subcommand(*app, word);
    if (app == nullptr) return nullptr;
  }
  return app;
}

// Follows the same path as FindCommand and returns an empty string when every word matches. For
// "biuld" the text begins: unknown command 'biuld'; did you mean 'build'?
std::string UnknownCommandText(const CLI::App& tool,
                               const std::vector<std::string>& words) {
  const CLI::App* app = &tool;
  std::string known;  // the words that matched, each with a space after
  for (const std::string& word : words) {
    const CLI::App* sub = Subcommand(*app, word);
    if (sub == nullptr) {
      std::string text = "unknown command '" + known + word + "'";
      // Looks among the subcommands of the level where matching stopped, so the suggestion fits
      // behind the words in `known`.
      const std::string nearest = NearestName(*app, word);
      if (!nearest.empty()) text += "; did you mean '" + known + nearest + "'?";
      return text + " (run 'telvar-tile help' for the commands)";
    }
    known += word + " ";
    app = sub;
  }
  return "";
}

// The leading part of the arguments that names a command, for FindCommand or UnknownCommandText.
// The arguments build --aps x.csv give just "build".
std::vector<std::string> CommandWords(const CLI::App& tool,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> words;
  // Options ahead of the first word belong to the tool itself and are passed over.
  size_t i = 0;
  while (i < args.size() && !args[i].empty() && args[i][0] == '-') ++i;
  const CLI::App* app = &tool;
  // A level takes a word only when it has subcommands to name.
  for (; i < args.size() && app != nullptr && HasSubcommands(*app); ++i) {
    // After a command word the first option ends the search, since what follows may be its value
    // and not a subcommand.
    if (!args[i].empty() && args[i][0] == '-') break;
    // Added before it is looked up, so an unknown word is kept as the last one for the error text.
    // The lookup then yields null, which ends the loop.
    words.push_back(args[i]);
    app = Subcommand(*app, args[i]);
  }
  return words;
}

}  // namespace cli
}  // namespace telvar
