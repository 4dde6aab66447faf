// Empties the processor's caches of a benchmark's own data before a timed
// run, for benchmarks that compare one piece of work at two sizes: a
// fixture just built is still in the last-level cache when it is small and
// mostly out of it when it is large, so the small run would skip the memory
// fetches that the large one pays for every object. Started cold, both
// fetch each object they touch, and their ratio shows how the work grows.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <unistd.h>

namespace koBench {

/// Reads a buffer four times the size of the last-level cache (at least
/// 128 MB), which pushes out whatever the caches held. The buffer is written
/// once, when first used, so that its pages exist: unwritten pages all read
/// the same zero page and would push nothing out. Reading, not writing,
/// leaves the caches clean, so the timed run pays no write-backs for it.
inline void coldCaches() {
    static std::vector<std::uint64_t> junk = [] {
        const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
        const std::size_t bytes = std::max<std::size_t>(std::size_t(128) << 20, 4 * std::size_t(llc > 0 ? llc : 0));
        std::vector<std::uint64_t> v(bytes / sizeof(std::uint64_t));
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = i;
        return v;
    }();
    std::uint64_t sum = 0;
    // One word per cache line is enough to bring in the line.
    for (std::size_t i = 0; i < junk.size(); i += 8) sum += junk[i];
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
}

} // namespace koBench
