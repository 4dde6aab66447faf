// The growth of one piece of work between two sizes, timed taking turns, and
// its exponent beside the goal: shared by the growth benchmarks.
#pragma once

#include "../../RatioReporter.h"

#include <koUtil/Memory.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace koBench {

/// Times `work(n)` (its seconds) at the two sizes, taking turns, the small
/// one first in every second round; the best milliseconds of each and the
/// exponent of the growth (time ~ n^exponent) between them as counters.
/// The best run of each size, not the sum of its runs: on a shared machine
/// another program's burst slows one run of one size, and a sum would take
/// that into the exponent.
template <class Work>
void growthOfTwoSizes(benchmark::State& state, std::size_t small, std::size_t large, Work work) {
    double smallSeconds = 1e30, largeSeconds = 1e30;
    bool smallFirst = true;
    for (auto _ : state) {
        double total = 0;
        for (const bool isSmall : {smallFirst, !smallFirst}) {
            // A large run hands its freed pages back to the system, a small
            // one keeps them for the next: both start from a trimmed heap.
            Ko::releaseFreedMemory();
            const double s = work(isSmall ? small : large);
            double& best = isSmall ? smallSeconds : largeSeconds;
            best = std::min(best, s);
            total += s;
        }
        state.SetIterationTime(total);
        smallFirst = !smallFirst;
    }
    state.counters["ms_small"] = smallSeconds * 1e3;
    state.counters["ms_large"] = largeSeconds * 1e3;
    state.counters["exponent"] = std::log(largeSeconds / smallSeconds) / std::log(double(large) / double(small));
}

/// Registers a benchmark of growthOfTwoSizes for each row (a `name`, a
/// `small` and a `large` size) that times `work(row, n)`, in milliseconds,
/// `iterations` rounds.
template <class Rows, class Work>
void registerGrowthRows(const Rows& rows, int iterations, Work work) {
    for (const auto& row : rows)
        benchmark::RegisterBenchmark(row.name,
                                     [row, work](benchmark::State& state) {
                                         growthOfTwoSizes(state, row.small, row.large,
                                                          [&](std::size_t n) { return work(row, n); });
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
}

/// Prints the exponent of each row (a `name` and a `what`) beside `goal`.
template <class Rows>
void printGrowthGoals(const RatioReporter& reporter, const Rows& rows, double goal) {
    std::printf("Growth exponents (time ~ n^exponent):\n");
    for (const auto& row : rows) {
        const std::string what = std::string(row.what) + ": exponent";
        printGoal(what.c_str(), reporter.findCounter(row.name, "exponent"), goal);
    }
}

} // namespace koBench
