// The 17-digit text of a double, against the C library's "%.17g" for every
// 8 bytes of the input taken as a double's bits: the savers' fast path must
// write exactly the text of the general conversion and must stay inside its
// room.
#include <koUtil/String.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + sizeof(double) <= size; at += sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data + at, sizeof value);
        // A guard past the room catches a store beyond it.
        char out[Ko::DoubleTextSize + 16];
        std::memset(out, 0x5A, sizeof out);
        const std::size_t n = Ko::writeDouble17(out, value);
        for (std::size_t i = Ko::DoubleTextSize; i < sizeof out; ++i)
            if (out[i] != 0x5A) std::abort();
        if (n >= Ko::DoubleTextSize) std::abort();
        // Every not-a-number is "nan", whatever its sign.
        char expected[64];
        const int m = std::isnan(value) ? std::snprintf(expected, sizeof expected, "nan")
                                        : std::snprintf(expected, sizeof expected, "%.17g", value);
        if (std::string_view(out, n) != std::string_view(expected, std::size_t(m))) {
            std::fprintf(stderr, "%a: \"%.*s\" instead of \"%s\"\n", value, int(n), out, expected);
            std::abort();
        }
    }
    return 0;
}
