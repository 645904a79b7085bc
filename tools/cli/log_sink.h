// Where the library's log lines go while the tool runs.

#ifndef TOOLS_CLI_LOG_SINK_H_
#define TOOLS_CLI_LOG_SINK_H_

namespace telvar {
namespace cli {

// Routes the library's log lines to a sink that drops them, so that the
// tool's own output stays clean, unless `*verbose` is true when a line
// arrives: then the line goes to standard error as "E/TileFile: text" (E,
// I, D, V by level), every level included. `verbose` must outlive the
// tool's run; it is read at each line so that it can be set by parsing
// after the sink is installed.
void InstallLogSink(const bool* verbose);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_LOG_SINK_H_
