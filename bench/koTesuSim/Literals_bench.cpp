// Copies of function bodies and states made by the state factory beside
// plain C++; each benchmark runs ours and the baseline alternately and
// reports the counter "ratio" (our time / the baseline's):
// - a function body of 1 000 logic nodes (or, and, not over parameters and
//   constants) copied with every parameter mapped, beside a
//   recursive copy of a tree of the same shape of plain structs with
//   std::unique_ptr children (goal: within 5); only the copies are timed,
//   not dropping them. Each copy takes the lock of its operand's copy to
//   move the reference into place (Ref::moveOwned) and its own to register
//   as that copy's reader (Ptr::set), besides its heap block: in perf,
//   moveOwned 12 %, Class::lock 9 %, malloc and free 18 % of the samples
//   (the untimed drops included). Later (perf, the drops included):
//   Class::lock 30 %, the counting operator new 8 % (an atomic add per
//   block, on both sides), _int_malloc 5 %, Ptr::set 5 %, moveOwned 4 %;
//   nearly all of the lock's samples stand on its compare-exchange. In
//   callgrind a copied node took 554 instructions against the tree copy's
//   125 and three locked operations: the reference that newInstance returns
//   (Ref::set), its move into the reader (moveOwned) and the reader's entry
//   in each operand's list. A node of one operand now takes 120 bytes, so
//   that its block comes from the heap's quick bins, and a node's first
//   entry in an operand's list links while nothing else points at the node,
//   without its lock (661 of the 1 000 nodes' entries): 511 instructions a
//   node. What stays is the counted, thread-safe reference per operand and
//   the weak entry per reader that the marking walks;
// - 10 000 double states made by newState with a double constant as the
//   initial value, beside constructing the states with the value directly
//   (goal: within 1.5). Both sides make a node, fill it and drop it.

#include "../Ratio.h"
#include "NumberedName.h"

#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprLogic.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using B = RefT<ExprT<TypePrimT<TypeIdBool>>>;

constexpr unsigned NumBodyNodes = 1000;
constexpr unsigned NumParams = 8;
constexpr unsigned NumStates = 10000;

// The shape of a body: a node of `n` nodes. Leaves alternate between the
// parameters and one of two constants; inner nodes cycle through or, and and
// not.
enum class Kind { Param, Const, Or, And, Not };

struct Plain {
    Kind kind;
    unsigned index = 0; //!< parameter or constant number
    std::unique_ptr<Plain> a, b;
};

std::unique_ptr<Plain> plainTree(unsigned n, unsigned& counter) {
    auto node = std::make_unique<Plain>();
    const unsigned k = counter++;
    if (n == 1) {
        node->kind = k % 3 == 0 ? Kind::Const : Kind::Param;
        node->index = k % (node->kind == Kind::Const ? 2 : NumParams);
    } else if (k % 3 == 2 || n == 2) {
        node->kind = Kind::Not;
        node->a = plainTree(n - 1, counter);
    } else {
        node->kind = k % 3 == 0 ? Kind::Or : Kind::And;
        const unsigned left = (n - 1) / 2;
        node->a = plainTree(left, counter);
        node->b = plainTree(n - 1 - left, counter);
    }
    return node;
}

std::unique_ptr<Plain> copy(const Plain& p) {
    auto node = std::make_unique<Plain>();
    node->kind = p.kind;
    node->index = p.index;
    if (p.a) node->a = copy(*p.a);
    if (p.b) node->b = copy(*p.b);
    return node;
}

unsigned count(const Plain& p) { return 1 + (p.a ? count(*p.a) : 0) + (p.b ? count(*p.b) : 0); }

struct Body {
    std::vector<RefT<Expr>> params;
    RefT<Expr> consts[2];

    RefT<Expr> build(const Plain& p) {
        switch (p.kind) {
            case Kind::Param: return params[p.index];
            case Kind::Const: return consts[p.index];
            case Kind::Not: return RefT<Expr>(new ExprNot(SrcRef(), B(build(*p.a))));
            case Kind::Or: return RefT<Expr>(new ExprOr(SrcRef(), B(build(*p.a)), B(build(*p.b))));
            case Kind::And: return RefT<Expr>(new ExprAnd(SrcRef(), B(build(*p.a)), B(build(*p.b))));
        }
        return RefT<Expr>();
    }
};

void BM_BodyNewInstance_vs_UniquePtrTree(benchmark::State& state) {
    unsigned counter = 0;
    std::unique_ptr<Plain> plain = plainTree(NumBodyNodes, counter);
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Body body;
    Expr::Map map;
    std::vector<RefT<ExprVarT<TypePrimT<TypeIdBool>>>> args;
    for (unsigned i = 0; i < NumParams; ++i) {
        body.params.push_back(newExprParam(SrcRef(), RefT<Type>(TypePrimT<TypeIdBool>::get()), errors));
        args.emplace_back(new ExprVarT<TypePrimT<TypeIdBool>>(SrcRef()));
        map[body.params.back()] = RefT<Expr>(args.back());
    }
    body.consts[0] = RefT<Expr>(new ExprConstT<TypePrimT<TypeIdBool>>(SrcRef(), false));
    body.consts[1] = RefT<Expr>(new ExprConstT<TypePrimT<TypeIdBool>>(SrcRef(), true));
    RefT<Expr> root = body.build(*plain);
    if (count(*plain) != NumBodyNodes) state.SkipWithError("wrong body size");
    // Only the copies are timed; dropping them is not.
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, baselineTime{};
    bool oursFirst = true;
    for (auto _ : state) {
        RefT<Expr> ours;
        std::unique_ptr<Plain> theirs;
        auto runOurs = [&] { ours = root->newInstance(map); };
        auto runTheirs = [&] { theirs = copy(*plain); };
        const auto t0 = Clock::now();
        oursFirst ? runOurs() : runTheirs();
        const auto t1 = Clock::now();
        oursFirst ? runTheirs() : runOurs();
        const auto t2 = Clock::now();
        (oursFirst ? oursTime : baselineTime) += t1 - t0;
        (oursFirst ? baselineTime : oursTime) += t2 - t1;
        oursFirst = !oursFirst;
        benchmark::DoNotOptimize(ours.getClass());
        benchmark::DoNotOptimize(theirs.get());
        state.PauseTiming();
        ours.reset();
        theirs.reset();
        // Marking drops the dependents that died with the copy.
        for (const auto& arg : args) {
            arg->write(false);
            arg->announce();
            arg->solve(Step());
        }
        state.ResumeTiming();
    }
    if (baselineTime.count() > 0)
        state.counters["ratio"] = static_cast<double>(oursTime.count()) / static_cast<double>(baselineTime.count());
}
BENCHMARK(BM_BodyNewInstance_vs_UniquePtrTree)->Unit(benchmark::kMicrosecond);

void BM_NewStateDouble_vs_Constructor(benchmark::State& state) {
    Manager manager(2);
    Ko::Log log;
    Ko::ErrorManager errors(log);
    std::vector<std::string> names;
    for (unsigned i = 0; i < NumStates; ++i) names.push_back(koBench::numberedName("s", i));
    RefT<Expr> value(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 2.5));
    koBench::ratio(
        state,
        [&] {
            RefT<Node> node = TestSupport::makeNode<Node>(manager.getProject());
            for (const std::string& name : names)
                newState(SrcRef(), *node, name.c_str(), false, TypeIdDouble, value, errors);
            benchmark::DoNotOptimize(node.getClass());
        },
        [&] {
            RefT<Node> node = TestSupport::makeNode<Node>(manager.getProject());
            for (const std::string& name : names) new StateT<TypePrimT<TypeIdDouble>>(*node, name.c_str(), false, 2.5);
            benchmark::DoNotOptimize(node.getClass());
        });
    if (errors.getNum() != 0) state.SkipWithError("states not made");
}
BENCHMARK(BM_NewStateDouble_vs_Constructor)->Unit(benchmark::kMillisecond);

} // namespace
