// What the tests must know when they run under a user-mode emulator
// (qemu-user, for a cross target the host cannot run): the build defines
// TELVAR_TEST_UNDER_EMULATOR there.

#ifndef TESTS_SUPPORT_EMULATION_H_
#define TESTS_SUPPORT_EMULATION_H_

#include <gtest/gtest.h>

#ifndef TELVAR_TEST_UNDER_EMULATOR
#define TELVAR_TEST_UNDER_EMULATOR 0
#endif

namespace telvar_test {

constexpr bool kUnderEmulator = TELVAR_TEST_UNDER_EMULATOR != 0;

// Why a test of the address-space limit cannot run under the emulator.
constexpr char kNoAddressSpaceLimitUnderEmulator[] =
    "qemu-user does not apply an address-space limit (RLIMIT_AS)";

// Death tests whose child must start from a fresh process: gtest's
// "threadsafe" style re-executes the test binary for each. Under the
// emulator that exec reaches the host kernel, which cannot run the
// target's program, so there the "fast" style forks instead; the child then
// starts from the parent's state, which CTest keeps fresh by running each
// test in a process of its own.
inline void UseFreshProcessDeathTests() {
  GTEST_FLAG_SET(death_test_style, kUnderEmulator ? "fast" : "threadsafe");
}

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_EMULATION_H_
