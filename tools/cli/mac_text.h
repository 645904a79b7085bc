// MAC addresses as the tool reads and prints them.

#ifndef TOOLS_CLI_MAC_TEXT_H_
#define TOOLS_CLI_MAC_TEXT_H_

#include <array>
#include <string>

namespace telvar {

class MacAddress;

namespace cli {

// Six bytes, byte 0 first (the byte printed first).
using MacBytes = std::array<unsigned char, 6>;

// Parses twelve hex digits in any case, either run together
// ("aabbccddeeff") or as six pairs separated by one kind of separator, ':'
// or '-' ("AA:BB:CC:DD:EE:FF", "aa-bb-cc-dd-ee-ff"). Returns false, leaving
// `*mac` unchanged, for anything else.
bool ParseMac(const std::string& text, MacBytes* mac);

// "AA:BB:CC:DD:EE:FF", byte 0 first.
std::string MacText(const MacBytes& mac);
std::string MacText(const MacAddress& mac);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_MAC_TEXT_H_
