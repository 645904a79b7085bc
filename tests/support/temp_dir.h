// TempDir: a fresh scratch directory, removed with its contents at the end.
// TemporaryFolder: TMPDIR pointed elsewhere for a scope.
// File helpers for tests that build and inspect files byte by byte.

#ifndef TESTS_SUPPORT_TEMP_DIR_H_
#define TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

#include "tests/support/bytes.h"

namespace telvar_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Sets TMPDIR to `path` for the life of the object, for tests of what the
// tools do with their temporary files, or without a place for them.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& path);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

 private:
  bool had_ = false;
  std::string kept_;
};

// Whole file contents; an empty vector when the file cannot be read.
Bytes ReadFileBytes(const std::string& path);
// Replaces the file with `bytes`; false on failure.
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
// Replaces the file with the bytes of `text`; false on failure.
bool WriteText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// Size in bytes, or -1 when the file does not exist.
long FileSize(const std::string& path);
// The names in a directory, without "." and "..", sorted.
std::vector<std::string> DirectoryEntries(const std::string& directory);

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_TEMP_DIR_H_
