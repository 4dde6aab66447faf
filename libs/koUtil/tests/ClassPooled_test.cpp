#include <koTest/Sanitizers.h>
#include <koUtil/Class.h>
#include <koUtil/Memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <latch>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Under the address sanitizer every object comes from the general heap,
// whose checks the pool would hide: what only the pool promises is checked
// without it; the thread sanitizer's heap keeps no counts of the C library.
#if defined(KO_TEST_ASAN)
constexpr bool PoolOn = false;
#else
constexpr bool PoolOn = true;
#endif

std::atomic<int> g_pooledDestroyed{0};

struct PooledBase : Ko::Class {
    static void* operator new(std::size_t size) { return newPooled(size); }
    static void operator delete(void* block, std::size_t size) noexcept { deletePooled(block, size); }
    ~PooledBase() override { ++g_pooledDestroyed; }
    virtual std::size_t payloadSize() const = 0;
    virtual unsigned char* payload() = 0;

    /// Fills the payload with a pattern of `seed`.
    void fill(unsigned seed) {
        unsigned char* p = payload();
        for (std::size_t i = 0; i < payloadSize(); ++i) p[i] = static_cast<unsigned char>(seed * 131u + i);
    }
    /// Whether the payload still holds the pattern of `seed`.
    bool holds(unsigned seed) {
        const unsigned char* p = payload();
        for (std::size_t i = 0; i < payloadSize(); ++i)
            if (p[i] != static_cast<unsigned char>(seed * 131u + i)) return false;
        return true;
    }
};

/// An object of a derived class whose size the pool sees, with a payload
/// that fills it.
template <std::size_t N>
struct Pooled final : PooledBase {
    explicit Pooled(bool fail = false) {
        if (fail) throw std::runtime_error("refused");
    }
    std::size_t payloadSize() const override { return N; }
    unsigned char* payload() override { return bytes; }
    unsigned char bytes[N];
};

/// One object of the size at `kind` of the table below.
PooledBase* makePooled(unsigned kind) {
    switch (kind % 8) {
        case 0: return new Pooled<1>;
        case 1: return new Pooled<40>;
        case 2: return new Pooled<100>;
        case 3: return new Pooled<700>;
        case 4: return new Pooled<4500>;
        case 5: return new Pooled<16300>;
        // Beyond the largest class: from the general heap.
        case 6: return new Pooled<16400>;
        default: return new Pooled<70000>;
    }
}

struct ClassPooledTest : ::testing::Test {
    void SetUp() override { g_pooledDestroyed = 0; }
};

TEST_F(ClassPooledTest, PooledObjectIsAllocatedAndDiesWithItsLastReference) {
    auto* obj = new Pooled<300>;
    EXPECT_TRUE(obj->isAllocated());
    Ko::PtrT<Pooled<300>> weak(obj);
    Ko::RefT<Pooled<300>> ref(obj);
    EXPECT_EQ(obj->getNumRefs(), 1u);
    ref.reset();
    EXPECT_EQ(g_pooledDestroyed, 1);
    EXPECT_EQ(weak.get(), nullptr);
    // A resident object of a pooled class is no allocated one.
    {
        Pooled<300> local;
        EXPECT_FALSE(local.isAllocated());
    }
    EXPECT_EQ(g_pooledDestroyed, 2);
}

TEST_F(ClassPooledTest, ObjectsOfMixedSizesFreedInTurnNeverOverlap) {
    // Each object is filled whole; an object's block handed out again while
    // it lives, or a block of one size class taken for a larger one, writes
    // over a neighbour's pattern.
    std::vector<Ko::RefT<PooledBase>> live;
    unsigned seed = 0;
    std::vector<unsigned> seeds;
    for (unsigned round = 0; round < 40; ++round) {
        for (unsigned k = 0; k < 24; ++k) {
            live.emplace_back(makePooled(round + k));
            live.back()->fill(++seed);
            seeds.push_back(seed);
        }
        // Free every third, so that the next round reuses blocks of every
        // class among live ones.
        for (std::size_t i = live.size(); i-- > 0;)
            if ((i + round) % 3 == 0) {
                live.erase(live.begin() + std::ptrdiff_t(i));
                seeds.erase(seeds.begin() + std::ptrdiff_t(i));
            }
    }
    for (std::size_t i = 0; i < live.size(); ++i) {
        ASSERT_TRUE(live[i]->holds(seeds[i])) << "object " << i << " of " << live[i]->payloadSize() << " bytes";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(live[i].get()) % alignof(std::max_align_t), 0u);
    }
}

TEST_F(ClassPooledTest, PooledBlocksLieInTheOrderOfMakingAndAFreedOneServesItsSizeNext) {
    if (!PoolOn) GTEST_SKIP() << "address sanitizer: every object from the general heap";
    // A size that no other test makes, so that no freed block comes first.
    std::vector<Ko::RefT<PooledBase>> objs;
    for (unsigned i = 0; i < 64; ++i) objs.emplace_back(new Pooled<2000>);
    unsigned adjacent = 0;
    for (std::size_t i = 1; i < objs.size(); ++i) {
        const auto a = reinterpret_cast<std::uintptr_t>(objs[i - 1].get());
        const auto b = reinterpret_cast<std::uintptr_t>(objs[i].get());
        EXPECT_EQ(b % 64, 0u);
        // Only a new chunk breaks the run.
        adjacent += b > a && b - a < 2100;
    }
    EXPECT_GE(adjacent, objs.size() - 2);
    const void* freed = objs[10].get();
    objs[10].reset();
    Ko::RefT<PooledBase> other(new Pooled<40>);
    EXPECT_NE(static_cast<const void*>(other.get()), freed);
    Ko::RefT<PooledBase> same(new Pooled<2000>);
    EXPECT_EQ(static_cast<const void*>(same.get()), freed);
}

TEST_F(ClassPooledTest, FreeBlocksPutInOrderServeTheNextObjectsInOrder) {
    if (!PoolOn) GTEST_SKIP() << "address sanitizer: every object from the general heap";
    // A cell torn down in its own order and the next one made: from the free
    // lists, last freed first, the new objects would lie in the reverse of
    // that order, all over the old ones' places.
    using Node = Pooled<1500>;
    constexpr unsigned Count = 3000;
    // How many of the objects made in turn lie right after the one before.
    const auto inOrder = [](const std::vector<Ko::RefT<PooledBase>>& objs) {
        unsigned adjacent = 0;
        for (std::size_t i = 1; i < objs.size(); ++i) {
            const auto a = reinterpret_cast<std::uintptr_t>(objs[i - 1].get());
            const auto b = reinterpret_cast<std::uintptr_t>(objs[i].get());
            adjacent += b > a && b - a < 1600;
        }
        return adjacent;
    };
    std::vector<Ko::RefT<PooledBase>> objs;
    for (unsigned i = 0; i < Count; ++i) objs.emplace_back(new Node);
    const unsigned first = inOrder(objs);
    // One in 50 stays; the others die in a scattered order.
    std::vector<Ko::RefT<PooledBase>> kept;
    for (std::size_t i = 0; i < objs.size(); i += 50) kept.push_back(objs[i]);
    for (unsigned step = 0; step < 7; ++step)
        for (std::size_t i = step; i < objs.size(); i += 7) objs[i].reset();
    objs.clear();
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i]->fill(unsigned(i));
    Ko::orderPooledFreeBlocks();
    for (unsigned i = 0; i < Count; ++i) objs.emplace_back(new Node);
    for (std::size_t i = 0; i < objs.size(); ++i) objs[i]->fill(unsigned(1000 + i));
    // Only the kept ones and a new chunk break the runs.
    EXPECT_GE(inOrder(objs), first - 2 * unsigned(kept.size()) - 2) << "of " << Count << " objects";
    for (std::size_t i = 0; i < objs.size(); ++i) ASSERT_TRUE(objs[i]->holds(unsigned(1000 + i)));
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_TRUE(kept[i]->holds(unsigned(i)));
}

TEST_F(ClassPooledTest, AConstructorThatThrowsGivesItsBlockBack) {
    EXPECT_THROW(new Pooled<900>(true), std::runtime_error);
    EXPECT_EQ(g_pooledDestroyed, 1);
    // The next object is a whole one, and allocated.
    Ko::RefT<Pooled<900>> next(new Pooled<900>);
    EXPECT_TRUE(next->isAllocated());
    next->fill(7);
    EXPECT_TRUE(next->holds(7));
}

TEST_F(ClassPooledTest, ObjectsMadeOnSomeThreadsDieOnOthers) {
    constexpr unsigned Threads = 4;
    constexpr unsigned PerThread = 2000;
    std::vector<std::vector<Ko::RefT<PooledBase>>> made(Threads);
    std::latch start(Threads);
    std::vector<std::thread> makers;
    for (unsigned t = 0; t < Threads; ++t)
        makers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (unsigned i = 0; i < PerThread; ++i) {
                made[t].emplace_back(makePooled(i));
                made[t].back()->fill(t * PerThread + i);
            }
        });
    for (std::thread& m : makers) m.join();
    // Each thread frees another's objects and makes new ones meanwhile.
    std::latch again(Threads);
    std::vector<int> intact(Threads, 1);
    std::vector<std::thread> swappers;
    for (unsigned t = 0; t < Threads; ++t)
        swappers.emplace_back([&, t] {
            std::vector<Ko::RefT<PooledBase>>& theirs = made[(t + 1) % Threads];
            const unsigned owner = (t + 1) % Threads;
            again.arrive_and_wait();
            for (unsigned i = 0; i < PerThread; ++i) {
                if (!theirs[i]->holds(owner * PerThread + i)) intact[t] = 0;
                theirs[i] = Ko::RefT<PooledBase>(makePooled(i + 3));
                theirs[i]->fill(99 + i);
            }
        });
    for (std::thread& s : swappers) s.join();
    for (unsigned t = 0; t < Threads; ++t) {
        EXPECT_TRUE(intact[t]) << "thread " << t;
        for (unsigned i = 0; i < PerThread; ++i) ASSERT_TRUE(made[t][i]->holds(99 + i)) << t << " " << i;
    }
    EXPECT_EQ(g_pooledDestroyed, int(Threads * PerThread));
}

TEST_F(ClassPooledTest, ObjectsKeepTheirContentsWhileOtherThreadsMoveTheirChunks) {
    // Threads that make, fill and free objects while others move the
    // chunks onto large pages: the moves run outside the pool's lock, beside
    // the writes into the chunks they move and the chunks that are made
    // meanwhile.
    constexpr unsigned Makers = 3;
    constexpr unsigned Movers = 2;
    constexpr unsigned PerThread = 1500;
    std::vector<std::vector<Ko::RefT<PooledBase>>> made(Makers);
    std::vector<int> intact(Makers, 1);
    std::atomic<unsigned> makersDone{0};
    std::latch start(Makers + Movers);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Makers; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (unsigned i = 0; i < PerThread; ++i) {
                made[t].emplace_back(makePooled(i));
                made[t].back()->fill(t * PerThread + i);
                // Every fourth of the earlier ones makes room for the next.
                if (i % 4 == 3) {
                    if (!made[t][i - 2]->holds(t * PerThread + i - 2)) intact[t] = 0;
                    made[t][i - 2] = Ko::RefT<PooledBase>(makePooled(i + 5));
                    made[t][i - 2]->fill(t * PerThread + i - 2);
                }
            }
            ++makersDone;
        });
    for (unsigned t = 0; t < Movers; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            while (makersDone.load() < Makers) Ko::movePooledToLargePages();
            Ko::movePooledToLargePages();
        });
    for (std::thread& th : threads) th.join();
    for (unsigned t = 0; t < Makers; ++t) {
        EXPECT_TRUE(intact[t]) << "thread " << t;
        for (unsigned i = 0; i < PerThread; ++i) ASSERT_TRUE(made[t][i]->holds(t * PerThread + i)) << t << " " << i;
    }
    // Objects made after every chunk moved are whole ones too.
    Ko::RefT<PooledBase> after(makePooled(4));
    after->fill(11);
    EXPECT_TRUE(after->holds(11));
}

#if defined(__GLIBC__) && !defined(KO_TEST_ASAN) && !defined(KO_TEST_TSAN)
/// The bytes of the C library's blocks in use, in its arenas and mapped of
/// their own.
std::int64_t heapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

TEST_F(ClassPooledTest, ReleasingFreedMemoryGivesBackTheChunksThatHoldNoObject) {
    // Of a size no other test makes: its blocks fill chunks of their own.
    using Big = Pooled<8000>;
    const std::int64_t before = heapBytesInUse();
    std::vector<Ko::RefT<Big>> objs;
    for (unsigned i = 0; i < 2000; ++i) objs.emplace_back(new Big);
    const std::int64_t made = heapBytesInUse() - before;
    EXPECT_GE(made, std::int64_t(2000 * sizeof(Big)));
    // One object stays, and its chunk with it.
    Ko::RefT<Big> kept = objs[1000];
    kept->fill(5);
    objs.clear();
    Ko::releaseFreedMemory();
    const std::int64_t left = heapBytesInUse() - before;
    EXPECT_LT(left, made / 4) << made << " bytes made, " << left << " left";
    EXPECT_TRUE(kept->holds(5));
    // The pool goes on serving the size, from the kept chunk or a new one.
    for (unsigned i = 0; i < 300; ++i) objs.emplace_back(new Big);
    for (std::size_t i = 0; i < objs.size(); ++i) objs[i]->fill(unsigned(i));
    for (std::size_t i = 0; i < objs.size(); ++i) ASSERT_TRUE(objs[i]->holds(unsigned(i)));
    EXPECT_TRUE(kept->holds(5));
}

TEST_F(ClassPooledTest, ChunksThatMovedToLargePagesGoBackToTheHeapToo) {
    // Of a size no other test makes; the chunks move while their objects
    // live, and some are made after the move, on a chunk that has not.
    using Big = Pooled<7000>;
    const std::int64_t before = heapBytesInUse();
    std::vector<Ko::RefT<Big>> objs;
    for (unsigned i = 0; i < 1500; ++i) objs.emplace_back(new Big);
    Ko::movePooledToLargePages();
    for (unsigned i = 0; i < 500; ++i) objs.emplace_back(new Big);
    for (std::size_t i = 0; i < objs.size(); ++i) objs[i]->fill(unsigned(i));
    for (std::size_t i = 0; i < objs.size(); ++i) ASSERT_TRUE(objs[i]->holds(unsigned(i))) << i;
    const std::int64_t made = heapBytesInUse() - before;
    objs.clear();
    Ko::releaseFreedMemory();
    const std::int64_t left = heapBytesInUse() - before;
    EXPECT_LT(left, made / 4) << made << " bytes made, " << left << " left";
    // A move after the release finds no chunk that went back.
    Ko::movePooledToLargePages();
    Ko::RefT<Big> next(new Big);
    next->fill(3);
    EXPECT_TRUE(next->holds(3));
}
#endif

} // namespace
