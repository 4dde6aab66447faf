// Costs of the simulation's values and expressions against plain C++:
// - an array of 1 000 000 doubles created and appended beside a reserved
//   std::vector (goal: within 1.5x), and two equal arrays compared beside an
//   element-wise loop (goal: within 2x);
// - a balanced tree of 65 535 additions over 65 536 leaves: one changed leaf
//   marked and the root solved beside solving the whole marked tree (goal: at
//   most 1%), and the whole tree solved beside a plain recursive evaluation
//   of the same formulas over plain structs (goal: within 5x). The last pair
//   also runs over 1 024 leaves, a tree that stays in the caches: the large
//   tree measures memory traffic (a node is some 300 bytes, a plain struct
//   24), the small one the evaluation itself.

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/TypeArray.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Leaf = TestSupport::LeafT<10>;
using Add = TestSupport::AddT<10>;
using Dbl = Ko::RefT<ExprT<TypePrimT<10>>>;

constexpr std::uint32_t NumElems = 1000000;
constexpr unsigned NumLeaves = 65536;
constexpr unsigned NumSmallLeaves = 1024;

Ko::RefT<TypeArray> doubles() { return Ko::RefT<TypeArray>(TypeArrayT<TypePrimT<10>>::get()); }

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

void BM_Array_CreateAppend(benchmark::State& state) {
    for (auto _ : state) {
        Array a = makeArray();
        benchmark::DoNotOptimize(a.getData());
    }
}
BENCHMARK(BM_Array_CreateAppend)->Unit(benchmark::kMicrosecond);

void BM_Vector_CreateAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> v = makeVector();
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_Vector_CreateAppend)->Unit(benchmark::kMicrosecond);

void BM_Array_Compare(benchmark::State& state) {
    Array a = makeArray(), b = makeArray();
    for (auto _ : state) {
        bool equal = a == b;
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_Array_Compare)->Unit(benchmark::kMicrosecond);

void BM_Vector_Compare(benchmark::State& state) {
    std::vector<double> a = makeVector(), b = makeVector();
    for (auto _ : state) {
        bool equal = a.size() == b.size();
        for (std::size_t i = 0; equal && i < a.size(); ++i) equal = a[i] == b[i];
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_Vector_Compare)->Unit(benchmark::kMicrosecond);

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
};

Tree& tree(unsigned numLeaves) {
    static std::map<unsigned, std::unique_ptr<Tree>> trees;
    std::unique_ptr<Tree>& t = trees[numLeaves];
    if (!t) t = std::make_unique<Tree>(numLeaves);
    return *t;
}

void BM_Expr_ChangeOneLeaf(benchmark::State& state) {
    Tree& t = tree(NumLeaves);
    unsigned i = 0;
    for (auto _ : state) {
        t.leaves[(i * 7919) % NumLeaves]->set(double(i));
        ++i;
        benchmark::DoNotOptimize(t.root->solve(Step()));
    }
}
BENCHMARK(BM_Expr_ChangeOneLeaf)->Unit(benchmark::kMicrosecond);

void BM_Expr_SolveMarkedTree(benchmark::State& state) {
    Tree& t = tree(unsigned(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& leaf : t.leaves) leaf->mark();
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.root->solve(Step()));
    }
}
BENCHMARK(BM_Expr_SolveMarkedTree)->Arg(NumLeaves)->Arg(NumSmallLeaves)->Unit(benchmark::kMicrosecond);

// The same formulas over plain structs, evaluated recursively.
struct PlainNode {
    double value = 0;
    std::unique_ptr<PlainNode> a, b;
};

double eval(const PlainNode& n) { return n.a ? eval(*n.a) + eval(*n.b) : n.value; }

void BM_Plain_SolveTree(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainNode>> level;
    for (unsigned i = 0; i < unsigned(state.range(0)); ++i) {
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
    for (auto _ : state) benchmark::DoNotOptimize(eval(*level[0]));
}
BENCHMARK(BM_Plain_SolveTree)->Arg(NumLeaves)->Arg(NumSmallLeaves)->Unit(benchmark::kMicrosecond);

// Collects the mean real time of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void printRatio(const RatioReporter& r, const char* what, const char* num, const char* den, double goal) {
    auto a = r.times.find(num), b = r.times.find(den);
    if (a == r.times.end() || b == r.times.end() || b->second <= 0) return;
    const double ratio = a->second / b->second;
    std::printf("ratio %-40s %8.4f  (goal <= %g: %s)\n", what, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printRatio(reporter, "array create+append / vector", "BM_Array_CreateAppend", "BM_Vector_CreateAppend", 1.5);
    printRatio(reporter, "array compare / vector loop", "BM_Array_Compare", "BM_Vector_Compare", 2.0);
    printRatio(reporter, "one changed leaf / whole marked tree", "BM_Expr_ChangeOneLeaf",
               "BM_Expr_SolveMarkedTree/65536", 0.01);
    printRatio(reporter, "whole marked tree / plain structs", "BM_Expr_SolveMarkedTree/65536",
               "BM_Plain_SolveTree/65536", 5.0);
    printRatio(reporter, "same, 1 024 leaves (in cache)", "BM_Expr_SolveMarkedTree/1024", "BM_Plain_SolveTree/1024",
               5.0);
    benchmark::Shutdown();
    return 0;
}
