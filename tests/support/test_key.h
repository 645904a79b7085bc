// The AES-128 key that tests encrypt downloaded tiles with, and the key and
// IV that the tool's tests give on its command line.

#ifndef TESTS_SUPPORT_TEST_KEY_H_
#define TESTS_SUPPORT_TEST_KEY_H_

#include <array>

namespace telvar_test {

using TestKey = std::array<unsigned char, 16>;

inline constexpr TestKey kTestKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae,
                                     0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88,
                                     0x09, 0xcf, 0x4f, 0x3c};

// As hex text, as --key and --iv take them.
inline constexpr char kKeyHex[] = "A01152931465B6074899EA3B8CDD2E7F";
inline constexpr char kIvHex[] = "000102030405060708090A0B0C0D0E0F";

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_TEST_KEY_H_
