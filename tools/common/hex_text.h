// Byte strings as hexadecimal text.

#ifndef TOOLS_COMMON_HEX_TEXT_H_
#define TOOLS_COMMON_HEX_TEXT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace telvar {
namespace common {

// Hex digits in any case, two per byte; white space between them is
// ignored. Returns false, leaving `*bytes` unchanged, for any other
// character or an odd number of digits.
bool ParseHex(const std::string& text, std::vector<unsigned char>* bytes);

// Two upper-case digits per byte, nothing between them.
std::string HexText(const std::vector<unsigned char>& bytes);

// The same in lower case, for digests shown as checksum tools show them.
std::string LowerHexText(const unsigned char* data, size_t size);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_HEX_TEXT_H_
