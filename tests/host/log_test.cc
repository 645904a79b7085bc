// The default log sink: "L/Tag: text" lines on standard error, one write
// each, after whatever stdio still holds for standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <telvar/host/log.h>

#include "tests/support/temp_dir.h"

namespace {

// Runs `body` in a child process whose standard error is a new file, with
// standard error buffered as `buffering` says (_IONBF, _IOLBF, _IOFBF);
// returns what the child wrote there.
std::string StandardErrorOfChild(int buffering,
                                 const std::function<void()>& body) {
  telvar_test::TempDir dir;
  const std::string path = dir.file("stderr");
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(2);
    static char buffer[4096];
    if (setvbuf(stderr, buffering == _IONBF ? nullptr : buffer, buffering,
                sizeof(buffer)) != 0) {
      _exit(3);
    }
    body();
    _exit(0);  // without flushing: what stdio still holds is lost
  }
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const telvar_test::Bytes bytes = telvar_test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(DefaultLogSink, LinesOfTheShownLevels) {
  const std::string text = StandardErrorOfChild(_IONBF, [] {
    ostrel::log_error("TileFile", "loadHeaderAndIndex result %d", 2);
    ostrel::log_info("TileFile", "lookup: found %02X%02X at (%.7f, %.7f)", 0x0A,
                     0xFF, 45.0089983, -7.0254509);
    ostrel::log_info("List", "already ends in a newline\n");
    ostrel::log_debug("TileFile", "hidden %d", 1);
    ostrel::log_verbose("TileFile", "hidden %d", 2);
    ostrel::SetLogLevel(ostrel::kLogVerbose);
    ostrel::log_debug("TileUsage", "shown %s", "now");
    ostrel::log_verbose(nullptr, "no tag");
    ostrel::SetLogLevel(ostrel::kLogSilent);
    ostrel::log_error("TileFile", "hidden too");
  });
  EXPECT_EQ(text,
            "E/TileFile: loadHeaderAndIndex result 2\n"
            "I/TileFile: lookup: found 0AFF at (45.0089983, -7.0254509)\n"
            "I/List: already ends in a newline\n"
            "D/TileUsage: shown now\n"
            "V/: no tag\n");
}

// A line never overtakes text that stdio holds for standard error, however
// standard error is buffered.
TEST(DefaultLogSink, HeldStandardErrorTextGoesFirst) {
  for (int buffering : {_IONBF, _IOLBF, _IOFBF}) {
    SCOPED_TRACE(buffering);
    const std::string text = StandardErrorOfChild(buffering, [] {
      std::fputs("held ", stderr);
      ostrel::log_info("TileFile", "line %u", 1u);
      std::fputs("after ", stderr);
      ostrel::log_info("TileFile", "line %u", 2u);
    });
    EXPECT_EQ(text, "held I/TileFile: line 1\nafter I/TileFile: line 2\n");
  }
}

// A text longer than the line's capacity is cut as a sink's text is.
TEST(DefaultLogSink, LongTextIsCut) {
  const std::string long_text(2000, 'x');
  const std::string text = StandardErrorOfChild(_IONBF, [&long_text] {
    ostrel::log_info("TileFile", "%s", long_text.c_str());
  });
  EXPECT_EQ(text, "I/TileFile: " + std::string(1023, 'x') + "\n");
}

}  // namespace
