// The input of a fuzz target read as a stream of values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace koFuzz {

/// Reads the input front to back; past its end every value is 0.
struct ByteReader {
    const std::uint8_t* data;
    std::size_t size;

    template <class T>
    T take() {
        T value{};
        const std::size_t n = size < sizeof(T) ? size : sizeof(T);
        if (n) std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

} // namespace koFuzz
