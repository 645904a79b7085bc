// The AES-128 key that tests encrypt downloaded tiles with.

#ifndef TESTS_SUPPORT_TEST_KEY_H_
#define TESTS_SUPPORT_TEST_KEY_H_

#include <array>

namespace telvar_test {

using TestKey = std::array<unsigned char, 16>;

inline constexpr TestKey kTestKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae,
                                     0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88,
                                     0x09, 0xcf, 0x4f, 0x3c};

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_TEST_KEY_H_
