// LogCapture: records every host log line while it lives.

#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <string>
#include <vector>

#include <telvar/host/log.h>

namespace telvar_test {

struct LogLine {
  ostrel::LogLevel level;
  std::string tag;
  std::string text;

  bool operator==(const LogLine& other) const {
    return level == other.level && tag == other.tag && text == other.text;
  }
};

// Prints as "E/TileFile: text" in test failure messages.
void PrintTo(const LogLine& line, std::ostream* os);

LogLine Error(const std::string& tag, const std::string& text);
LogLine Info(const std::string& tag, const std::string& text);
LogLine Debug(const std::string& tag, const std::string& text);
LogLine Verbose(const std::string& tag, const std::string& text);

// Installs a capturing sink on construction, restores the default sink on
// destruction. Not nestable.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

  // Lines with this tag only, in order.
  std::vector<LogLine> withTag(const std::string& tag) const;
  // Lines at this level only, in order.
  std::vector<LogLine> atLevel(ostrel::LogLevel level) const;
  // How many captured lines equal `line`.
  int count(const LogLine& line) const;
  bool contains(const LogLine& line) const { return count(line) > 0; }

 private:
  static void Sink(ostrel::LogLevel level, const char* tag, const char* text,
                   void* context);
  std::vector<LogLine> lines_;
};

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
