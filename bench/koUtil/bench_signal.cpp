// Emitting a signal beside calling a vector of std::function with the same
// slots. Both run in the same benchmark, batch by batch (the time column is
// one batch of 2000 emissions), so the "ratio" column compares like with
// like. Goal: ratio <= 1.5 for 1, 10 and 100 slots.

#include <koUtil/Class.h>
#include <koUtil/Signal.h>

#include <benchmark/benchmark.h>
#include <koBench/ThreadCpuClock.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

struct Data : Ko::SigVoidData {
    int value = 1;
};

void BM_SignalEmitVsFunctionVector(benchmark::State& state) {
    using Clock = koBench::ThreadCpuClock;
    constexpr int Batch = 2000;
    Ko::SignalT<Data> sig;
    std::vector<std::function<void(const Data&)>> functions;
    long sum = 0;
    for (int i = 0; i < state.range(0); ++i) {
        sig.connect([&sum](const Data& d) { sum += d.value; });
        functions.emplace_back([&sum](const Data& d) { sum += d.value; });
    }
    Data d;
    double signalSeconds = 0;
    double functionSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < Batch; ++k) {
            sig.emit(d);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int k = 0; k < Batch; ++k) {
            for (auto& f : functions) f(d);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        signalSeconds += s;
        functionSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(s);
    }
    benchmark::DoNotOptimize(sum);
    const double emissions = static_cast<double>(state.iterations()) * Batch;
    state.counters["signal_ns"] = signalSeconds / emissions * 1e9;
    state.counters["functions_ns"] = functionSeconds / emissions * 1e9;
    state.counters["ratio"] = functionSeconds > 0 ? signalSeconds / functionSeconds : 0;
}
BENCHMARK(BM_SignalEmitVsFunctionVector)->Arg(1)->Arg(10)->Arg(100)->UseManualTime();

/// A signal nobody connected to: the cost every unwatched field change pays.
void BM_SignalEmitNoSlots(benchmark::State& state) {
    Ko::SignalT<Data> sig;
    Data d;
    for (auto _ : state) {
        sig.emit(d);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SignalEmitNoSlots);

} // namespace
