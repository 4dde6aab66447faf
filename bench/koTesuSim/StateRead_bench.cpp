// Reads of states by name beside reads through a pointer held from the
// start; each ratio benchmark reports the counter "ratio" (our time / the
// baseline's):
// - 1000 double states, each changed and then read by one reader by name,
//   beside StateReader over as many states (goal: within 1.25);
// - a double state array of 100 000 elements, replaced, then read by 10
//   array readers, beside 10 copies into new vectors, each kept until the
//   next replaces it (goal: within 1.5). Both sides allocate and free
//   blocks of 800 kB: the default glibc malloc gives such blocks back to
//   the system and faults them in again, more often for the blocks of the
//   array values (a header longer, they fit fewer of the holes that the
//   state's own vectors leave), which can double the ratio;
//   MALLOC_TRIM_THRESHOLD_=100000000 MALLOC_MMAP_THRESHOLD_=100000000
//   shows the copies alone.
// The cost of one resolution (a reader whose name changed: disconnect,
// lookup among 1000 states, type test, connect, copy) is printed without a
// goal.

#include "../Ratio.h"

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/stateread/ExprFuncGetStateArray.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Dbl = StateT<TypePrimT<TypeIdDouble>>;
using DblArray = StateArrayT<TypePrimT<TypeIdDouble>>;
using ReadDouble = ExprFuncGetStateT<TypePrimT<TypeIdDouble>>;
using ReadDoubles = ExprFuncGetStateArrayT<TypePrimT<TypeIdDouble>>;

constexpr int NumStates = 1000;
constexpr int NumElems = 100000;
constexpr int NumArrayReaders = 10;

std::string nameOf(int i) {
    // Appended, not concatenated: g++ 12 warns falsely on "x" + text at -O3.
    std::string name(1, 'x');
    name += std::to_string(i);
    return name;
}

struct Fixture {
    Manager manager{2};
    Ko::Log log;
    Ko::ErrorManager errors{log};
    RefT<Node> named = TestSupport::makeNode<Node>(manager.getProject());
    RefT<Node> held = TestSupport::makeNode<Node>(manager.getProject());

    RefT<Expr> nodeOf(const RefT<Node>& node) { return newExprConst(SrcRef(), node, errors); }
    RefT<Expr> text(const std::string& s) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdString>>(SrcRef(), s)); }
};

void BM_StateReadByName_vs_Pointer(benchmark::State& bm) {
    Fixture f;
    std::vector<Dbl*> ours, theirs;
    std::vector<RefT<ReadDouble>> readers;
    std::vector<RefT<TestSupport::StateReader>> baseline;
    for (int i = 0; i < NumStates; ++i) {
        ours.push_back(new Dbl(*f.named, nameOf(i).c_str(), false, 0.0));
        theirs.push_back(new Dbl(*f.held, nameOf(i).c_str(), false, 0.0));
        readers.emplace_back(new ReadDouble(f.manager, SrcRef(), {f.nodeOf(f.named), f.text(nameOf(i))}, f.errors));
        readers.back()->solve(Step());
        baseline.emplace_back(new TestSupport::StateReader(*theirs.back()));
    }
    std::uint32_t step = 0;
    double sum = 0;
    koBench::ratio(
        bm,
        [&] {
            ++step;
            for (Dbl* s : ours) s->set(Step(step), double(step));
            for (const RefT<ReadDouble>& r : readers) sum += r->solve(Step());
        },
        [&] {
            ++step;
            for (Dbl* s : theirs) s->set(Step(step), double(step));
            for (const RefT<TestSupport::StateReader>& r : baseline) sum += r->solve(Step());
        });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_StateReadByName_vs_Pointer)->Unit(benchmark::kMicrosecond);

void BM_StateReadResolution(benchmark::State& bm) {
    Fixture f;
    for (int i = 0; i < NumStates; ++i) new Dbl(*f.named, nameOf(i).c_str(), false, double(i));
    const RefT<TestSupport::LeafT<TypeIdString>> name(new TestSupport::LeafT<TypeIdString>(nameOf(0)));
    const RefT<ReadDouble> reader(new ReadDouble(f.manager, SrcRef(), {f.nodeOf(f.named), RefT<Expr>(name)}, f.errors));
    const std::string names[2] = {nameOf(NumStates / 3), nameOf(2 * NumStates / 3)};
    double sum = 0;
    int i = 0;
    for (auto _ : bm) {
        name->set(names[i ^= 1]);
        sum += reader->solve(Step());
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_StateReadResolution)->Unit(benchmark::kNanosecond);

void BM_StateArrayRead_vs_VectorCopies(benchmark::State& bm) {
    Fixture f;
    std::vector<double> values(NumElems);
    for (int i = 0; i < NumElems; ++i) values[i] = i * 0.5;
    auto& array = *new DblArray(*f.named, "list", false, values);
    std::vector<RefT<ReadDoubles>> readers;
    for (int i = 0; i < NumArrayReaders; ++i) {
        readers.emplace_back(new ReadDoubles(f.manager, SrcRef(), {f.nodeOf(f.named), f.text("list")}, f.errors));
        readers.back()->solve(Step());
    }
    std::vector<std::vector<double>> copies(NumArrayReaders, values);
    std::uint32_t step = 0;
    double sum = 0;
    // Both sides read after a replacement of the state's elements.
    const auto replace = [&] {
        values[0] = ++step;
        array.set(Step(step), values);
    };
    koBench::ratioPrepared(
        bm, replace,
        [&] {
            for (const RefT<ReadDoubles>& r : readers) sum += r->solve(Step()).get<double>(NumElems - 1);
        },
        replace,
        [&] {
            // Each copy kept until the next one replaces it, as a reader
            // keeps its value.
            for (std::vector<double>& copy : copies) {
                copy = std::vector<double>(array.getValues());
                sum += copy.back();
                benchmark::DoNotOptimize(copy.data());
            }
        });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_StateArrayRead_vs_VectorCopies)->Unit(benchmark::kMicrosecond);

} // namespace
