// The built-in library against built-ins made directly. Each benchmark
// reports the counter "ratio" (our time / the baseline's):
// - a call site made by name: the name found, the function as a constant,
//   the call over two constants and its first solve (which copies the
//   body), beside the same body class made over the two constants and
//   solved (goal: within 5);
// - a step: 1000 call sites of "atan2" over one changed leaf solved again,
//   beside 1000 bodies made directly over another leaf (goal: within 1.5),
//   and beside std::atan2 in a plain loop (no goal);
// - the registration of the whole library on a fresh manager, printed per
//   registration (goal: the library below 1 ms).

#include "../Ratio.h"

#include <koTesuKest/model/Project.h>
#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/calls/ExprFuncMath.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Progress.h>

#include <koTest/Sink.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using DoubleExpr = ExprT<TypePrimT<TypeIdDouble>>;
using Leaf = TestSupport::LeafT<TypeIdDouble>;

constexpr unsigned NumSites = 1000;
constexpr unsigned NumMade = 100;

Ko::ErrorManager& errors() {
    static KoTest::Sink sink;
    return sink.errors;
}

void compile(Manager& m) {
    RefT<Ko::Tesu::Kest::Project> project(new Ko::Tesu::Kest::Project());
    RefT<Ko::Progress> progress(new Ko::Progress());
    m.compile(*project, errors(), *progress);
}

/// A manager whose library is registered.
Manager& manager() {
    static Manager m(2);
    static const bool compiled = (compile(m), true);
    (void)compiled;
    return m;
}

RefT<Expr> num(double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), v)); }

RefT<Expr> byName(const RefT<Expr>& a, const RefT<Expr>& b) {
    const RefT<ExprT<TypeFunc>> callee(new ExprConstFunc(SrcRef(), Ko::PtrT<Func>(manager().findFunc("atan2"))));
    return newExprFuncCall(SrcRef(), callee, {a, b}, errors());
}

RefT<Expr> direct(const RefT<Expr>& a, const RefT<Expr>& b) {
    return RefT<Expr>(new ExprFuncATan2(manager(), SrcRef(), {a, b}, errors()));
}

void BM_CallSiteByName_vs_Direct(benchmark::State& state) {
    const RefT<Expr> a = num(0.25), b = num(-0.5);
    std::vector<RefT<Expr>> ours, base;
    ours.reserve(NumMade);
    base.reserve(NumMade);
    koBench::ratioPrepared(
        state, [&] { ours.clear(); },
        [&] {
            for (unsigned i = 0; i < NumMade; ++i) {
                ours.push_back(byName(a, b));
                benchmark::DoNotOptimize(static_cast<DoubleExpr&>(*ours.back()).solve(Step()));
            }
        },
        [&] { base.clear(); },
        [&] {
            for (unsigned i = 0; i < NumMade; ++i) {
                base.push_back(direct(a, b));
                benchmark::DoNotOptimize(static_cast<DoubleExpr&>(*base.back()).solve(Step()));
            }
        });
    if (errors().getNum() != 0) state.SkipWithError("calls not built");
}
BENCHMARK(BM_CallSiteByName_vs_Direct)->Unit(benchmark::kMicrosecond);

/// NumSites nodes made by `make` over one leaf and a constant each, solved
/// once.
struct Sites {
    RefT<Leaf> x{new Leaf(0.5)};
    std::vector<double> c;
    std::vector<RefT<Expr>> nodes;
    std::vector<DoubleExpr*> solved; // the nodes themselves, without a typed reference's cast

    template <class Make>
    explicit Sites(Make&& make) {
        for (unsigned i = 0; i < NumSites; ++i) {
            c.push_back(0.001 * i - 0.3);
            nodes.push_back(make(RefT<Expr>(x), num(c.back())));
            solved.push_back(static_cast<DoubleExpr*>(nodes.back().getClass()));
        }
        solve();
    }
    void solve() {
        for (DoubleExpr* site : solved) benchmark::DoNotOptimize(site->solve(Step()));
    }
};

void BM_CallStep_vs_Direct(benchmark::State& state) {
    Sites ours(byName), base(direct);
    double v = 0.5;
    koBench::ratioPrepared(
        state, [&] { ours.x->set(v += 1e-3); }, [&] { ours.solve(); }, [&] { base.x->set(v); }, [&] { base.solve(); });
    if (errors().getNum() != 0) state.SkipWithError("calls not built");
}
BENCHMARK(BM_CallStep_vs_Direct)->Unit(benchmark::kMicrosecond);

void BM_CallStep_vs_Atan2(benchmark::State& state) {
    Sites ours(byName);
    std::vector<double> plain(NumSites);
    double v = 0.5, w = 0.5;
    koBench::ratioPrepared(
        state, [&] { ours.x->set(v += 1e-3); }, [&] { ours.solve(); }, [&] { w += 1e-3; },
        [&] {
            for (unsigned i = 0; i < NumSites; ++i) plain[i] = std::atan2(w, ours.c[i]);
            benchmark::DoNotOptimize(plain.data());
        });
    if (errors().getNum() != 0) state.SkipWithError("calls not built");
}
BENCHMARK(BM_CallStep_vs_Atan2)->Unit(benchmark::kMicrosecond);

void BM_Registration(benchmark::State& state) {
    std::chrono::steady_clock::duration total{};
    std::size_t numFuncs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<Manager>(2);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        compile(*m);
        total += std::chrono::steady_clock::now() - t0;
        state.PauseTiming();
        numFuncs = m->getFuncs().size();
        m.reset();
        state.ResumeTiming();
    }
    const double us = std::chrono::duration<double, std::micro>(total).count() / double(state.iterations());
    state.counters["libraryUs"] = us;
    state.counters["usPerRegistration"] = numFuncs ? us / double(numFuncs) : 0;
    if (numFuncs != 211) state.SkipWithError("not 211 functions");
}
BENCHMARK(BM_Registration)->Unit(benchmark::kMicrosecond);

} // namespace
