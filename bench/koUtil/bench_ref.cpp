// Owning references beside std::shared_ptr: copy and release of one object,
// on one thread and on several threads sharing the object.

#include <koUtil/Class.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One object of each kind lives in a function-local static, and the benchmarks take and drop
// further references to it, strong from strong or strong from weak. In the runs with several
// threads all of them work on that same object, so its reference count is contended.
struct Obj : Ko::Class {
    int value = 1;
};
struct StdObj {
    int value = 1;
};

Ko::RefT<Obj>& sharedRef() {
    static Ko::RefT<Obj> ref(new Obj);
    return ref;
}
std::shared_ptr<StdObj>& sharedStd() {
    static std::shared_ptr<StdObj> ptr = std::make_shared<StdObj>();
    return ptr;
}

void BM_RefT_CopyRelease(benchmark::State& state) {
    const Ko::RefT<Obj>& src = sharedRef();
    for (auto _ : state) {
        // The copy dies at the end of each pass, so one pass is one acquire and one release.
        Ko::RefT<Obj> copy(src);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_RefT_CopyRelease)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void BM_SharedPtr_CopyRelease(benchmark::State& state) {
    const std::shared_ptr<StdObj>& src = sharedStd();
    for (auto _ : state) {
        std::shared_ptr<StdObj> copy(src);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SharedPtr_CopyRelease)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Weak pointer promotion beside std::weak_ptr::lock.
void BM_PtrT_Promote(benchmark::State& state) {
    // Each thread promotes from its own weak pointer, while the static reference keeps the object
    // alive throughout.
    Ko::PtrT<Obj> weak(sharedRef());
    for (auto _ : state) {
        Ko::RefT<Obj> strong(weak);
        benchmark::DoNotOptimize(strong);
    }
}
BENCHMARK(BM_PtrT_Promote)->Threads(1)->Threads(4)->UseRealTime();

void BM_WeakPtr_Lock(benchmark::State& state) {
    std::weak_ptr<StdObj> weak(sharedStd());
    for (auto _ : state) {
        std::shared_ptr<StdObj> strong = weak.lock();
        benchmark::DoNotOptimize(strong);
    }
}
BENCHMARK(BM_WeakPtr_Lock)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
