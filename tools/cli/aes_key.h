// The AES-128 key of pack and preprocess, from --key or --key-file. The key
// is never printed, in errors neither.

#ifndef TOOLS_CLI_AES_KEY_H_
#define TOOLS_CLI_AES_KEY_H_

#include <array>
#include <string>

namespace CLI {
class App;
}

namespace telvar {
namespace cli {

using AesKeyBytes = std::array<unsigned char, 16>;

struct KeyOptions {
  std::string hex;
  std::string file;
};

// Adds the mutually exclusive --key HEX and --key-file FILE to `command`.
void AddKeyOptions(CLI::App* command, KeyOptions* options);

// The key that `options` name: 32 hex digits from --key, or from --key-file
// 16 raw bytes or 32 hex digits with an optional trailing newline. On
// failure returns false with a reason that holds no key material.
bool ReadAesKey(const KeyOptions& options, AesKeyBytes* key,
                std::string* error);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_AES_KEY_H_
