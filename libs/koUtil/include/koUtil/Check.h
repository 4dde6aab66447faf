// Checks of documented preconditions. KO_CHECK(cond) tests what a header
// states as the caller's duty ("must not be empty", "no bounds check") where
// testing it on every call would cost what the function is for. The checks
// run in builds with KO_CHECKS defined (the sanitizer build of the test
// command) and cost nothing in other builds, where the condition is not
// evaluated.
#pragma once

namespace Ko::detail {
/// Reports the broken precondition on the standard error stream and aborts.
[[noreturn]] void checkFailed(const char* condition, const char* file, int line, const char* function) noexcept;
} // namespace Ko::detail

#if defined(KO_CHECKS)
#define KO_CHECK(cond) \
    (static_cast<bool>(cond) ? static_cast<void>(0) : ::Ko::detail::checkFailed(#cond, __FILE__, __LINE__, __func__))
#else
// Keeps the names in the condition used, without evaluating it.
#define KO_CHECK(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif
