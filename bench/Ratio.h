// Runs a piece of work of ours and its baseline alternately in the same
// benchmark and reports how much longer ours took: the counter "ratio" (our
// time ÷ the baseline's). Alternating keeps a changing machine load from
// favouring one side. Times are wall-clock, so the ratio of I/O work counts
// the waiting too.
//
//     void BM_Parse_vs_Std(benchmark::State& state) {
//         koBench::ratio(state, [] { ours(); }, [] { baseline(); });
//     }
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace koBench {

template <class Ours, class Baseline>
void ratio(benchmark::State& state, Ours&& ours, Baseline&& baseline) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, baselineTime{};
    bool oursFirst = true;
    for (auto _ : state) {
        // Who goes first alternates too: the second may find warm caches.
        const auto t0 = Clock::now();
        oursFirst ? ours() : baseline();
        const auto t1 = Clock::now();
        oursFirst ? baseline() : ours();
        const auto t2 = Clock::now();
        (oursFirst ? oursTime : baselineTime) += t1 - t0;
        (oursFirst ? baselineTime : oursTime) += t2 - t1;
        oursFirst = !oursFirst;
    }
    if (baselineTime.count() > 0)
        state.counters["ratio"] = static_cast<double>(oursTime.count()) / static_cast<double>(baselineTime.count());
}

} // namespace koBench
