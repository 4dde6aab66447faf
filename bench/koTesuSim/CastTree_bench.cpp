// The cast nodes in a tree of additions beside plain C++. A balanced tree of
// double additions (the test nodes AddT<10>) over 32 768 leaves of int8,
// uint64 and float in turn, each converted by castDouble, and every fourth
// level of additions taken through castInt64 and back through castDouble:
// about 100 000 nodes. The baselines are plain structs of the same shape,
// one per node, computing the same conversions with plain functions. Each
// benchmark reports the counter "ratio" (our time / the baseline's) and the
// allocations of our side ("allocs", which must be 0):
// - one leaf changed and the root solved, beside a hand-written dirty-flag
//   tree (goal: within 4);
// - every leaf changed and the root solved, beside a plain recursive
//   evaluation (goal: within 6).

#include "../Ratio.h"
#include "ExprTrees.h"

#include <koTesuSim/cast/Cast.h>
#include <koUtil/ErrorManager.h>

#include <koTest/Sink.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using koBench::PlainNode;
using koBench::PlainValue;
using koBench::Ref;

constexpr unsigned NumLeaves = 32768;

Ko::ErrorManager& errors() {
    static KoTest::Sink sink;
    return sink.errors;
}

// The conversions of the baseline, as plain functions.
void int8ToDouble(PlainNode& n) { n.value.d = n.a->value.i8; }
void floatToDouble(PlainNode& n) { n.value.d = n.a->value.f; }
void int64ToDouble(PlainNode& n) { n.value.d = double(n.a->value.i64); }
void uint64ToDouble(PlainNode& n) {
    // Through the signed value, plus 2^64 from 2^63 up.
    const std::uint64_t v = n.a->value.u64;
    const double d = double(std::int64_t(v));
    n.value.d = v >> 63 ? d + 18446744073709551616.0 : d;
}
void doubleToInt64(PlainNode& n) {
    const double d = n.a->value.d;
    n.value.i64 = d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? std::int64_t(d)
                                                                           : std::numeric_limits<std::int64_t>::min();
}
void add(PlainNode& n) { n.value.d = n.a->value.d + n.b->value.d; }

Ref toDouble(const Ref& e) { return Ref(castDouble(SrcRef(), e, errors())); }
Ref toInt64(const Ref& e) { return Ref(castInt64(SrcRef(), e, errors())); }
Ref makeAdd(const Ref& a, const Ref& b) {
    using Dbl = Ko::RefT<ExprT<TypePrimT<TypeIdDouble>>>;
    return Ref(new TestSupport::AddT<TypeIdDouble>(Dbl(a), Dbl(b)));
}

// Leaf i is an int8, a uint64 or a float, by i % 3; its value changes with
// the round and stays small, so that the sums are exact.
struct CastTree {
    static std::int8_t i8(unsigned i, std::uint64_t round) { return std::int8_t((i + round) % 101) - 50; }
    static std::uint64_t u64(unsigned i, std::uint64_t round) { return (i * 7 + round) % 1000; }
    static float f(unsigned i, std::uint64_t round) { return float((i + round * 3) % 17) * 0.25f; }

    static Ref leaf(unsigned i) {
        switch (i % 3) {
            case 0: return Ref(new TestSupport::LeafT<TypeIdInt8>());
            case 1: return Ref(new TestSupport::LeafT<TypeIdUInt64>());
            default: return Ref(new TestSupport::LeafT<TypeIdFloat>());
        }
    }
    static void setLeaf(Expr& leaf, unsigned i, std::uint64_t round) {
        switch (i % 3) {
            case 0: static_cast<TestSupport::LeafT<TypeIdInt8>&>(leaf).set(i8(i, round)); break;
            case 1: static_cast<TestSupport::LeafT<TypeIdUInt64>&>(leaf).set(u64(i, round)); break;
            default: static_cast<TestSupport::LeafT<TypeIdFloat>&>(leaf).set(f(i, round)); break;
        }
    }
    static void setPlainLeaf(PlainValue& value, unsigned i, std::uint64_t round) {
        switch (i % 3) {
            case 0: value.i8 = i8(i, round); break;
            case 1: value.u64 = u64(i, round); break;
            default: value.f = f(i, round); break;
        }
    }
    static std::vector<koBench::UnaryStep> overLeaf(unsigned i) {
        static constexpr void (*plain[3])(PlainNode&) = {&int8ToDouble, &uint64ToDouble, &floatToDouble};
        return {{&toDouble, plain[i % 3]}};
    }
    static koBench::BinaryStep inner(unsigned) { return {&makeAdd, &add}; }
    static std::vector<koBench::UnaryStep> overInner(unsigned level) {
        if (level % 4 != 0) return {};
        return {{&toInt64, &doubleToInt64}, {&toDouble, &int64ToDouble}};
    }
    static double rootValue(Expr& root) { return static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(root).solve(Step()); }
    static double plainRootValue(const PlainValue& value) { return value.d; }
};

using Trees = koBench::ExprTrees<CastTree>;

// The trees, with every leaf at its value of round 0 and both roots solved
// and compared.
Trees& trees() {
    static std::unique_ptr<Trees> t = [] {
        auto made = std::make_unique<Trees>(NumLeaves);
        for (unsigned i = 0; i < NumLeaves; ++i) {
            made->setLeaf(i, 0);
            made->setPlainLeaf(i, 0);
        }
        const double ours = made->solve(), plain = made->solvePlain(), recursive = made->evalPlain();
        if (ours != plain || ours != recursive) {
            std::fprintf(stderr, "CastTree: roots differ: %.17g, %.17g, %.17g\n", ours, plain, recursive);
            std::abort();
        }
        std::printf("CastTree: %zu nodes, %zu leaves\n", made->numNodes(), made->numLeaves());
        return made;
    }();
    return *t;
}

// Runs `work`, adding the allocations it made to `allocs`.
template <class Work>
void counted(std::uint64_t& allocs, Work&& work) {
    const std::uint64_t before = koBench::allocations();
    work();
    allocs += koBench::allocations() - before;
}

void BM_CastTreeChangeOneLeaf_vs_DirtyFlags(benchmark::State& state) {
    Trees& t = trees();
    std::uint64_t round = 1, allocs = 0;
    unsigned i = 0, j = 0;
    koBench::ratio(
        state,
        [&] {
            counted(allocs, [&] {
                t.setLeaf((i * 7919) % NumLeaves, round + i);
                benchmark::DoNotOptimize(t.solve());
            });
            ++i;
        },
        [&] {
            t.setPlainLeaf((j * 7919) % NumLeaves, round + j);
            benchmark::DoNotOptimize(t.solvePlain());
            ++j;
        });
    state.counters["allocs"] = double(allocs);
}
BENCHMARK(BM_CastTreeChangeOneLeaf_vs_DirtyFlags)->Unit(benchmark::kMicrosecond);

void BM_CastTreeChangeAllLeaves_vs_Recursive(benchmark::State& state) {
    Trees& t = trees();
    std::uint64_t round = 1, plainRound = 1, allocs = 0;
    koBench::ratio(
        state,
        [&] {
            counted(allocs, [&] {
                for (unsigned i = 0; i < NumLeaves; ++i) t.setLeaf(i, round);
                benchmark::DoNotOptimize(t.solve());
            });
            ++round;
        },
        [&] {
            for (unsigned i = 0; i < NumLeaves; ++i) t.setPlainValue(i, plainRound);
            benchmark::DoNotOptimize(t.evalPlain());
            ++plainRound;
        });
    state.counters["allocs"] = double(allocs);
}
BENCHMARK(BM_CastTreeChangeAllLeaves_vs_Recursive)->Unit(benchmark::kMicrosecond);

} // namespace
