// Emitting a signal beside calling a vector of std::function with the same
// slots, alternating in one benchmark (bench/Ratio.h); one round is a batch
// of 2000 emissions each. Goal: ratio <= 1.5 for 1, 10 and 100 slots,
// printed at the end of the run. This file holds the main of koUtil_bench.
//
// With several slots the loop is bound by its work per slot. While no slot
// has receivers, no slot left a gap and no call connects, disconnects or
// emits, the emission walks the slot array with its position and end in
// registers and stores one word per slot, the position, in its frame: a
// change (which settles the frame first) learns the running slot and the
// cursor from it, and the emission learns of the change from the frame.
// That halved the instructions of the loop per slot (callgrind: 22 to 10,
// the thunk's 8 beside them), and took 100 slots from 1.10-1.23 to
// 0.99-1.15; 10 slots stay at 1.0-1.5 under a shared machine's load, bound
// by the fixed part of an emission (its frame, the checks of the list)
// beside the vector's bare calls. What is left per slot is the bookkeeping
// that lets a slot connect and disconnect during the emission.

#include "../Ratio.h"
#include "../RatioReporter.h"

#include <koUtil/Class.h>
#include <koUtil/Signal.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Data : Ko::SigVoidData {
    int value = 1;
};

constexpr int Batch = 2000;

void BM_SignalEmit_vs_FunctionVector(benchmark::State& state) {
    Ko::SignalT<Data> sig;
    std::vector<std::function<void(const Data&)>> functions;
    long sum = 0;
    for (int i = 0; i < state.range(0); ++i) {
        sig.connect([&sum](const Data& d) { sum += d.value; });
        functions.emplace_back([&sum](const Data& d) { sum += d.value; });
    }
    Data d;
    koBench::ratio(
        state,
        [&] {
            for (int k = 0; k < Batch; ++k) {
                sig.emit(d);
                benchmark::ClobberMemory();
            }
        },
        [&] {
            for (int k = 0; k < Batch; ++k) {
                for (auto& f : functions) f(d);
                benchmark::ClobberMemory();
            }
        });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SignalEmit_vs_FunctionVector)->Arg(1)->Arg(10)->Arg(100);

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

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        for (const char* slots : {"1", "10", "100"}) {
            const std::string name = std::string("BM_SignalEmit_vs_FunctionVector/") + slots;
            const double* ratio = reporter.findRatio(name);
            if (!ratio) continue;
            std::printf("signal emission / std::function vector, %3s slots %6.2fx (goal <= 1.5x) %s\n", slots, *ratio,
                        *ratio <= 1.5 ? "met" : "MISSED");
        }
        static const char* const mixes[] = {"coordinates", "mixed magnitudes", "transforms"};
        for (int mix = 0; mix < 3; ++mix)
            koBench::printGoal(reporter, (std::string("writeDouble17 / std::to_chars, ") + mixes[mix]).c_str(),
                               ("BM_WriteDouble17_vs_ToChars/" + std::to_string(mix)).c_str(), 0.35);
    });
}
