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

/// As ratio, with untimed work before each timed run: prepareOurs() before
/// ours(), prepareBaseline() before baseline() (the next frame of a motion,
/// say, that each side takes in on its own).
template <class PrepareOurs, class Ours, class PrepareBaseline, class Baseline>
void ratioPrepared(benchmark::State& state, PrepareOurs&& prepareOurs, Ours&& ours, PrepareBaseline&& prepareBaseline,
                   Baseline&& baseline) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, baselineTime{};
    bool oursFirst = true;
    auto run = [&](bool runOurs) {
        runOurs ? prepareOurs() : prepareBaseline();
        const auto t0 = Clock::now();
        runOurs ? ours() : baseline();
        (runOurs ? oursTime : baselineTime) += Clock::now() - t0;
    };
    for (auto _ : state) {
        // Who goes first alternates too: the second may find warm caches.
        run(oursFirst);
        run(!oursFirst);
        oursFirst = !oursFirst;
    }
    if (baselineTime.count() > 0)
        state.counters["ratio"] = static_cast<double>(oursTime.count()) / static_cast<double>(baselineTime.count());
}

template <class Ours, class Baseline>
void ratio(benchmark::State& state, Ours&& ours, Baseline&& baseline) {
    ratioPrepared(
        state, [] {}, ours, [] {}, baseline);
}

} // namespace koBench
