// Whether the library's log lines show while the tool runs.

#ifndef TOOLS_CLI_LOG_SINK_H_
#define TOOLS_CLI_LOG_SINK_H_

namespace telvar {
namespace cli {

// With `verbose`, every line of the library goes to standard error as the
// host's default sink writes it ("E/TileFile: text"; E, I, D, V by level);
// otherwise none does, and none is formatted, so that the tool's own output
// stays clean and its work is not slowed by texts nobody reads.
void ShowLibraryLog(bool verbose);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_LOG_SINK_H_
