// Writes of a double state beside a plain struct that does the least a state
// write must do (compare with memcmp, assign, stamp the step), and one
// std::function call where the state calls one slot; each benchmark reports
// the counter "ratio" (our time / the baseline's):
// - a write of the value already held (goal: within 2);
// - a write of a new value, no slot connected (goal: within 3);
// - a write of a new value with one slot (goal: within 1.5).
// A write of the value held is the bound test and the comparison, about
// twenty instructions a round against the baseline's five. What bounds the
// loop, though, is the benchmark's own step counter: it is loaded and stored
// again in every round (some five cycles through the store buffer), since
// the loop also holds the stores of a change (through the state, its node
// and its project) and the emission's calls, which the compiler cannot
// prove to leave the counter alone; the baseline's loop keeps it in a
// register. The same goes for the state's address and the flag that picks
// the value, which the loop loads again in every round too. With the
// counter, the state and the flag copied into locals on both sides the
// write of the value held measured 1.8 (load 20 on 15 cores), but the
// baseline of the one-slot write then gained more than ours (1.0 became
// 1.8): what these rows compare is the write inside this loop, as callers
// that keep such values in memory meet it.
// Per write (callgrind, all in the first-level cache): the value held 18
// instructions against the baseline's 7, a new value 32 against 15, one slot
// 77 against 23. Of what the one-slot write adds to a new value's, most is the
// emission's data record (the receiver pointer and reference that every
// signal's record carries, cleared, tested before the call and tested again as
// they are destroyed, each an atomic read) and the lone slot's flags. The
// counter is reloaded because of the stamp's 32-bit stores through the state,
// its node and its project and the emission's calls (a write that neither
// stamps nor emits keeps it in a register), and the state's address because of
// the atomic read of the bound link. Testing a bound state through its
// expression's plain pointer, with the update flag out of the way, left our
// side's time as it was (per-side times of repeated runs), yet moved the
// figures by a fifth to a third either way (the value held 2.2 to 2.5, a new
// value 2.4 to 1.9): the baseline's loop, in the same function, runs faster or
// slower where a change of ours moves it. Figures of these rows that differ by
// less than that tell nothing.

#include "../Ratio.h"

#include <koTesuSim/core/StateT.h>
#include <koTesuSim/manager/Manager.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>

namespace {

using namespace Ko::Tesu::Sim;
using Dbl = StateT<TypePrimT<TypeIdDouble>>;

constexpr int NumWrites = 1000;

struct PlainState {
    double value = 0;
    std::uint32_t step = 0;
    std::function<void(double)> slot;

    void set(std::uint32_t s, double v) {
        if (std::memcmp(&v, &value, sizeof v) == 0) return;
        double old = value;
        value = v;
        step = s;
        if (slot) slot(old);
    }
};

struct Fixture {
    Manager manager{2};
    Ko::RefT<Node> node = TestSupport::makeNode<Node>(manager.getProject());
    Dbl& state = *new Dbl(*node, "x", false, 0.0);
    PlainState plain;
    double sink = 0;
};

// Values that differ on every write, or the one value held.
void run(benchmark::State& bm, bool change, bool slot) {
    Fixture f;
    if (slot) {
        f.state.sigSet.connect([&f](const Dbl::SigSetData& d) { f.sink += d.oldValue; });
        f.plain.slot = [&f](double old) { f.sink += old; };
    }
    std::uint32_t step = 0;
    koBench::ratio(
        bm,
        [&] {
            for (int i = 0; i < NumWrites; ++i) {
                ++step;
                f.state.set(Step(step), change ? double(step) : 0.0);
            }
            benchmark::DoNotOptimize(f.state.getValue());
        },
        [&] {
            for (int i = 0; i < NumWrites; ++i) {
                ++step;
                f.plain.set(step, change ? double(step) : 0.0);
            }
            benchmark::DoNotOptimize(f.plain.value);
        });
    benchmark::DoNotOptimize(f.sink);
}

void BM_StateSetEqual_vs_Plain(benchmark::State& bm) { run(bm, false, false); }
BENCHMARK(BM_StateSetEqual_vs_Plain)->Unit(benchmark::kMicrosecond);

void BM_StateSetNew_vs_Plain(benchmark::State& bm) { run(bm, true, false); }
BENCHMARK(BM_StateSetNew_vs_Plain)->Unit(benchmark::kMicrosecond);

void BM_StateSetNewOneSlot_vs_Plain(benchmark::State& bm) { run(bm, true, true); }
BENCHMARK(BM_StateSetNewOneSlot_vs_Plain)->Unit(benchmark::kMicrosecond);

} // namespace
