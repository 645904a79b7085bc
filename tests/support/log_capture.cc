/*
 * Collects host log lines in memory so that tests can compare them with expected ones. The
 * constructor registers a static callback with the object's own address as context, and each
 * logged line comes back through it into one vector, in order of arrival. The queries return
 * copies or counts and leave that vector unchanged.
 */
#include "tests/support/log_capture.h"

#include <ostream>

namespace telvar_test {

void PrintTo(const LogLine& line, std::ostream* os) {
  // Indexed by the level's numeric value, so the order must match the enum's: verbose 0, debug 1,
  // info 2, error 3.
  static const char kLetters[] = {'V', 'D', 'I', 'E'};
  *os << kLetters[line.level] << "/" << line.tag << ": \"" << line.text << "\"";
}

LogLine Error(const std::string& tag, const std::string& text) {
  return {ostrel::kLogError, tag, text};
}
LogLine Info(const std::string& tag, const std::string& text) {
  return {ostrel::kLogInfo, tag, text};
}
LogLine Debug(const std::string& tag, const std::string& text) {
  return {ostrel::kLogDebug, tag, text};
}
LogLine Verbose(const std::string& tag, const std::string& text) {
  return {ostrel::kLogVerbose, tag, text};
}

LogCapture::LogCapture() { ostrel::SetLogSink(&LogCapture::Sink, this); }

// Without this the host would keep a pointer to a destroyed object.
LogCapture::~LogCapture() { ostrel::SetLogSink(nullptr, nullptr); }

void LogCapture::Sink(ostrel::LogLevel level, const char* tag, const char* text,
                      void* context) {
  static_cast<LogCapture*>(context)->lines_.push_back({level, tag, text});
}

std::vector<LogLine> LogCapture::withTag(const std::string& tag) const {
  std::vector<LogLine> result;
  for (const LogLine& line : lines_) {
    if (line.tag == tag) result.push_back(line);
  }
  return result;
}

std::vector<LogLine> LogCapture::atLevel(ostrel::LogLevel level) const {
  std::vector<LogLine> result;
  for (const LogLine& line : lines_) {
    if (line.level == level) result.push_back(line);
  }
  return result;
}

int LogCapture::count(const LogLine& line) const {
  int n = 0;
  for (const LogLine& captured : lines_) {
    if (captured == line) ++n;
  }
  return n;
}

}  // namespace telvar_test
