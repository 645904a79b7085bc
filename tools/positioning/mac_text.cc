/*
 * Turns six-byte addresses into text or integer keys and back, keeping byte 0 foremost throughout,
 * so parsed text that goes through a key comes back the same but for upper case and colons.
 */
#include "tools/positioning/mac_text.h"

#include <cstdio>

namespace telvar {
namespace positioning {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseMac(std::string_view text, MacBytes* mac) {
  // Length alone picks the layout: pairs start every 3 characters in 17, every 2 in 12, so no
  // index below passes the end.
  const bool separated = text.size() == 17;
  if (!separated && text.size() != 12) return false;
  const size_t stride = separated ? 3 : 2;
  MacBytes parsed{};
  for (size_t i = 0; i < parsed.size(); ++i) {
    const size_t at = i * stride;
    const int high = HexValue(text[at]);
    const int low = HexValue(text[at + 1]);
    if (high < 0 || low < 0) return false;
    if (separated && i + 1 < parsed.size()) {
      // Each separator is judged alone, so one address may mix both kinds.
      const char sep = text[at + 2];
      if (sep != ':' && sep != '-') return false;
    }
    parsed[i] = static_cast<unsigned char>(high * 16 + low);
  }
  *mac = parsed;
  return true;
}

std::string FormatMac(const MacBytes& mac) {
  // 17 characters and the terminating null.
  char text[18];
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0],
                mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

uint64_t MacKey(const MacBytes& mac) {
  uint64_t key = 0;
  for (unsigned char byte : mac) key = key << 8 | byte;
  return key;
}

MacBytes MacFromKey(uint64_t key) {
  MacBytes mac{};
  // The lowest byte comes off first, so filling runs backwards; bits above the 48th are ignored.
  for (int i = 5; i >= 0; --i) {
    mac[i] = static_cast<unsigned char>(key & 0xFF);
    key >>= 8;
  }
  return mac;
}

}  // namespace positioning
}  // namespace telvar
