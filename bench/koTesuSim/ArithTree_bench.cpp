// The arithmetic operator nodes in a tree built by their builders beside
// plain C++. A balanced binary tree whose levels alternate newExprAdd and
// newExprMul, over leaves that alternate int32 and double near 1: each
// int32 leaf reaches its double addition through the castDouble node that
// the builder inserts, and the values stay finite. 32 768 leaves make about
// 82 000 nodes. The second tree has the same shape but makes every third
// level a comparison (newExprLT and newExprGT in turn) whose bool result
// returns to double through castDouble. The baselines are plain structs of
// the same shape, one per node, the casts included, computing the same
// formulas with plain functions. Each benchmark reports the counter "ratio"
// (our time / the baseline's) and the allocations of our side ("allocs",
// which must be 0):
// - one leaf changed and the root solved, beside a hand-written dirty-flag
//   tree (goal: within 4);
// - every leaf changed and the root solved, beside a plain recursive
//   evaluation (goal: within 6), also on a tree of 512 leaves (about 1 300
//   nodes) that stays in the caches.

#include "../Ratio.h"
#include "ExprTrees.h"

#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/operators/ExprAdd.h>
#include <koTesuSim/operators/ExprMul.h>
#include <koUtil/ErrorManager.h>

#include <koTest/Sink.h>

#include "internal/NewExprOperators.h"
#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using koBench::PlainNode;
using koBench::PlainValue;
using koBench::Ref;

Ko::ErrorManager& errors() {
    static KoTest::Sink sink;
    return sink.errors;
}

// The formulas of the baseline, as plain functions.
void int32ToDouble(PlainNode& n) { n.value.d = n.a->value.i32; }
void add(PlainNode& n) { n.value.d = n.a->value.d + n.b->value.d; }
void mul(PlainNode& n) { n.value.d = n.a->value.d * n.b->value.d; }

// The builders insert the casts themselves: nothing to make on our side.
Ref same(const Ref& e) { return e; }
Ref makeAdd(const Ref& a, const Ref& b) { return newExprAdd(SrcRef(), a, b, errors()); }
Ref makeMul(const Ref& a, const Ref& b) { return newExprMul(SrcRef(), a, b, errors()); }

// Even leaves are int32 of 0 to 2, odd ones doubles of 1 to 1.25; their
// values change with the round.
struct ArithTree {
    static constexpr const char* name = "ArithTree";

    static std::int32_t i32(unsigned i, std::uint64_t round) { return std::int32_t((i / 2 + round) % 3); }
    static double d(unsigned i, std::uint64_t round) { return 1.0 + double((i * 7 + round) % 17) / 64.0; }

    static Ref leaf(unsigned i) {
        if (i % 2 == 0) return Ref(new TestSupport::LeafT<TypeIdInt32>());
        return Ref(new TestSupport::LeafT<TypeIdDouble>());
    }
    static void setLeaf(Expr& leaf, unsigned i, std::uint64_t round) {
        if (i % 2 == 0)
            static_cast<TestSupport::LeafT<TypeIdInt32>&>(leaf).set(i32(i, round));
        else
            static_cast<TestSupport::LeafT<TypeIdDouble>&>(leaf).set(d(i, round));
    }
    static void setPlainLeaf(PlainValue& value, unsigned i, std::uint64_t round) {
        if (i % 2 == 0)
            value.i32 = i32(i, round);
        else
            value.d = d(i, round);
    }
    static std::vector<koBench::UnaryStep> overLeaf(unsigned i) {
        if (i % 2 == 0) return {{&same, &int32ToDouble}};
        return {};
    }
    static koBench::BinaryStep inner(unsigned level) {
        if (level % 2 == 1) return {&makeAdd, &add};
        return {&makeMul, &mul};
    }
    static std::vector<koBench::UnaryStep> overInner(unsigned) { return {}; }
    static double rootValue(Expr& root) { return static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(root).solve(Step()); }
    static double plainRootValue(const PlainValue& value) { return value.d; }
};

// The formulas of the comparisons.
void lessThan(PlainNode& n) { n.value.u8 = n.a->value.d < n.b->value.d; }
void greaterThan(PlainNode& n) { n.value.u8 = n.a->value.d > n.b->value.d; }
void boolToDouble(PlainNode& n) { n.value.d = n.a->value.u8; }

Ref makeLT(const Ref& a, const Ref& b) { return newExprLT(SrcRef(), a, b, errors()); }
Ref makeGT(const Ref& a, const Ref& b) { return newExprGT(SrcRef(), a, b, errors()); }
Ref toDouble(const Ref& e) { return Ref(castDouble(SrcRef(), e, errors())); }

// The arithmetic tree with every third level a comparison, "<" and ">" in
// turn, converted back to double.
struct CompareTree : ArithTree {
    static constexpr const char* name = "CompareTree";

    static koBench::BinaryStep inner(unsigned level) {
        if (level % 3 != 0) return ArithTree::inner(level);
        if (level % 2 == 1) return {&makeLT, &lessThan};
        return {&makeGT, &greaterThan};
    }
    static std::vector<koBench::UnaryStep> overInner(unsigned level) {
        if (level % 3 != 0) return {};
        return {{&toDouble, &boolToDouble}};
    }
};

template <class Recipe>
using Trees = koBench::ExprTrees<Recipe>;

// The trees of `numLeaves` leaves, with every leaf at its value of round 0
// and both roots solved and compared.
template <class Recipe>
Trees<Recipe>& trees(unsigned numLeaves) {
    static std::map<unsigned, std::unique_ptr<Trees<Recipe>>> made;
    std::unique_ptr<Trees<Recipe>>& t = made[numLeaves];
    if (t) return *t;
    t = std::make_unique<Trees<Recipe>>(numLeaves);
    for (unsigned i = 0; i < numLeaves; ++i) {
        t->setLeaf(i, 0);
        t->setPlainLeaf(i, 0);
    }
    const double ours = t->solve(), plain = t->solvePlain(), recursive = t->evalPlain();
    if (ours != plain || ours != recursive || !std::isfinite(ours)) {
        std::fprintf(stderr, "%s: roots differ: %.17g, %.17g, %.17g\n", Recipe::name, ours, plain, recursive);
        std::abort();
    }
    std::printf("%s: %zu nodes, %zu leaves, root %.17g\n", Recipe::name, t->numNodes(), t->numLeaves(), ours);
    return *t;
}

// Runs `work`, adding the allocations it made to `allocs`.
template <class Work>
void counted(std::uint64_t& allocs, Work&& work) {
    const std::uint64_t before = koBench::allocations();
    work();
    allocs += koBench::allocations() - before;
}

template <class Recipe>
void changeOneLeaf(benchmark::State& state) {
    const unsigned numLeaves = unsigned(state.range(0));
    Trees<Recipe>& t = trees<Recipe>(numLeaves);
    std::uint64_t allocs = 0;
    unsigned i = 0, j = 0;
    koBench::ratio(
        state,
        [&] {
            counted(allocs, [&] {
                t.setLeaf((i * 7919) % numLeaves, 1 + i);
                benchmark::DoNotOptimize(t.solve());
            });
            ++i;
        },
        [&] {
            t.setPlainLeaf((j * 7919) % numLeaves, 1 + j);
            benchmark::DoNotOptimize(t.solvePlain());
            ++j;
        });
    state.counters["allocs"] = double(allocs);
}

template <class Recipe>
void changeAllLeaves(benchmark::State& state) {
    const unsigned numLeaves = unsigned(state.range(0));
    Trees<Recipe>& t = trees<Recipe>(numLeaves);
    std::uint64_t round = 1, plainRound = 1, allocs = 0;
    koBench::ratio(
        state,
        [&] {
            counted(allocs, [&] {
                for (unsigned i = 0; i < numLeaves; ++i) t.setLeaf(i, round);
                benchmark::DoNotOptimize(t.solve());
            });
            ++round;
        },
        [&] {
            for (unsigned i = 0; i < numLeaves; ++i) t.setPlainValue(i, plainRound);
            benchmark::DoNotOptimize(t.evalPlain());
            ++plainRound;
        });
    state.counters["allocs"] = double(allocs);
}

void BM_ArithTreeChangeOneLeaf_vs_DirtyFlags(benchmark::State& state) { changeOneLeaf<ArithTree>(state); }
BENCHMARK(BM_ArithTreeChangeOneLeaf_vs_DirtyFlags)->Arg(32768)->Unit(benchmark::kMicrosecond);
void BM_ArithTreeChangeAllLeaves_vs_Recursive(benchmark::State& state) { changeAllLeaves<ArithTree>(state); }
BENCHMARK(BM_ArithTreeChangeAllLeaves_vs_Recursive)->Arg(32768)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_CompareTreeChangeOneLeaf_vs_DirtyFlags(benchmark::State& state) { changeOneLeaf<CompareTree>(state); }
BENCHMARK(BM_CompareTreeChangeOneLeaf_vs_DirtyFlags)->Arg(32768)->Unit(benchmark::kMicrosecond);
void BM_CompareTreeChangeAllLeaves_vs_Recursive(benchmark::State& state) { changeAllLeaves<CompareTree>(state); }
BENCHMARK(BM_CompareTreeChangeAllLeaves_vs_Recursive)->Arg(32768)->Arg(512)->Unit(benchmark::kMicrosecond);

} // namespace
