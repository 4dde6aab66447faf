// A sample of the inputs that a fuzz target checks more thoroughly than the
// rest, chosen by each input's bytes alone: a reproducer run on its own is
// sampled as it was in the run that found it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace koFuzz {

/// True for about one input in eight: the top bits of the FNV-1a hash of
/// its bytes, which every byte stirs (the low bits only see the bytes' low
/// bits).
inline bool sampled(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211u;
    return hash >> 61 == 0;
}

} // namespace koFuzz
