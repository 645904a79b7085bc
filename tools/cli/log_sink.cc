/*
 * Sets the library's log to verbose or silent, on its default sink.
 */
#include "tools/cli/log_sink.h"

#include <telvar/host/log.h>

namespace telvar {
namespace cli {

void ShowLibraryLog(bool verbose) {
  ostrel::SetLogSink(nullptr, nullptr);
  ostrel::SetLogLevel(verbose ? ostrel::kLogVerbose : ostrel::kLogSilent);
}

}  // namespace cli
}  // namespace telvar
