// What the tests must know when they run as a cross target's programs: under
// a user-mode emulator (qemu-user, for a target the host cannot run) the
// build defines TELVAR_TEST_UNDER_EMULATOR, and for every cross build
// TELVAR_TEST_PROGRAM_RUNNER, the command that runs a target program.

#ifndef TESTS_SUPPORT_EMULATION_H_
#define TESTS_SUPPORT_EMULATION_H_

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#ifndef TELVAR_TEST_UNDER_EMULATOR
#define TELVAR_TEST_UNDER_EMULATOR 0
#endif
// The command a cross build runs the target's programs with, its words
// separated by spaces; empty for a native build.
#ifndef TELVAR_TEST_PROGRAM_RUNNER
#define TELVAR_TEST_PROGRAM_RUNNER ""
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

// The words to put before a target program that a test starts (the host
// kernel cannot start one of another architecture itself); none natively.
inline std::vector<std::string> ProgramRunner() {
  std::vector<std::string> words;
  std::istringstream runner(TELVAR_TEST_PROGRAM_RUNNER);
  for (std::string word; runner >> word;) words.push_back(word);
  return words;
}

// The same for a shell command: each word quoted, each followed by a space.
inline std::string ShellProgramRunner() {
  std::string command;
  for (const std::string& word : ProgramRunner()) {
    command += "'" + word + "' ";
  }
  return command;
}

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_EMULATION_H_
