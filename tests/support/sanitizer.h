// Whether the tests run under a sanitizer that brings its own allocator
// (AddressSanitizer, MemorySanitizer): it reserves address space of its own
// and does not return null when memory runs out, so tests that make
// allocations fail under an address-space limit cannot run there.

#ifndef TESTS_SUPPORT_SANITIZER_H_
#define TESTS_SUPPORT_SANITIZER_H_

// clang says so through __has_feature, GCC through __SANITIZE_ADDRESS__.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TELVAR_TEST_UNDER_SANITIZER 1
#endif
#endif
#if !defined(TELVAR_TEST_UNDER_SANITIZER) && defined(__SANITIZE_ADDRESS__)
#define TELVAR_TEST_UNDER_SANITIZER 1
#endif
#ifndef TELVAR_TEST_UNDER_SANITIZER
#define TELVAR_TEST_UNDER_SANITIZER 0
#endif

namespace telvar_test {

constexpr bool kUnderSanitizer = TELVAR_TEST_UNDER_SANITIZER != 0;

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_SANITIZER_H_
