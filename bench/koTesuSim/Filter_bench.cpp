// The filter node beside std::copy_if. The benchmark reports the counter
// "ratio" (our time / the baseline's): a filter of 10^6 doubles uniform in
// [0, 1) by the predicate x > k of operator nodes, k = 0.5, solved again
// after its 'from' array was marked, beside std::copy_if with the same
// predicate into a reserved vector (goal: within 10). The counters
// "ours_ns" and "baseline_ns" give the time per element of each side,
// "unchanged_ns" that of a solve with nothing changed.

#include "../Ratio.h"
#include "LoopBench.h"

#include <koTesuSim/arrayfilter/ExprFilter.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include <koTest/Sink.h>

#include "internal/NewExprArrayFilter.h"
#include "internal/NewExprOperators.h"
#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Clock = std::chrono::steady_clock;

using koBench::loop::nsPerElem;
using koBench::loop::NumElems;

void BM_Filter_vs_CopyIf(benchmark::State& state) {
    KoTest::Sink sink;
    std::mt19937_64 random(46);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<double> values(NumElems);
    for (double& v : values) v = uniform(random);
    const RefT<TypeArray> type(TypeArrayT<TypePrimT<TypeIdDouble>>::get());
    Array array(type, NumElems);
    array.appendRange(values.data(), NumElems);

    const RefT<Type> dbl(TypePrimT<TypeIdDouble>::get());
    const RefT<Expr> x = newExprParam(SrcRef(), dbl, sink.errors);
    const RefT<Expr> k = newExprParam(SrcRef(), dbl, sink.errors);
    const RefT<Func> greater(
        new Func(SrcRef(), RefT<Type>(TypePrimT<TypeIdBool>::get()), {x, k}, newExprGT(SrcRef(), x, k, sink.errors)));
    const RefT<TestSupport::ArrayLeaf> from(new TestSupport::ArrayLeaf(type, array));
    const RefT<Expr> half(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 0.5));
    const RefT<Expr> filter =
        newExprFilter(SrcRef(), RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), Ko::PtrT<Func>(greater))),
                      {RefT<Expr>(from), half}, 0, sink.errors);
    auto& node = static_cast<ExprT<TypeArray>&>(*filter);

    std::vector<double> kept;
    Clock::duration oursTime{}, baselineTime{};
    std::int64_t runs = 0;
    koBench::ratioPrepared(
        state, [&] { from->set(array); },
        [&] {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(node.solve(Step()).getNum());
            oursTime += Clock::now() - t0;
            ++runs;
        },
        [&] {
            kept.clear();
            kept.reserve(NumElems);
        },
        [&] {
            const auto t0 = Clock::now();
            std::copy_if(values.begin(), values.end(), std::back_inserter(kept), [](double v) { return v > 0.5; });
            benchmark::DoNotOptimize(kept.data());
            baselineTime += Clock::now() - t0;
        });
    state.counters["ours_ns"] = nsPerElem(oursTime, runs);
    state.counters["baseline_ns"] = nsPerElem(baselineTime, runs);
    // Nothing changed: the cached value at once.
    constexpr int NumUnchanged = 1000;
    const auto t0 = Clock::now();
    for (int i = 0; i < NumUnchanged; ++i) benchmark::DoNotOptimize(node.solve(Step()).getNum());
    state.counters["unchanged_ns"] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / NumUnchanged;
}
BENCHMARK(BM_Filter_vs_CopyIf)->Unit(benchmark::kMillisecond);

} // namespace
