/*
 * Converts between bytes and hexadecimal text. Parsing collects into a local vector and hands it
 * over only on success, and both output forms share one routine that differs only in its digit
 * table.
 */
#include "tools/common/hex_text.h"

#include <cctype>

namespace telvar {
namespace common {

bool ParseHex(const std::string& text, std::vector<unsigned char>* bytes) {
  std::vector<unsigned char> parsed;
  // The pending first digit of a pair, or -1 between pairs; white space may even fall inside a
  // pair.
  int high = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    const int value =
        std::isdigit(static_cast<unsigned char>(c))
            ? c - '0'
            : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (high < 0) {
      high = value;
    } else {
      // For "4f", 4 * 16 + 15 gives 79.
      parsed.push_back(static_cast<unsigned char>(high * 16 + value));
      high = -1;
    }
  }
  // A digit still pending means the count was odd.
  if (high >= 0) return false;
  *bytes = std::move(parsed);
  return true;
}

namespace {

std::string HexWithDigits(const unsigned char* data, size_t size,
                          const char* digits) {
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string HexText(const std::vector<unsigned char>& bytes) {
  return HexWithDigits(bytes.data(), bytes.size(), "0123456789ABCDEF");
}

std::string LowerHexText(const unsigned char* data, size_t size) {
  return HexWithDigits(data, size, "0123456789abcdef");
}

}  // namespace common
}  // namespace telvar
