// Writing an output file completely or not at all.

#ifndef TOOLS_CLI_REPLACE_FILE_H_
#define TOOLS_CLI_REPLACE_FILE_H_

#include <cstddef>
#include <string>

namespace telvar {
namespace cli {

// Writes `size` bytes to a temporary file beside `path`, syncs it and
// renames it over `path`, then syncs the directory: a reader or a crash
// sees the old file (or none) or the whole new one, never a part. Returns
// an empty string, or what failed (the temporary file is then removed).
std::string ReplaceFile(const std::string& path, const void* data, size_t size);

inline std::string ReplaceFile(const std::string& path,
                               const std::string& text) {
  return ReplaceFile(path, text.data(), text.size());
}

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_REPLACE_FILE_H_
