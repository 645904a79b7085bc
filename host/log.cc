#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define TELVAR_HAVE_FPENDING 1
#else
#define TELVAR_HAVE_FPENDING 0
#endif

#include <telvar/host/log.h>

#include "host/log_format.h"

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
    case kLogSilent:
      break;
  }
  return '?';
}

bool StandardErrorHoldsOutput() {
#if TELVAR_HAVE_FPENDING
  return __fpending(stderr) != 0;
#else
  return true;
#endif
}

// Log lines are short; longer texts are cut rather than allocated for.
constexpr size_t kTextCapacity = 1024;

// The whole line goes out in one write, so that lines of concurrent
// writers to the same standard error do not interleave within a line. The
// text is formatted in place after the "I/Tag: " prefix, with the capacity
// a sink's text has.
void WriteToStandardError(LogLevel level, const char* tag, const char* format,
                          va_list args) {
  size_t tag_length = std::strlen(tag);
  char line[kTextCapacity + 64];
  if (tag_length > sizeof(line) - kTextCapacity - 4) {
    char text[kTextCapacity];
    size_t length = FormatLogText(text, sizeof(text), format, args);
    bool has_newline = length > 0 && text[length - 1] == '\n';
    (void)std::fprintf(stderr, "%c/%s: %s%s", LevelLetter(level), tag, text,
                       has_newline ? "" : "\n");
    return;
  }
  size_t n = 0;
  line[n++] = LevelLetter(level);
  line[n++] = '/';
  // The line goes out by its length, through write(): it needs no NUL.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(line + n, tag, tag_length);
  n += tag_length;
  line[n++] = ':';
  line[n++] = ' ';
  const size_t length = FormatLogText(line + n, kTextCapacity, format, args);
  n += length;
  if (length == 0 || line[n - 1] != '\n') line[n++] = '\n';
  // Whatever stdio holds for standard error goes first. Standard error is
  // mostly unbuffered and holds nothing; asking costs less than a flush,
  // which locks the stream.
  if (StandardErrorHoldsOutput()) (void)std::fflush(stderr);
  size_t done = 0;
  while (done < n) {
    ssize_t written = write(STDERR_FILENO, line + done, n - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

// Inlined into each of the four log functions: one call less between a
// caller and the formatting.
inline __attribute__((always_inline)) void Emit(LogLevel level, const char* tag,
                                                const char* format,
                                                va_list args) {
  if (!log_is_shown(level)) return;
  if (tag == nullptr) tag = "";
  if (g_sink != nullptr) {
    char text[kTextCapacity];
    FormatLogText(text, sizeof(text), format, args);
    g_sink(level, tag, text, g_sink_context);
  } else {
    WriteToStandardError(level, tag, format, args);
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

bool log_is_shown(LogLevel level) {
  return g_sink != nullptr || level >= g_lowest_shown;
}

void SetLogSink(LogSink sink, void* context) {
  g_sink = sink;
  g_sink_context = sink != nullptr ? context : nullptr;
}

void SetLogLevel(LogLevel lowest_shown) { g_lowest_shown = lowest_shown; }

}  // namespace ostrel
