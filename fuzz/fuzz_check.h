// FUZZ_CHECK: a property the code under test must keep. A broken one is a
// finding: it names itself on standard error and aborts, which libFuzzer
// records as a crash input and the standalone driver as a failed run.

#ifndef FUZZ_FUZZ_CHECK_H_
#define FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                       \
  do {                                                                    \
    if (!(condition)) {                                                   \
      std::fprintf(stderr, "%s:%d: property broken: %s (%s)\n", __FILE__, \
                   __LINE__, what, #condition);                           \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

#endif  // FUZZ_FUZZ_CHECK_H_
