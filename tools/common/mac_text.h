// MAC addresses as text ("AA:BB:CC:DD:EE:FF") and as 48-bit keys.

#ifndef TOOLS_COMMON_MAC_TEXT_H_
#define TOOLS_COMMON_MAC_TEXT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvar {

class MacAddress;

namespace common {

// Six bytes, byte 0 first (the byte printed first).
using MacBytes = std::array<unsigned char, 6>;

// Parses twelve hex digits in any case, either run together
// ("aabbccddeeff") or as six pairs separated by one kind of separator, ':'
// or '-' ("AA:BB:CC:DD:EE:FF", "aa-bb-cc-dd-ee-ff"). Returns false, leaving
// `*mac` unchanged, for anything else.
bool ParseMac(std::string_view text, MacBytes* mac);

// Only the colon form "AA:BB:CC:DD:EE:FF", either case: the form of files
// this system writes itself, where any other form is a fault.
bool ParseColonMac(std::string_view text, MacBytes* mac);

// "AA:BB:CC:DD:EE:FF", byte 0 first.
std::string MacText(const MacBytes& mac);
std::string MacText(const MacAddress& mac);

// Byte 0 in the most significant of the low 48 bits: a compact map key
// whose order is the byte order.
uint64_t MacKey(const MacBytes& mac);
MacBytes MacFromKey(uint64_t key);

// Bit 0x02 of the first octet: an address the device made up (a phone
// hotspot, a randomised address), which names no fixed access point.
inline bool IsLocallyAdministered(const MacBytes& mac) {
  return (mac[0] & 0x02) != 0;
}

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_MAC_TEXT_H_
