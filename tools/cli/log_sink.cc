#include "tools/cli/log_sink.h"

#include <cstdio>
#include <cstring>

#include <telvar/host/log.h>

namespace telvar {
namespace cli {
namespace {

char LevelLetter(ostrel::LogLevel level) {
  switch (level) {
    case ostrel::kLogError:
      return 'E';
    case ostrel::kLogInfo:
      return 'I';
    case ostrel::kLogDebug:
      return 'D';
    case ostrel::kLogVerbose:
      return 'V';
  }
  return '?';
}

void Sink(ostrel::LogLevel level, const char* tag, const char* text,
          void* context) {
  if (!*static_cast<const bool*>(context)) return;
  const size_t length = std::strlen(text);
  const bool has_newline = length > 0 && text[length - 1] == '\n';
  std::fprintf(stderr, "%c/%s: %s%s", LevelLetter(level), tag, text,
               has_newline ? "" : "\n");
}

}  // namespace

void InstallLogSink(const bool* verbose) {
  ostrel::SetLogSink(&Sink, const_cast<bool*>(verbose));
}

}  // namespace cli
}  // namespace telvar
