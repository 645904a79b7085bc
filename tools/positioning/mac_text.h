// MAC addresses as text ("AA:BB:CC:DD:EE:FF") and as 48-bit keys.

#ifndef TOOLS_POSITIONING_MAC_TEXT_H_
#define TOOLS_POSITIONING_MAC_TEXT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvar {
namespace positioning {

using MacBytes = std::array<unsigned char, 6>;

// Parses six hex octets separated by ':' or '-' (either case), or twelve hex
// digits with no separator. Returns false, leaving `*mac` alone, otherwise.
bool ParseMac(std::string_view text, MacBytes* mac);

// "AA:BB:CC:DD:EE:FF", byte 0 first.
std::string FormatMac(const MacBytes& mac);

// Byte 0 in the most significant of the low 48 bits: a compact map key.
uint64_t MacKey(const MacBytes& mac);
MacBytes MacFromKey(uint64_t key);

// Bit 0x02 of the first octet: an address the device made up (a phone
// hotspot, a randomised address), which names no fixed access point.
inline bool IsLocallyAdministered(const MacBytes& mac) {
  return (mac[0] & 0x02) != 0;
}

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_MAC_TEXT_H_
