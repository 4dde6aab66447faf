// Calls of script functions and the simulated time beside plain C++. Each
// benchmark reports the counter "ratio" (our time / the baseline's):
// - f(a, b) = atan2(sin(a), cos(b)) called at 1000 call sites f(x, c_i)
//   over one shared double leaf x and constants c_i, the built-ins called
//   through their registered bodies as a script calls them; after each
//   change of x the 1000 call nodes are solved, beside a plain loop that
//   computes the same 1000 values (goal: within 3). The first solve, which
//   expands the bodies, is timed once and printed per call site;
// - 1000 getTime copies: the simulated time set once (marking all through
//   its signal), then each solved with a context, beside 1000
//   std::function slots that set a flag and 1000 reads of the time
//   (goal: within 2). A copy's slot marks it inline (Expr::markSelf): the
//   call into the general marking, for a node that nobody reads, took the
//   ratio to 2.0-2.1; without it 1.3-1.5.

#include "../Ratio.h"

#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/calls/ExprFuncMath.h>
#include <koTesuSim/calls/ExprFuncState.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Prop.h>
#include <koUtil/Signal.h>

#include <koTest/Sink.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using DoubleExpr = ExprT<TypePrimT<TypeIdDouble>>;

constexpr unsigned NumSites = 1000;

Ko::ErrorManager& errors() {
    static KoTest::Sink sink;
    return sink.errors;
}

Manager& manager() {
    static Manager m(2);
    return m;
}

RefT<Type> dbl() { return RefT<Type>(TypePrimT<TypeIdDouble>::get()); }

// The registered form of built-in C over `arity` double parameters.
template <class C>
RefT<Func> builtIn(unsigned arity) {
    std::vector<RefT<Expr>> params;
    for (unsigned i = 0; i < arity; ++i) params.push_back(newExprParam(SrcRef(), dbl(), errors()));
    return RefT<Func>(new Func(SrcRef(), dbl(), params, RefT<Expr>(new C(manager(), SrcRef(), params, errors()))));
}

RefT<ExprT<TypeFunc>> valueOf(const RefT<Func>& f) {
    return RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), Ko::PtrT<Func>(f)));
}

void BM_CallSites_vs_Loop(benchmark::State& state) {
    const RefT<Func> sinF = builtIn<ExprFuncSin>(1), cosF = builtIn<ExprFuncCos>(1), atan2F = builtIn<ExprFuncATan2>(2);
    const RefT<Expr> a = newExprParam(SrcRef(), dbl(), errors()), b = newExprParam(SrcRef(), dbl(), errors());
    const RefT<Expr> body = newExprFuncCall(SrcRef(), valueOf(atan2F),
                                            {newExprFuncCall(SrcRef(), valueOf(sinF), {a}, errors()),
                                             newExprFuncCall(SrcRef(), valueOf(cosF), {b}, errors())},
                                            errors());
    const RefT<Func> f(new Func(SrcRef(), dbl(), {a, b}, body));
    const RefT<TestSupport::LeafT<TypeIdDouble>> x(new TestSupport::LeafT<TypeIdDouble>(0.5));
    std::vector<double> c(NumSites);
    std::vector<RefT<DoubleExpr>> sites;
    std::vector<DoubleExpr*> solved; // the nodes themselves, without a typed reference's cast
    for (unsigned i = 0; i < NumSites; ++i) {
        c[i] = 0.001 * i;
        RefT<Expr> ci(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), c[i]));
        sites.emplace_back(newExprFuncCall(SrcRef(), valueOf(f), {RefT<Expr>(x), ci}, errors()));
        solved.push_back(static_cast<DoubleExpr*>(sites.back().getClass()));
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (DoubleExpr* site : solved) benchmark::DoNotOptimize(site->solve(Step()));
    const double firstUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / NumSites;
    std::vector<double> plain(NumSites);
    double v = 0.5;
    koBench::ratioPrepared(
        state, [&] { x->set(v += 1e-3); },
        [&] {
            for (DoubleExpr* site : solved) benchmark::DoNotOptimize(site->solve(Step()));
        },
        [&] { v += 1e-3; },
        [&] {
            for (unsigned i = 0; i < NumSites; ++i) plain[i] = std::atan2(std::sin(v), std::cos(c[i]));
            benchmark::DoNotOptimize(plain.data());
        });
    state.counters["firstSolveUsPerSite"] = firstUs;
    if (errors().getNum() != 0) state.SkipWithError("calls not built");
}
BENCHMARK(BM_CallSites_vs_Loop)->Unit(benchmark::kMicrosecond);

void BM_GetTimeCopies_vs_Slots(benchmark::State& state) {
    Manager& m = manager();
    const RefT<Expr> body(new ExprFuncGetTime(m, SrcRef(), {}, errors()));
    std::vector<RefT<DoubleExpr>> copies;
    std::vector<DoubleExpr*> solved;
    for (unsigned i = 0; i < NumSites; ++i) {
        copies.push_back(RefT<DoubleExpr>(body->newInstance(Expr::Map{})));
        solved.push_back(static_cast<DoubleExpr*>(copies.back().getClass()));
    }
    // The baseline's time property: a value and the set signal.
    Ko::Time time;
    Ko::SignalT<Ko::PropT<Ko::Time>::SigSetData> timeSet;
    std::vector<char> flags(NumSites, 0);
    std::vector<double> values(NumSites);
    for (unsigned i = 0; i < NumSites; ++i)
        timeSet.connect([&flags, i](const Ko::PropT<Ko::Time>::SigSetData&) { flags[i] = 1; });
    std::int32_t ns = 0;
    Expr::Context context{&m, Step(), Ko::Time()};
    koBench::ratio(
        state,
        [&] {
            ns = (ns + 1000) % 1000000000;
            m.tSim.set(Ko::Time(0, ns));
            for (DoubleExpr* copy : solved) benchmark::DoNotOptimize(copy->solve(context));
        },
        [&] {
            ns = (ns + 1000) % 1000000000;
            const Ko::Time old = time;
            time = Ko::Time(0, ns);
            timeSet.emit(Ko::PropT<Ko::Time>::SigSetData(old));
            for (unsigned i = 0; i < NumSites; ++i) {
                if (!flags[i]) continue;
                flags[i] = 0;
                const Ko::Time& t = time;
                values[i] = double(t.getNS()) * 1e-9 + double(t.getS());
            }
            benchmark::DoNotOptimize(values.data());
        });
}
BENCHMARK(BM_GetTimeCopies_vs_Slots)->Unit(benchmark::kMicrosecond);

} // namespace
