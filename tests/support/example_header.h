// The example tile header that several suites decode and encode:
// formatVersion 2, origin 37.5 N 122.5 W, steps 0.5, created at
// 1 400 000 000 000 ms, contentVersion 7, max age 720 h, level of detail 1,
// 3 APs, MAC section at 300, AP section at 318, records of 4 bytes,
// 2-byte distances, distance unit 5 (the default), no extension additions.

#ifndef TESTS_SUPPORT_EXAMPLE_HEADER_H_
#define TESTS_SUPPORT_EXAMPLE_HEADER_H_

#include "tests/support/bytes.h"

namespace telvar_test {

inline const Bytes kExampleHeader = {
    0x78, 0x00, 0x01, 0x03, 0x80, 0xFF, 0x4B, 0x03, 0xC0, 0xFF, 0xF5,
    0x03, 0x80, 0xFF, 0x01, 0x03, 0x80, 0xFF, 0x01, 0xE0, 0x80, 0x00,
    0x01, 0x45, 0xF6, 0x80, 0xB0, 0x00, 0x00, 0x06, 0x02, 0xCF, 0x00,
    0x00, 0x03, 0x40, 0x01, 0x2C, 0x40, 0x01, 0x3E, 0x00, 0x01, 0x40};

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_EXAMPLE_HEADER_H_
