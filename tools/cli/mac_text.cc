/*
 * Turns MAC text into six bytes and back. ParseMac picks the layout by length, reads digits
 * through HexDigitValue and hands over the bytes once all pairs are good. The MacAddress form of
 * MacText copies its bytes and leaves the formatting to the other.
 */
#include "tools/cli/mac_text.h"

#include <cstdio>

#include <telvar/host/mac_address.h>

namespace telvar {
namespace cli {
namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseMac(const std::string& text, MacBytes* mac) {
  // Pair i starts at i * stride: 2 without separators, 3 with them.
  size_t stride = 0;
  if (text.size() == 12) {
    stride = 2;
  } else if (text.size() == 17 && (text[2] == ':' || text[2] == '-')) {
    stride = 3;
  } else {
    return false;
  }
  MacBytes bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t at = i * stride;
    // In "AA:BB:CC:DD:EE:FF" pair 2 starts at 6, its separator is at 5, and it must equal the
    // first one, at 2.
    if (stride == 3 && i > 0 && text[at - 1] != text[2]) return false;
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  *mac = bytes;
  return true;
}

std::string MacText(const MacBytes& mac) {
  // Seventeen characters and the terminating null.
  char text[18];
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0],
                mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::string MacText(const MacAddress& mac) {
  MacBytes bytes;
  for (int i = 0; i < MacAddress::kLength; ++i) bytes[i] = mac[i];
  return MacText(bytes);
}

}  // namespace cli
}  // namespace telvar
