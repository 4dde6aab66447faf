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
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        baseline();
        const auto t2 = Clock::now();
        oursTime += t1 - t0;
        baselineTime += t2 - t1;
    }
    if (baselineTime.count() > 0)
        state.counters["ratio"] = static_cast<double>(oursTime.count()) / static_cast<double>(baselineTime.count());
}

} // namespace koBench
