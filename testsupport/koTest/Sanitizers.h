// Which sanitizer a test program is built with, in one spelling for both
// compilers: GCC defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang
// answers __has_feature. Tests that must behave differently under a
// sanitizer (address-space limits, stack sizes, the leak check's view of
// what Qt keeps) ask KO_TEST_ASAN and KO_TEST_TSAN.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KO_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KO_TEST_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(KO_TEST_ASAN)
#define KO_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer) && !defined(KO_TEST_TSAN)
#define KO_TEST_TSAN 1
#endif
#endif
