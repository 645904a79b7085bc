// Host logging.
//
// Every line has a level, a tag ("TileFile", "PartialTile", "TileUsage",
// "Array", "List") and a printf-style text. Lines go to one process-wide
// sink. The default sink writes "E/TileFile: text" lines (E, I, D, V for
// error, info, debug, verbose) to standard error for levels at or above a
// threshold, by default info: error and info lines are shown, debug and
// verbose lines are hidden. A text that already ends in a newline gets no
// second one.
//
// A sink installed with SetLogSink receives every line, whatever the
// threshold, with the text formatted exactly as the caller's format gave it
// (a trailing newline included). Tests install a capturing sink.

#ifndef TELVAR_HOST_LOG_H_
#define TELVAR_HOST_LOG_H_

#include <telvar/host/host_export.h>

namespace ostrel {

// kLogSilent is no line's level: as SetLogLevel's threshold it hides every
// line of the default sink.
enum LogLevel {
  kLogVerbose = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogError = 3,
  kLogSilent = 4
};

// Receives one formatted line. `context` is the pointer given to SetLogSink.
using LogSink = void (*)(LogLevel level, const char* tag, const char* text,
                         void* context);

OSTREL_EXPORT void log_error(const char* tag, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
OSTREL_EXPORT void log_info(const char* tag, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
OSTREL_EXPORT void log_debug(const char* tag, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
OSTREL_EXPORT void log_verbose(const char* tag, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Whether a line of `level` reaches anyone: always while a sink is
// installed, otherwise when the default sink's threshold shows it. Callers
// skip building expensive texts that nobody will see.
OSTREL_EXPORT bool log_is_shown(LogLevel level);

// Replaces the sink; a null sink restores the default one.
OSTREL_EXPORT void SetLogSink(LogSink sink, void* context);

// Lowest level that the default sink prints; kLogSilent prints none.
OSTREL_EXPORT void SetLogLevel(LogLevel lowest_shown);

}  // namespace ostrel

#endif  // TELVAR_HOST_LOG_H_
