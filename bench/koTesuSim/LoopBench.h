// What the benchmarks of the looping nodes (filter, fold, map) share: the
// element count of their input and the time per element.
#pragma once

#include <chrono>
#include <cstdint>

namespace koBench::loop {

constexpr std::uint32_t NumElems = 1000000;

/// Nanoseconds per element of `runs` runs taking `time` together.
inline double nsPerElem(std::chrono::steady_clock::duration time, std::int64_t runs) {
    return runs ? std::chrono::duration<double, std::nano>(time).count() / double(runs) / NumElems : 0;
}

} // namespace koBench::loop
