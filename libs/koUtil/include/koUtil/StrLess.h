// Ko::StrLess: the ordering of the system's maps and sets keyed by C strings.
#pragma once

namespace Ko {

/// Bytewise ordering of C strings as unsigned values; a null pointer counts
/// as the empty string.
struct StrLess {
    bool operator()(const char* a, const char* b) const noexcept {
        const auto* pa = reinterpret_cast<const unsigned char*>(a ? a : "");
        const auto* pb = reinterpret_cast<const unsigned char*>(b ? b : "");
        while (*pa && *pa == *pb) {
            ++pa;
            ++pb;
        }
        return *pa < *pb;
    }
};

} // namespace Ko
