#include "tools/cli/aes_key.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/common/file_io.h"
#include "tools/common/hex_text.h"

namespace telvar {
namespace cli {
namespace {

// 32 hex digits and nothing else (no white space inside).
bool KeyFromHex(const std::string& text, AesKeyBytes* key) {
  if (text.size() != 2 * key->size()) return false;
  std::vector<unsigned char> bytes;
  if (!common::ParseHex(text, &bytes) || bytes.size() != key->size())
    return false;
  std::copy(bytes.begin(), bytes.end(), key->begin());
  return true;
}

// The longest key file: 32 hex digits and a CRLF line end.
constexpr size_t kMaxKeyFileSize = 34;

// At most kMaxKeyFileSize + 1 bytes of `path` ("-": standard input), so
// that a file too long to be a key is known as such without reading it
// all (a key file of /dev/zero ends here, not in an exhausted memory).
bool ReadKeyFile(const std::string& path, common::Bytes* bytes,
                 std::string* error) {
  const bool from_stdin = path == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  bytes->resize(kMaxKeyFileSize + 1);
  const size_t got = std::fread(bytes->data(), 1, bytes->size(), in);
  const bool read_failed = std::ferror(in) != 0;
  const int read_errno = errno;
  if (!from_stdin) std::fclose(in);
  bytes->resize(got);
  if (read_failed) {
    *error = std::string("cannot read: ") + std::strerror(read_errno);
    return false;
  }
  return true;
}

}  // namespace

void AddKeyOptions(CLI::App* command, KeyOptions* options) {
  // No CLI11 validators: their messages would echo the value.
  CLI::Option* hex = command->add_option(
      "--key", options->hex, "AES-128 key as 32 hex digits (never printed)");
  CLI::Option* file = command->add_option(
      "--key-file", options->file,
      "file holding the key: 16 raw bytes, or 32 hex digits with an "
      "optional trailing newline");
  hex->excludes(file);
  file->excludes(hex);
}

bool ReadAesKey(const KeyOptions& options, AesKeyBytes* key,
                std::string* error) {
  if (options.hex.empty() == options.file.empty()) {
    *error = "give the key with exactly one of --key and --key-file";
    return false;
  }
  if (!options.hex.empty()) {
    if (KeyFromHex(options.hex, key)) return true;
    *error = "--key: expected 32 hex digits";
    return false;
  }
  common::Bytes bytes;
  std::string read_error;
  if (!ReadKeyFile(options.file, &bytes, &read_error)) {
    *error = "--key-file " + options.file + ": " + read_error;
    return false;
  }
  if (bytes.size() == key->size()) {
    std::copy(bytes.begin(), bytes.end(), key->begin());
    return true;
  }
  if (bytes.size() > kMaxKeyFileSize) {
    *error = "--key-file " + options.file +
             ": longer than a key (16 raw bytes or 32 hex digits)";
    return false;
  }
  std::string text(bytes.begin(), bytes.end());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (KeyFromHex(text, key)) return true;
  *error =
      "--key-file " + options.file + ": expected 16 raw bytes or 32 hex digits";
  return false;
}

}  // namespace cli
}  // namespace telvar
