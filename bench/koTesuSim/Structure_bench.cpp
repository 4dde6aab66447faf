// The structure and sequence nodes beside plain C++, each benchmark running
// ours and the baseline alternately and reporting the counter "ratio" (our
// time / the baseline's):
// - concatenation of two arrays of 100 000 doubles, solved after one operand
//   changed, beside a std::vector<double> filled by reserve and two inserts
//   (goal: within 1.5); the same for 10 000 short texts beside a
//   std::vector<std::string> (no goal: each text element is a heap object
//   of its own, where std::string keeps short texts inline);
// - the leading and trailing elements, the first and the last element,
//   solved after their array operand changed, over 1 000 000 doubles beside
//   the same over 1 000 (goal: within 1.2, as no element is copied).

#include "../Ratio.h"
#include "NumberedName.h"

#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/structure/ExprCat.h>
#include <koTesuSim/structure/ExprEnds.h>
#include <koTesuSim/structure/ExprHeadTail.h>
#include <koUtil/ErrorManager.h>

#include <koTest/Sink.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using ArrayVar = RefT<ExprVarT<TypeArray>>;

Ko::ErrorManager& errors() {
    static KoTest::Sink sink;
    return sink.errors;
}

template <unsigned N>
RefT<TypeArray> arrayType() {
    return RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get());
}

template <unsigned N>
ArrayVar arrayVar(const std::vector<typename TypePrimTrait<N>::Value>& values) {
    ArrayVar var(new ExprVarT<TypeArray>(SrcRef(), arrayType<N>()));
    var->write(TestSupport::makeArray<N>(values));
    return var;
}

// Concatenation of a and b beside the vector of both, solved each time after
// a changed.
template <unsigned N>
void catVsVector(benchmark::State& state, const std::vector<typename TypePrimTrait<N>::Value>& values) {
    using V = typename TypePrimTrait<N>::Value;
    const ArrayVar a = arrayVar<N>(values), b = arrayVar<N>(values);
    const RefT<ExprT<TypeArray>> cat(newExprCat(SrcRef(), a, b, errors()));
    std::vector<V> cached;
    std::uint64_t check = 0;
    koBench::ratio(
        state,
        [&] {
            a->announce();
            check += cat->solve(Step()).getNum();
        },
        [&] {
            std::vector<V> joined;
            joined.reserve(values.size() * 2);
            joined.insert(joined.end(), values.begin(), values.end());
            joined.insert(joined.end(), values.begin(), values.end());
            cached = std::move(joined);
            check += cached.size();
        });
    benchmark::DoNotOptimize(check);
    if (cat->solve(Step()).get<V>(values.size()) != values.front()) state.SkipWithError("wrong result");
}

void BM_CatDouble_vs_Vector(benchmark::State& state) {
    std::vector<double> values(100000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = double(i) * 0.5;
    catVsVector<TypeIdDouble>(state, values);
}
BENCHMARK(BM_CatDouble_vs_Vector)->Unit(benchmark::kMicrosecond);

void BM_CatString_vs_Vector(benchmark::State& state) {
    std::vector<std::string> values(10000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = koBench::numberedName("s", static_cast<unsigned>(i));
    catVsVector<TypeIdString>(state, values);
}
BENCHMARK(BM_CatString_vs_Vector)->Unit(benchmark::kMicrosecond);

// A view node over a large array beside the same node over a small one, each
// solved in batches after its operand changed.
template <class Solve>
void viewLargeVsSmall(benchmark::State& state, const RefT<Expr>& count, Solve solve,
                      RefT<Expr> (*make)(const RefT<Expr>& count, const ArrayVar& array)) {
    constexpr unsigned Batch = 1000;
    const ArrayVar large = arrayVar<TypeIdDouble>(std::vector<double>(1000000, 1.0));
    const ArrayVar small = arrayVar<TypeIdDouble>(std::vector<double>(1000, 1.0));
    const RefT<Expr> onLarge = make(count, large), onSmall = make(count, small);
    double check = 0;
    const auto run = [&](const ArrayVar& array, const RefT<Expr>& node) {
        for (unsigned i = 0; i < Batch; ++i) {
            array->announce();
            check += solve(*node);
        }
    };
    koBench::ratio(
        state, [&] { run(large, onLarge); }, [&] { run(small, onSmall); });
    benchmark::DoNotOptimize(check);
}

double solveArray(Expr& node) { return static_cast<ExprT<TypeArray>&>(node).solve(Step()).getNum(); }
double solveDouble(Expr& node) { return static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(node).solve(Step()); }

template <class Slice>
RefT<Expr> makeSlice(const RefT<Expr>& count, const ArrayVar& array) {
    return RefT<Expr>(new Slice(SrcRef(), RefT<ExprT<TypePrimT<TypeIdInt32>>>(count), array));
}

RefT<Expr> makeFront(const RefT<Expr>&, const ArrayVar& array) { return newExprFront(SrcRef(), array, errors()); }
RefT<Expr> makeBack(const RefT<Expr>&, const ArrayVar& array) { return newExprBack(SrcRef(), array, errors()); }

const RefT<Expr> minusTen(new TestSupport::LeafT<TypeIdInt32>(-10, TestSupport::LeafKind::Const));

void BM_Head_LargeVsSmall(benchmark::State& state) {
    viewLargeVsSmall(state, minusTen, solveArray, makeSlice<ExprHead>);
}
BENCHMARK(BM_Head_LargeVsSmall)->Unit(benchmark::kMicrosecond);

void BM_Tail_LargeVsSmall(benchmark::State& state) {
    viewLargeVsSmall(state, minusTen, solveArray, makeSlice<ExprTail>);
}
BENCHMARK(BM_Tail_LargeVsSmall)->Unit(benchmark::kMicrosecond);

void BM_Front_LargeVsSmall(benchmark::State& state) { viewLargeVsSmall(state, minusTen, solveDouble, makeFront); }
BENCHMARK(BM_Front_LargeVsSmall)->Unit(benchmark::kMicrosecond);

void BM_Back_LargeVsSmall(benchmark::State& state) { viewLargeVsSmall(state, minusTen, solveDouble, makeBack); }
BENCHMARK(BM_Back_LargeVsSmall)->Unit(benchmark::kMicrosecond);

} // namespace
