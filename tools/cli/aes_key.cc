#include "tools/cli/aes_key.h"

#include <CLI/CLI.hpp>
#include <algorithm>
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
  if (!common::ReadWholeFile(options.file, &bytes, &read_error)) {
    *error = "--key-file " + options.file + ": " + read_error;
    return false;
  }
  if (bytes.size() == key->size()) {
    std::copy(bytes.begin(), bytes.end(), key->begin());
    return true;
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
