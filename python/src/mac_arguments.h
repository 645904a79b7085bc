// MAC addresses as Python gives them: text in any form the tool accepts
// ("aa:bb:cc:dd:ee:ff", "AA-BB-...", "aabbccddeeff"), six bytes, or the
// 48-bit key (byte 0 most significant) that the module's arrays carry.

#ifndef PYTHON_SRC_MAC_ARGUMENTS_H_
#define PYTHON_SRC_MAC_ARGUMENTS_H_

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include <telvar/host/mac_address.h>

namespace telvar {
namespace python {

// One MAC, or an iterable of them (a numpy integer array among them), as
// host MACs in the order given. Raises ValueError for a malformed MAC or
// one that names no access point (all 00 or all FF), TypeError for a value
// of another type.
std::vector<MacAddress> MacsFromPython(pybind11::handle macs);

// "AA:BB:CC:DD:EE:FF" for a 48-bit key; ValueError for a larger number.
std::string MacTextFromKey(uint64_t key);

// The 48-bit key of MAC text in any form the tool accepts; ValueError for
// anything else.
uint64_t MacKeyFromText(const std::string& text);

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_MAC_ARGUMENTS_H_
