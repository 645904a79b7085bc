#include "tools/common/mac_text.h"

#include <cstdio>

#include <telvar/host/mac_address.h>

namespace telvar {
namespace common {
namespace {

// The value of each byte as a hex digit, -1 for one that is not. A table,
// not tests: the digits of a MAC are as often letters as numbers, and
// tests of which they are mispredict several times per MAC.
struct HexDigitTable {
  signed char value[256];
  constexpr HexDigitTable() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                        : -1;
    }
  }
};
constexpr HexDigitTable kHexDigits;

int HexDigitValue(char c) {
  return kHexDigits.value[static_cast<unsigned char>(c)];
}

// Six pairs, `stride` characters apart; with a stride of 3 every pair but
// the first follows `separator`.
bool ParsePairs(std::string_view text, size_t stride, char separator,
                MacBytes* mac) {
  MacBytes bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t at = i * stride;
    if (stride == 3 && i > 0 && text[at - 1] != separator) return false;
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    if ((high | low) < 0) return false;
    bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  *mac = bytes;
  return true;
}

constexpr size_t kBareLength = 12;
constexpr size_t kSeparatedLength = 17;

}  // namespace

bool ParseMac(std::string_view text, MacBytes* mac) {
  // The separator argument is unused at stride 2.
  if (text.size() == kBareLength) return ParsePairs(text, 2, 0, mac);
  if (text.size() == kSeparatedLength && (text[2] == ':' || text[2] == '-')) {
    // Passing the first separator on makes the others match it, so a mix of ':' and '-' is
    // refused.
    return ParsePairs(text, 3, text[2], mac);
  }
  return false;
}

bool ParseColonMac(std::string_view text, MacBytes* mac) {
  return text.size() == kSeparatedLength && ParsePairs(text, 3, ':', mac);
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

uint64_t MacKey(const MacBytes& mac) {
  uint64_t key = 0;
  for (unsigned char byte : mac) key = key << 8 | byte;
  return key;
}

MacBytes MacFromKey(uint64_t key) {
  MacBytes mac{};
  // Takes the lowest byte first, so it fills from byte 5 down; bits above the low 48 are dropped.
  for (int i = 5; i >= 0; --i) {
    mac[i] = static_cast<unsigned char>(key & 0xFF);
    key >>= 8;
  }
  return mac;
}

}  // namespace common
}  // namespace telvar
