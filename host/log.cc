#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <telvar/host/log.h>

namespace ostrel {
namespace {

LogSink g_sink = nullptr;
void* g_sink_context = nullptr;
LogLevel g_lowest_shown = kLogInfo;

char LevelLetter(LogLevel level) {
  switch (level) {
    case kLogVerbose:
      return 'V';
    case kLogDebug:
      return 'D';
    case kLogInfo:
      return 'I';
    case kLogError:
      return 'E';
  }
  return '?';
}

void WriteToStandardError(LogLevel level, const char* tag, const char* text) {
  if (level < g_lowest_shown) return;
  size_t length = std::strlen(text);
  bool has_newline = length > 0 && text[length - 1] == '\n';
  std::fprintf(stderr, "%c/%s: %s%s", LevelLetter(level), tag, text,
               has_newline ? "" : "\n");
}

void Emit(LogLevel level, const char* tag, const char* format, va_list args) {
  if (g_sink == nullptr && level < g_lowest_shown) return;
  // Log lines are short; longer texts are cut rather than allocated for.
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, args);
  if (tag == nullptr) tag = "";
  if (g_sink != nullptr) {
    g_sink(level, tag, text, g_sink_context);
  } else {
    WriteToStandardError(level, tag, text);
  }
}

}  // namespace

#define OSTREL_DEFINE_LOG(name, level)                  \
  void name(const char* tag, const char* format, ...) { \
    va_list args;                                       \
    va_start(args, format);                             \
    Emit(level, tag, format, args);                     \
    va_end(args);                                       \
  }

OSTREL_DEFINE_LOG(log_error, kLogError)
OSTREL_DEFINE_LOG(log_info, kLogInfo)
OSTREL_DEFINE_LOG(log_debug, kLogDebug)
OSTREL_DEFINE_LOG(log_verbose, kLogVerbose)

#undef OSTREL_DEFINE_LOG

void SetLogSink(LogSink sink, void* context) {
  g_sink = sink;
  g_sink_context = sink != nullptr ? context : nullptr;
}

void SetLogLevel(LogLevel lowest_shown) { g_lowest_shown = lowest_shown; }

}  // namespace ostrel
