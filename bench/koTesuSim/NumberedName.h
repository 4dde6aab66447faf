// Numbered names of the many states and bodies the benchmarks make.
#pragma once

#include <string>

namespace koBench {

/// `prefix` followed by the decimal digits of `n`. Appended instead of
/// written `prefix + std::to_string(n)`: at -O3 GCC 12 inlines that operator
/// (an insert at the front of the number's string) and reports a false
/// -Wrestrict inside char_traits, which -DKO_WERROR=ON makes an error.
inline std::string numberedName(const char* prefix, unsigned n) {
    return std::string(prefix).append(std::to_string(n));
}

} // namespace koBench
