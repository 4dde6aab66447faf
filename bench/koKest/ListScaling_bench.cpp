// How the costs of pointer lists grow with their length: each benchmark
// runs one operation over lists of 10 k, 40 k and 160 k objects and reports
// the exponent of the fitted power law (time ~ n^exponent) in the
// "exponent" column. Goal: linear, exponent <= 1.2, for every operation
// (printed after the runs, see Goals.cpp).
// Each operation is timed beside a baseline run alternately in the same
// program: the same operation on what any list with an index must touch
// (heap blocks of an object's size, a plain vector of pointers to them, a
// std::unordered_map or multimap from block to position). Its exponent
// ("base_exponent") shows how much of the growth the memory hierarchy
// alone brings once the data outgrows the caches. For deaths (in order and
// in random order), a second run ("watched_*") kills the same objects
// outside any list, each with one slot on its delete signal: the share of a
// death that is the object's own.
// Every timed run, ours and the baselines', starts with the heap's free
// pages given back to the system (Ko::releaseFreedMemory), as a process that has not
// worked on lists of that size yet would: otherwise a small run reuses the
// pages that the round before left in the heap, while glibc hands a large
// run's memory back between rounds (past its trim threshold) and only the
// large run pays the kernel for fresh zeroed pages. Appending to a list
// watches each object's delete signal, whose first slot takes the signal's
// state from the heap: with the pages reused, 200 ns an object at 10 k and
// 400 ns at 160 k; in a fresh process, about 500 ns at every size.
//
// Where the growth of a replacement and of a death in random order comes
// from (callgrind with a 32 MB last-level cache, the data made beforehand
// and still cached, as here; Release): per death, 1 110 instructions at both
// sizes, 0.1 last-level misses at 10 k and 4.8 at 160 k. The same objects
// with one slot on their delete signal and no list: 610 instructions, 0 and
// 1.1 misses; without the slot, 390 instructions and no misses at either
// size. Every listed object needs that slot: the list learns of the death
// through it, in its place among the signal's other slots. A signal whose
// one slot needs no destructor keeps it alone in an 80-byte heap chunk (13
// MB at 160 k, beside 18 MB of bare objects); while each such signal had a
// state of its own (a 240-byte chunk with room for a slot list, 38 MB at
// 160 k), a death cost 1 230 instructions and 8.7 misses, and the watched
// objects' 880 and 5.9. Of the 4.8 left: the allocator's consolidation of
// freed small blocks, which each large allocation of the shrinking index
// table starts, 0.9, the table's rehash 0.4, look-up 0.2 and removal 0.2;
// the signal's block, read by the emission and freed by the close, 0.8;
// the allocator's frees 0.6; the object's own lines (destructors, count,
// lock, weak pointers) 1.0; the run's own walk over its objects 0.3. The
// baselines' exponents (1.3 to 1.9) show that the hierarchy alone brings
// most of the growth once the data outgrow the cache. Per replacement,
// 1 560 instructions, 0.65 and 1.9 misses (1 590 and 4.5 with a state per
// watched signal): the weak pointer moved out of the leaving object's list
// of pointers and into the joining one's (0.6, each linked record
// elsewhere), the leaving object's watch ended on its signal's block (0.4),
// the index's entries (0.2), the run's own reads of its objects (0.1).
// Tried and left out: asking for the signal's state as a deletion begins,
// and for both objects and their index entries as a one-value change
// begins; no difference beyond the spread of the loaded machine's runs
// (load average 15 to 35).
//
// Then a death no longer shrinks the index's table (the list's next change
// does), which took the consolidation and the rehash out of the deaths, and
// a table of 2 MiB or more (from about 49 k objects) stands on large pages.
// Per death in random order at 160 k (callgrind as above) 909 instructions
// and 3.75 last-level misses instead of 1 117 and 4.99; the watched objects
// outside any list take 614 and 1.69, and what the list adds beyond them is
// mostly the same lines missed more often, the index's 5.3 MB pushing the
// objects (18 MB) and their signals' blocks (13 MB) out of the 32 MB cache:
// the object's lock, emission, destructor and frees 0.9, the table's
// look-up 0.25, the writes of the death's position and slot 0.16. Timed,
// medians of 5 alternating runs against the build before (load average 9
// to 21): a death 252 against 373 ns at 10 k and 823 against 1 171 at
// 160 k, both a third less, so the exponent stays (1.45 against 1.37, each
// run's 1.25 to 1.53 against 1.30 to 1.53); findIndex at 160 k, paired by
// round, 4.5 to 8.1 against 6.0 to 10.9 ns, exponent 1.21 against 1.25
// (1.06 to 1.28 against 1.16 to 1.35); a replacement as before.
//
// Then an object that stands twice in a list keeps its second position
// beside the first in its entry's heap block, instead of in a vector of
// its own (one block instead of three, made and freed as objects gain and
// lose a second place, which nearly every replacement here does: it puts
// the object of the mirrored position at a second one). Per replacement (callgrind with a 4 MB last-level
// cache, a share of the shared 32 MB one on the loaded machine): 1 301
// instead of 1 613 instructions and 3.43 instead of 3.76 misses at 10 k,
// 1 323 instead of 1 636 and 9.09 instead of 10.24 at 160 k. Timed, the
// medians of three batches of 3 to 6 alternating runs against main (load
// average 13 to 33): 382, 197 and 203 ns against 445, 219 and 395 at 10 k,
// 1 310, 762 and 773 against 1 596, 879 and 1 308 at 160 k, a replacement
// faster by a tenth to a half at every size; the exponent 1.39, 1.50 and
// 1.53 against 1.45, 1.55 and 1.31, each batch's runs spread over 0.1 to
// 0.37: no change beyond that spread. What a replacement
// at 160 k still misses (4 MB cache): the index's position and the leaving
// object's slot (1.6), the weak pointers moved out and in and their
// neighbours in the objects' lists of pointers (0.7 read, 1.6 written, and
// 0.2 and 1.6 for the new value's), the joining object's slot (0.6), the
// leaving one's watch ended on its signal's block (0.5), the second
// position of an object that stands twice (0.5): some ten lines at random
// places, where the baseline touches four or five (its exponent 1.42 to
// 1.71 in the same runs). A death in random order did not change (14
// instructions more, the same misses); its runs swing between 771 and 1 113
// ns at 160 k on the loaded machine, the objects alone with their watch
// (530 to 752) and the baseline (279 to 819) with them.
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koUtil/Memory.h>

#include "../ThreadCpuClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Ko::Kest;

namespace {

using Clock = koBench::ThreadCpuClock;
constexpr std::size_t Sizes[] = {10'000, 40'000, 160'000};

std::vector<Ko::RefT<Object>> makeObjects(std::size_t n) {
    std::vector<Ko::RefT<Object>> objs;
    objs.reserve(n);
    for (std::size_t k = 0; k < n; ++k) objs.emplace_back(new Object);
    return objs;
}

/// Slope of log(seconds) over log(n), least squares.
double fitExponent(const std::vector<double>& seconds) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double m = static_cast<double>(seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        const double x = std::log(static_cast<double>(Sizes[i]));
        const double y = std::log(std::max(seconds[i], 1e-9));
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    return (m * sxy - sx * sy) / (m * sxx - sx * sx);
}

/// One list operation over n objects: `prepare` builds what the timed part
/// needs and is not timed; `run` is timed.
struct Operation {
    std::function<void(std::size_t n)> prepare;
    std::function<void()> run;
    std::function<void()> cleanUp;
};

/// A run timed beside the measured one, and the name of its counters.
struct Reference {
    const char* name;
    Operation* op;
};

/// Times op at every size, and each reference alternately with it: who
/// goes first changes from one round to the next, so a changing machine
/// load favours none. The best time of each size counts.
void scaling(benchmark::State& state, Operation op, const std::vector<Reference>& refs = {}) {
    std::vector<double> best(std::size(Sizes), 1e30);
    std::vector<std::vector<double>> refBest(refs.size(), best);
    const auto time = [](Operation& o, std::size_t n, double& bestTime) {
        o.prepare(n);
        Ko::releaseFreedMemory();
        const auto t0 = Clock::now();
        o.run();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (o.cleanUp) o.cleanUp();
        bestTime = std::min(bestTime, s);
        return s;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        double total = 0;
        for (std::size_t i = 0; i < std::size(Sizes); ++i) {
            if (oursFirst) total += time(op, Sizes[i], best[i]);
            for (std::size_t r = 0; r < refs.size(); ++r) time(*refs[r].op, Sizes[i], refBest[r][i]);
            if (!oursFirst) total += time(op, Sizes[i], best[i]);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(total);
    }
    state.counters["ms_10k"] = best[0] * 1e3;
    state.counters["ms_40k"] = best[1] * 1e3;
    state.counters["ms_160k"] = best[2] * 1e3;
    state.counters["exponent"] = fitExponent(best);
    if (refs.empty()) return;
    // Per item, so that the growth per death reads directly.
    const auto perItem = [&](const std::string& prefix, const std::vector<double>& times) {
        state.counters[prefix + "ns_10k"] = times[0] * 1e9 / static_cast<double>(Sizes[0]);
        state.counters[prefix + "ns_40k"] = times[1] * 1e9 / static_cast<double>(Sizes[1]);
        state.counters[prefix + "ns_160k"] = times[2] * 1e9 / static_cast<double>(Sizes[2]);
    };
    perItem("", best);
    for (std::size_t r = 0; r < refs.size(); ++r) {
        perItem(std::string(refs[r].name) + "_", refBest[r]);
        state.counters[std::string(refs[r].name) + "_exponent"] = fitExponent(refBest[r]);
    }
}

/// The list and its objects, shared by the operations of one benchmark.
struct ListFixture {
    std::vector<Ko::RefT<Object>> objs;
    std::unique_ptr<Object> owner;
    std::unique_ptr<MFieldPtrs> field;
    std::mt19937 rng{5};

    void makeList(std::size_t n, bool fill) {
        field.reset();
        owner.reset();
        objs = makeObjects(n);
        owner = std::make_unique<Object>();
        field = std::make_unique<MFieldPtrs>(*owner, "objs");
        if (fill) {
            std::vector<Ko::PtrT<Object>> values(objs.begin(), objs.end());
            field->replace(0, 0, values);
        }
    }
    void clear() {
        field.reset();
        owner.reset();
        objs.clear();
    }
};

/// What any list with an index must touch: heap blocks of an object's
/// size, held by their creator, standing in a plain vector and indexed by
/// a hash map from block to position (a multimap where a block may stand
/// in several places).
struct BaselineFixture {
    struct Blob {
        unsigned char bytes[sizeof(Object)];
    };
    std::vector<std::unique_ptr<Blob>> objs;
    std::vector<const Blob*> list;
    std::unordered_map<const Blob*, std::size_t> index;
    std::unordered_multimap<const Blob*, std::size_t> places;

    void makeBlobs(std::size_t n) {
        clear();
        objs.reserve(n);
        for (std::size_t k = 0; k < n; ++k) objs.push_back(std::make_unique<Blob>());
    }
    /// The list of n blobs, indexed in `index` (or in `places`).
    template <class Index>
    void makeListIn(std::size_t n, Index& into) {
        makeBlobs(n);
        list.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            list.push_back(objs[k].get());
            into.emplace(objs[k].get(), k);
        }
    }
    void makeList(std::size_t n) { makeListIn(n, index); }
    void makePlaces(std::size_t n) { makeListIn(n, places); }
    void append(std::size_t k) {
        index.emplace(objs[k].get(), list.size());
        list.push_back(objs[k].get());
    }
    void set(std::size_t w, const Blob* value) {
        auto [first, last] = places.equal_range(list[w]);
        for (auto it = first; it != last; ++it)
            if (it->second == w) {
                places.erase(it);
                break;
            }
        list[w] = value;
        places.emplace(value, w);
    }
    void die(std::size_t k) {
        const auto it = index.find(objs[k].get());
        list[it->second] = nullptr;
        index.erase(it);
        objs[k].reset();
    }
    void clear() {
        // Memory given back, as the list's own teardown does.
        decltype(places)().swap(places);
        decltype(index)().swap(index);
        decltype(list)().swap(list);
        decltype(objs)().swap(objs);
    }
};

void BM_ListAppend(benchmark::State& state) {
    ListFixture f;
    BaselineFixture b;
    Operation base{[&](std::size_t n) {
                       b.makeBlobs(n);
                       b.list.reserve(n);
                   },
                   [&] {
                       for (std::size_t k = 0; k < b.objs.size(); ++k) b.append(k);
                   },
                   [&] { b.clear(); }};
    scaling(state,
            {[&](std::size_t n) { f.makeList(n, false); },
             [&] {
                 for (const auto& obj : f.objs) f.field->add(Ko::PtrT<Object>(obj));
             },
             [&] { f.clear(); }},
            {{"base", &base}});
}
BENCHMARK(BM_ListAppend)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListReplaceOneValue(benchmark::State& state) {
    // n single-value replacements at random positions.
    ListFixture f;
    std::vector<std::uint64_t> where;
    BaselineFixture b;
    std::vector<std::uint64_t> baseWhere;
    std::mt19937 baseRng{5};
    Operation base{[&](std::size_t n) {
                       b.makePlaces(n);
                       baseWhere.resize(n);
                       for (auto& w : baseWhere) w = baseRng() % n;
                   },
                   [&] {
                       for (std::uint64_t w : baseWhere) b.set(w, b.objs[b.objs.size() - 1 - w].get());
                   },
                   [&] { b.clear(); }};
    scaling(state,
            {[&](std::size_t n) {
                 f.makeList(n, true);
                 where.resize(n);
                 for (auto& w : where) w = f.rng() % n;
             },
             [&] {
                 for (std::uint64_t w : where) f.field->set(w, Ko::PtrT<Object>(f.objs[f.objs.size() - 1 - w]));
             },
             [&] { f.clear(); }},
            {{"base", &base}});
}
BENCHMARK(BM_ListReplaceOneValue)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListFindIndex(benchmark::State& state) {
    ListFixture f;
    long found = 0;
    BaselineFixture b;
    Operation base{[&](std::size_t n) { b.makeList(n); },
                   [&] {
                       for (const auto& obj : b.objs) found += static_cast<long>(b.index.find(obj.get())->second);
                   },
                   [&] { b.clear(); }};
    scaling(state,
            {[&](std::size_t n) { f.makeList(n, true); },
             [&] {
                 // The address as it stands in the reference, as the baseline
                 // takes it: get() would check the object's class, reading
                 // each object, which is no part of a look-up.
                 for (const auto& obj : f.objs)
                     found += static_cast<long>(f.field->findIndex(static_cast<const Object*>(obj.getClass())));
             },
             [&] { f.clear(); }},
            {{"base", &base}});
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_ListFindIndex)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<std::size_t> deathOrder(std::size_t n, bool randomOrder, std::mt19937& rng) {
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    if (randomOrder) std::shuffle(order.begin(), order.end(), rng);
    return order;
}

void deaths(benchmark::State& state, bool randomOrder) {
    ListFixture f;
    std::vector<std::size_t> order;
    BaselineFixture b;
    std::vector<std::size_t> baseOrder;
    std::mt19937 baseRng{5};
    Operation base{[&](std::size_t n) {
                       b.makeList(n);
                       baseOrder = deathOrder(n, randomOrder, baseRng);
                   },
                   [&] {
                       for (std::size_t k : baseOrder) b.die(k);
                       benchmark::DoNotOptimize(std::find(b.list.begin() + 1, b.list.end(), nullptr));
                   },
                   [&] { b.clear(); }};
    // The same objects in no list, each with one slot on its delete signal
    // (what the list's watch adds to an object): the part of a death that
    // the object itself costs.
    std::vector<Ko::RefT<Object>> watched;
    std::vector<std::size_t> watchedOrder;
    std::mt19937 watchedRng{5};
    long calls = 0;
    Operation watch{[&](std::size_t n) {
                        watched = makeObjects(n);
                        for (auto& obj : watched) obj->sigDelete.connect([&calls](const Ko::SigVoidData&) { ++calls; });
                        watchedOrder = deathOrder(n, randomOrder, watchedRng);
                    },
                    [&] {
                        for (std::size_t k : watchedOrder) watched[k].reset();
                    },
                    [&] { watched.clear(); }};
    scaling(state,
            {[&](std::size_t n) {
                 f.makeList(n, true);
                 order = deathOrder(n, randomOrder, f.rng);
             },
             [&] {
                 for (std::size_t k : order) f.objs[k].reset();
                 // The first read after the deaths pays for whatever they
                 // left to be done later.
                 benchmark::DoNotOptimize(f.field->findIndex(static_cast<const Object*>(nullptr), 1));
             },
             [&] { f.clear(); }},
            {{"base", &base}, {"watched", &watch}});
    benchmark::DoNotOptimize(calls);
}

void BM_ListDeathsInOrder(benchmark::State& state) { deaths(state, false); }
BENCHMARK(BM_ListDeathsInOrder)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListDeathsRandomOrder(benchmark::State& state) { deaths(state, true); }
BENCHMARK(BM_ListDeathsRandomOrder)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
