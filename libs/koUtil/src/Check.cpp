// The failure path of KO_CHECK.
#include <koUtil/Check.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace Ko::detail {

void checkFailed(const char* condition, const char* file, int line, const char* function) noexcept {
    // Plain stdio: a check may fail anywhere, also where streams are gone
    // (static destructors).
    char number[16];
    const auto end = std::to_chars(number, number + sizeof(number) - 1, line).ptr;
    *end = '\0';
    const char* const parts[] = {file, ":", number, ": ", function, ": check failed: ", condition, "\n"};
    for (const char* part : parts) std::fputs(part, stderr);
    std::fflush(stderr);
    std::abort();
}

} // namespace Ko::detail
