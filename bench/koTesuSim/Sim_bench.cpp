// Costs of the simulation's values and expressions against plain C++; each
// benchmark runs ours and the baseline alternately and reports the counter
// "ratio" (our time / the baseline's):
// - an array of 1 000 000 doubles created and appended beside a reserved
//   std::vector (goal: within 1.5), and two equal arrays compared beside an
//   element-wise loop (goal: within 2);
// - a balanced tree of 65 535 additions over 65 536 leaves: one changed leaf
//   marked and the root solved beside solving the whole marked tree (goal: at
//   most 0.01), and the whole marked tree solved beside a plain recursive
//   evaluation of the same formulas over plain structs (goal: within 5). The
//   last pair also runs over 1 024 leaves, a tree that stays in the caches:
//   the large tree measures memory traffic (a node is some 300 bytes, a plain
//   struct 24), the small one the evaluation itself.

#include "../Ratio.h"

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/TypeArray.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Leaf = TestSupport::LeafT<TypeIdDouble>;
using Add = TestSupport::AddT<TypeIdDouble>;
using Dbl = Ko::RefT<ExprT<TypePrimT<TypeIdDouble>>>;

constexpr std::uint32_t NumElems = 1000000;
constexpr unsigned NumLeaves = 65536;
constexpr unsigned NumSmallLeaves = 1024;

Ko::RefT<TypeArray> doubles() { return Ko::RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()); }

Array makeArray() {
    Array a(doubles(), NumElems);
    for (std::uint32_t i = 0; i < NumElems; ++i) a.append(double(i) * 0.5);
    return a;
}

std::vector<double> makeVector() {
    std::vector<double> v;
    v.reserve(NumElems);
    for (std::uint32_t i = 0; i < NumElems; ++i) v.push_back(double(i) * 0.5);
    return v;
}

void BM_ArrayCreateAppend_vs_Vector(benchmark::State& state) {
    koBench::ratio(
        state,
        [] {
            Array a = makeArray();
            benchmark::DoNotOptimize(a.getData());
        },
        [] {
            std::vector<double> v = makeVector();
            benchmark::DoNotOptimize(v.data());
        });
}
BENCHMARK(BM_ArrayCreateAppend_vs_Vector)->Unit(benchmark::kMicrosecond);

void BM_ArrayCompare_vs_Loop(benchmark::State& state) {
    const Array a = makeArray(), b = makeArray();
    const std::vector<double> va = makeVector(), vb = makeVector();
    koBench::ratio(
        state,
        [&] {
            bool equal = a == b;
            benchmark::DoNotOptimize(equal);
        },
        [&] {
            bool equal = va.size() == vb.size();
            for (std::size_t i = 0; equal && i < va.size(); ++i) equal = va[i] == vb[i];
            benchmark::DoNotOptimize(equal);
        });
}
BENCHMARK(BM_ArrayCompare_vs_Loop)->Unit(benchmark::kMicrosecond);

// The balanced addition tree over its leaves.
struct Tree {
    std::vector<Ko::RefT<Leaf>> leaves;
    Dbl root;

    explicit Tree(unsigned numLeaves) {
        std::vector<Dbl> level;
        for (unsigned i = 0; i < numLeaves; ++i) {
            leaves.emplace_back(new Leaf(double(i % 7)));
            level.emplace_back(leaves.back());
        }
        while (level.size() > 1) {
            std::vector<Dbl> up;
            for (std::size_t i = 0; i < level.size(); i += 2) up.emplace_back(new Add(level[i], level[i + 1]));
            level.swap(up);
        }
        root = level[0];
        root->solve(Step());
    }

    void markAll() {
        for (auto& leaf : leaves) leaf->mark();
    }
};

Tree& tree(unsigned numLeaves) {
    static std::map<unsigned, std::unique_ptr<Tree>> trees;
    std::unique_ptr<Tree>& t = trees[numLeaves];
    if (!t) t = std::make_unique<Tree>(numLeaves);
    return *t;
}

// The same formulas over plain structs, evaluated recursively.
struct PlainNode {
    double value = 0;
    std::unique_ptr<PlainNode> a, b;
};

double eval(const PlainNode& n) { return n.a ? eval(*n.a) + eval(*n.b) : n.value; }

std::unique_ptr<PlainNode> plainTree(unsigned numLeaves) {
    std::vector<std::unique_ptr<PlainNode>> level;
    for (unsigned i = 0; i < numLeaves; ++i) {
        level.push_back(std::make_unique<PlainNode>());
        level.back()->value = double(i % 7);
    }
    while (level.size() > 1) {
        std::vector<std::unique_ptr<PlainNode>> up;
        for (std::size_t i = 0; i < level.size(); i += 2) {
            up.push_back(std::make_unique<PlainNode>());
            up.back()->a = std::move(level[i]);
            up.back()->b = std::move(level[i + 1]);
        }
        level.swap(up);
    }
    return std::move(level[0]);
}

// As koBench::ratio, with an untimed preparation before each side: marking
// the whole tree is not part of solving it.
template <class OursPrep, class Ours, class BasePrep, class Base>
void preparedRatio(benchmark::State& state, OursPrep oursPrep, Ours ours, BasePrep basePrep, Base base) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, baseTime{};
    bool oursFirst = true;
    auto timed = [](auto& prep, auto& work) {
        prep();
        const auto t0 = Clock::now();
        work();
        return Clock::now() - t0;
    };
    for (auto _ : state) {
        if (oursFirst) {
            oursTime += timed(oursPrep, ours);
            baseTime += timed(basePrep, base);
        } else {
            baseTime += timed(basePrep, base);
            oursTime += timed(oursPrep, ours);
        }
        oursFirst = !oursFirst;
    }
    if (baseTime.count() > 0) state.counters["ratio"] = double(oursTime.count()) / double(baseTime.count());
}

void BM_ExprChangeOneLeaf_vs_WholeTree(benchmark::State& state) {
    Tree& t = tree(NumLeaves);
    unsigned i = 0;
    preparedRatio(
        state, [] {},
        [&] {
            t.leaves[(i * 7919) % NumLeaves]->set(double(i));
            ++i;
            benchmark::DoNotOptimize(t.root->solve(Step()));
        },
        [&] { t.markAll(); }, [&] { benchmark::DoNotOptimize(t.root->solve(Step())); });
}
BENCHMARK(BM_ExprChangeOneLeaf_vs_WholeTree)->Unit(benchmark::kMicrosecond);

void BM_ExprWholeTree_vs_Plain(benchmark::State& state) {
    const unsigned numLeaves = unsigned(state.range(0));
    Tree& t = tree(numLeaves);
    std::unique_ptr<PlainNode> plain = plainTree(numLeaves);
    preparedRatio(
        state, [&] { t.markAll(); }, [&] { benchmark::DoNotOptimize(t.root->solve(Step())); }, [] {},
        [&] { benchmark::DoNotOptimize(eval(*plain)); });
}
BENCHMARK(BM_ExprWholeTree_vs_Plain)->Arg(NumLeaves)->Arg(NumSmallLeaves)->Unit(benchmark::kMicrosecond);

} // namespace
