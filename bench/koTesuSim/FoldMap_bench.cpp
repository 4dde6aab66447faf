// The fold and map nodes beside std::accumulate and std::transform. Each
// benchmark reports the counter "ratio" (our time / the baseline's) over
// 10^6 doubles uniform in [0, 1), the node solved again after its 'from'
// array was marked: the fold of acc + x (goal: within 25), the map of x * 2
// into an array beside std::transform into a vector of the same size (goal:
// within 25). The counters "ours_ns" and "baseline_ns" give the time per
// element of each side, "unchanged_ns" that of a solve with nothing
// changed. BM_ExpandFoldMap gives the cost of expanding a function body that
// holds a map over a fold at a call site beside building the same nodes.
//
// The fold runs about 162 instructions per element (callgrind): some 74
// mark the index variable, the loop node over it, the body's addition and
// the fold, and the accumulator, one virtual call per node (a marking step
// with one reader is a test of the mark, a test of the list's shape, a test
// of the reader's count and the call; the fold's own marking a compare and a
// jump); 32 solve the loop node and 11 the array under it, 26 the addition
// and 18 the fold's own loop. The loop node's and the fold's sources are
// compiled without GCC's guessed call targets: the guesses (a loop node
// behind the index, a fold behind the body) never held and cost 18 of the
// 180 instructions there were.
// Each position marks and solves the body nodes that read it, which is how
// the looping nodes work; passing over readers that are marked already
// saved half a percent of those instructions. Later, in perf: Expr::
// setModified 29 % of the samples, the addition's solve 18 %, the loop
// node's 16 %, the array under it 7 %, the fold's own loop 6 %, the two
// variables' solves 7 %; within setModified nearly all samples stand on the
// loads of the mark and of the reader's count, one node after the other
// along the chain that each position marks. The figure swings from 20 to 34
// between runs on a loaded machine (load 20 on 15 cores).

#include "../Ratio.h"
#include "LoopBench.h"

#include <koTesuSim/arrayfold/ExprFold.h>
#include <koTesuSim/arraymap/ExprMap.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/operators/ExprAdd.h>
#include <koTesuSim/operators/ExprMul.h>

#include <koTest/Sink.h>

#include "internal/NewExprFold.h"
#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Clock = std::chrono::steady_clock;

using koBench::loop::nsPerElem;
using koBench::loop::NumElems;

struct Input {
    KoTest::Sink sink;
    std::vector<double> values;
    RefT<TypeArray> type{TypeArrayT<TypePrimT<TypeIdDouble>>::get()};
    Array array{type, NumElems};
    RefT<Type> dbl{TypePrimT<TypeIdDouble>::get()};
    RefT<TestSupport::ArrayLeaf> from;

    Input() : values(NumElems) {
        std::mt19937_64 random(47);
        std::uniform_real_distribution<double> uniform(0, 1);
        for (double& v : values) v = uniform(random);
        array.appendRange(values.data(), NumElems);
        from = RefT<TestSupport::ArrayLeaf>(new TestSupport::ArrayLeaf(type, array));
    }
    RefT<ExprT<TypeFunc>> value(const RefT<Func>& f) const {
        return RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), Ko::PtrT<Func>(f)));
    }
};

/// Times `solve` after each mark of the input against `baseline`, and the
/// unchanged solve.
void measure(benchmark::State& state, Input& in, const std::function<void()>& solve,
             const std::function<void()>& prepareBaseline, const std::function<void()>& baseline) {
    Clock::duration oursTime{}, baselineTime{};
    std::int64_t runs = 0;
    koBench::ratioPrepared(
        state, [&] { in.from->set(in.array); },
        [&] {
            const auto t0 = Clock::now();
            solve();
            oursTime += Clock::now() - t0;
            ++runs;
        },
        prepareBaseline,
        [&] {
            const auto t0 = Clock::now();
            baseline();
            baselineTime += Clock::now() - t0;
        });
    state.counters["ours_ns"] = nsPerElem(oursTime, runs);
    state.counters["baseline_ns"] = nsPerElem(baselineTime, runs);
    constexpr int NumUnchanged = 1000;
    const auto t0 = Clock::now();
    for (int i = 0; i < NumUnchanged; ++i) solve();
    state.counters["unchanged_ns"] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / NumUnchanged;
}

void BM_Fold_vs_Accumulate(benchmark::State& state) {
    Input in;
    const RefT<Expr> acc = newExprParam(SrcRef(), in.dbl, in.sink.errors);
    const RefT<Expr> x = newExprParam(SrcRef(), in.dbl, in.sink.errors);
    const RefT<Func> sum(new Func(SrcRef(), in.dbl, {acc, x}, newExprAdd(SrcRef(), acc, x, in.sink.errors)));
    const RefT<Expr> zero(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 0.0));
    const RefT<Expr> fold = newExprFold(SrcRef(), in.value(sum), {zero, RefT<Expr>(in.from)}, {1}, 0, in.sink.errors);
    auto& node = static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(*fold);
    measure(
        state, in, [&] { benchmark::DoNotOptimize(node.solve(Step())); }, [] {},
        [&] { benchmark::DoNotOptimize(std::accumulate(in.values.begin(), in.values.end(), 0.0)); });
}
BENCHMARK(BM_Fold_vs_Accumulate)->Unit(benchmark::kMillisecond);

void BM_Map_vs_Transform(benchmark::State& state) {
    Input in;
    const RefT<Expr> x = newExprParam(SrcRef(), in.dbl, in.sink.errors);
    const RefT<Expr> two(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 2.0));
    const RefT<Func> twice(new Func(SrcRef(), in.dbl, {x}, newExprMul(SrcRef(), x, two, in.sink.errors)));
    const RefT<Expr> map = newExprMap(SrcRef(), in.value(twice), {RefT<Expr>(in.from)}, {0}, in.sink.errors);
    auto& node = static_cast<ExprT<TypeArray>&>(*map);
    std::vector<double> out;
    measure(
        state, in, [&] { benchmark::DoNotOptimize(node.solve(Step()).getNum()); }, [&] { out = std::vector<double>(); },
        [&] {
            out.resize(NumElems);
            std::transform(in.values.begin(), in.values.end(), out.begin(), [](double v) { return v * 2; });
            benchmark::DoNotOptimize(out.data());
        });
}
BENCHMARK(BM_Map_vs_Transform)->Unit(benchmark::kMillisecond);

/// The nodes of map g from (fold f with 0 from a) bind a, built directly
/// from `a`.
RefT<Expr> mapOverFold(Input& in, const RefT<Func>& f, const RefT<Func>& g, const RefT<Expr>& a) {
    const RefT<Expr> zero(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 0.0));
    const RefT<Expr> fold = newExprFold(SrcRef(), in.value(f), {zero, a}, {1}, 0, in.sink.errors);
    return newExprMap(SrcRef(), in.value(g), {a, fold}, {0}, in.sink.errors);
}

void BM_ExpandFoldMap(benchmark::State& state) {
    Input in;
    const RefT<Expr> acc = newExprParam(SrcRef(), in.dbl, in.sink.errors);
    const RefT<Expr> x = newExprParam(SrcRef(), in.dbl, in.sink.errors);
    const RefT<Func> f(new Func(SrcRef(), in.dbl, {acc, x}, newExprAdd(SrcRef(), acc, x, in.sink.errors)));
    const RefT<Expr> y = newExprParam(SrcRef(), in.dbl, in.sink.errors);
    const RefT<Expr> s = newExprParam(SrcRef(), in.dbl, in.sink.errors);
    const RefT<Func> g(new Func(SrcRef(), in.dbl, {y, s}, newExprMul(SrcRef(), y, s, in.sink.errors)));
    const RefT<Expr> a = newExprParam(SrcRef(), RefT<Ko::Tesu::Sim::Type>(in.type), in.sink.errors);
    const RefT<Expr> body = mapOverFold(in, f, g, a);
    const Expr::Map map{{a, RefT<Expr>(in.from)}};
    koBench::ratio(
        state, [&] { benchmark::DoNotOptimize(body->newInstance(map).get()); },
        [&] { benchmark::DoNotOptimize(mapOverFold(in, f, g, RefT<Expr>(in.from)).get()); });
}
BENCHMARK(BM_ExpandFoldMap)->Unit(benchmark::kMicrosecond);

} // namespace
