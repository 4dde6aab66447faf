// Emitting a signal beside calling a vector of std::function.

#include <koUtil/Signal.h>
#include <koUtil/Class.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

struct Data : Ko::SigVoidData {
    int value = 1;
};

void BM_Signal_Emit(benchmark::State& state) {
    Ko::SignalT<Data> sig;
    long sum = 0;
    for (int i = 0; i < state.range(0); ++i) sig.connect([&sum](const Data& d) { sum += d.value; });
    Data d;
    for (auto _ : state) {
        sig.emit(d);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Signal_Emit)->Arg(1)->Arg(10)->Arg(100);

void BM_FunctionVector_Call(benchmark::State& state) {
    std::vector<std::function<void(const Data&)>> slots;
    long sum = 0;
    for (int i = 0; i < state.range(0); ++i) slots.emplace_back([&sum](const Data& d) { sum += d.value; });
    Data d;
    for (auto _ : state) {
        for (auto& slot : slots) slot(d);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FunctionVector_Call)->Arg(1)->Arg(10)->Arg(100);

} // namespace
