// A field write through the change protocol against a plain member write,
// and filling pointer lists one value at a time against one replace.
#include <koKest/Fields.h>
#include <koKest/Object.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

using namespace Ko::Kest;

namespace {

// Each write benchmark counts v up and sums into seen what its two callbacks receive, so a pass
// does the same additions with or without the field. The list benchmarks get their objects from
// makeObjects before the loop starts, which keeps object creation out of the timing, and count one
// item per object so that both lengths can be compared by rate.
void BM_FieldSetTwoSlots(benchmark::State& state) {
    Object owner;
    FieldInt field(owner, "i");
    std::int64_t seen = 0;
    field.sigCanSet.connect([&](const FieldInt::SigCanSetData& d) { seen += d.value; });
    field.sigSet.connect([&](const FieldInt::SigSetData& d) { seen += d.oldValue; });
    std::int32_t v = 0;
    for (auto _ : state) {
        field.set(++v);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_FieldSetTwoSlots);

struct Plain {
    std::int32_t value = 0;
};

void BM_PlainMemberTwoFunctions(benchmark::State& state) {
    Plain plain;
    std::int64_t seen = 0;
    std::function<void(std::int32_t)> before = [&](std::int32_t v) { seen += v; };
    std::function<void(std::int32_t)> after = [&](std::int32_t v) { seen += v; };
    std::int32_t v = 0;
    for (auto _ : state) {
        ++v;
        before(v);
        // Read before the store, since after() needs the replaced value: the first pass adds 1 and
        // 0 to seen, the second 2 and 1, which makes 4.
        std::int32_t old = plain.value;
        plain.value = v;
        // Without this the compiler could drop the store, as nothing else needs it in memory.
        benchmark::DoNotOptimize(plain.value);
        after(old);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_PlainMemberTwoFunctions);

std::vector<Ko::RefT<Object>> makeObjects(std::int64_t n) {
    std::vector<Ko::RefT<Object>> objs;
    objs.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) objs.emplace_back(new Object);
    return objs;
}

// The field is built and torn down inside the loop: both belong to the cost
// of filling a list.
void BM_PtrListAppendOneByOne(benchmark::State& state) {
    const auto objs = makeObjects(state.range(0));
    for (auto _ : state) {
        Object owner;
        MFieldPtrs field(owner, "objs");
        for (const auto& obj : objs) field.add(Ko::PtrT<Object>(obj));
        benchmark::DoNotOptimize(field.getNum());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PtrListAppendOneByOne)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PtrListReplaceOnce(benchmark::State& state) {
    const auto objs = makeObjects(state.range(0));
    // Converted once, outside the loop, so the timed part holds only the list's own work.
    std::vector<Ko::PtrT<Object>> values(objs.begin(), objs.end());
    for (auto _ : state) {
        Object owner;
        MFieldPtrs field(owner, "objs");
        // Position 0 and zero values to remove: a pure insertion into the empty list.
        field.replace(0, 0, values);
        benchmark::DoNotOptimize(field.getNum());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PtrListReplaceOnce)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
