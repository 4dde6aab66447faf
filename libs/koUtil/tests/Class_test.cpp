#include <koUtil/Class.h>
#include <koUtil/Flags.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_destroyed{0};

struct Node : Ko::Class {
    static constexpr int AliveMark = 0x5EED;
    Node() = default;
    explicit Node(int v) : value(v) {}
    ~Node() override {
        mark = 0;
        ++g_destroyed;
    }
    int value = 0;
    std::atomic<int> mark{AliveMark};
    Ko::RefT<Node> child;
};

struct Other : Ko::Class {};

struct ClassTest : ::testing::Test {
    void SetUp() override { g_destroyed = 0; }
};

TEST_F(ClassTest, LocalObjectIsResidentAndNullsItsPointersWhenItEnds) {
    Ko::PtrT<Node> ptr;
    Ko::RefT<Node> ref;
    {
        Node local;
        EXPECT_FALSE(local.isAllocated());
        EXPECT_EQ(local.getNumRefs(), 1u);
        ptr = &local;
        ref = &local;
        EXPECT_EQ(local.getNumRefs(), 2u);
        {
            Ko::RefT<Node> second(ref);
            EXPECT_EQ(local.getNumRefs(), 3u);
        }
        ref.reset();
        ref = &local;
        EXPECT_EQ(local.getNumRefs(), 2u);
        EXPECT_EQ(ptr.get(), &local);
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(ptr.get(), nullptr);
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_FALSE(ref);
    ref.reset(); // nulled references own no count: nothing to release
}

TEST_F(ClassTest, MembersAndArrayElementsAreResident) {
    struct Holder {
        int pad = 0;
        Node node;
    };
    auto holder = std::make_unique<Holder>();
    EXPECT_FALSE(holder->node.isAllocated());
    auto nodes = std::make_unique<Node[]>(3);
    EXPECT_FALSE(nodes[1].isAllocated());
    EXPECT_EQ(nodes[1].getNumRefs(), 1u);

    // Ko::Class not the first base: constructed away from the block, resident.
    struct Second : Other, Node {};
    Second* second = new Second;
    EXPECT_FALSE(static_cast<Node*>(second)->isAllocated());
    delete second;
}

TEST_F(ClassTest, AllocatedObjectDiesWithItsLastReference) {
    Node* node = new Node;
    EXPECT_TRUE(node->isAllocated());
    EXPECT_EQ(node->getNumRefs(), 0u);

    Ko::PtrT<Node> weak(node);
    Ko::RefT<Node> first(node);
    Ko::RefT<Node> second(first);
    EXPECT_EQ(node->getNumRefs(), 2u);

    bool slotSawLinkedPointer = false;
    bool slotSawDestroyed = false;
    node->sigDelete.connect([&](const Ko::SigVoidData&) {
        slotSawLinkedPointer = weak.getClass() == node;
        // The pointer still aims at the object, which is no Node any more.
        slotSawDestroyed = weak.getClass()->isDestroyed() && !dynamic_cast<Node*>(weak.getClass());
    });
    EXPECT_FALSE(node->isDestroyed());

    first.reset();
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(node->getNumRefs(), 1u);
    second.reset();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_TRUE(slotSawLinkedPointer);
    EXPECT_TRUE(slotSawDestroyed);
    EXPECT_EQ(weak.get(), nullptr);
}

TEST_F(ClassTest, SettingTheSameTargetChangesNoCount) {
    Ko::RefT<Node> ref(new Node);
    Ko::RefT<Node> same(ref);
    EXPECT_EQ(ref->getNumRefs(), 2u);
    ref = same;
    ref = ref.get();
    ref = std::move(same);
    EXPECT_EQ(ref->getNumRefs(), 1u);
    EXPECT_FALSE(same);
}

TEST_F(ClassTest, RetargetingRaisesTheNewCountBeforeDroppingTheOld) {
    // The child is kept alive only by its parent, which the reference drops.
    Ko::RefT<Node> ref(new Node(1));
    ref->child = new Node(2);
    ref = ref->child;
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->value, 2);
    EXPECT_EQ(ref->getNumRefs(), 1u);
    EXPECT_EQ(g_destroyed, 1);

    ref->child = new Node(3);
    Ko::RefT<Node> moved;
    moved = std::move(ref);
    moved = std::move(moved->child);
    EXPECT_EQ(moved->value, 3);
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(ClassTest, LockExcludesOtherThreadsAndNests) {
    // Two threads step a plain counter under the lock, each step a read, a
    // yield and a write, with a nested guard ended half-way: should the lock
    // let both in, or end with the nested guard, the steps overlap.
    Node node;
    int counter = 0;
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::latch start(2);
    constexpr int Steps = 2000;
    const auto work = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < Steps; ++i) {
            Ko::Class::LockPtr lock(node);
            if (inside.exchange(true)) ++overlaps;
            { Ko::Class::LockPtr nested(node); }
            const int seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
            inside = false;
        }
    };
    std::thread first(work), second(work);
    first.join();
    second.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, 2 * Steps);
}

TEST_F(ClassTest, LastReferenceDroppedUnderALockDeletesWhenTheOutermostLockEnds) {
    Ko::RefT<Node> ref(new Node(5));
    Node* raw = ref.get();
    {
        Ko::Class::LockPtr outer(*raw);
        {
            Ko::Class::LockPtr inner(*raw);
            ref.reset();
            EXPECT_EQ(g_destroyed, 0);
        }
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_EQ(raw->mark, Node::AliveMark);
        EXPECT_EQ(raw->hold(), nullptr) << "an object whose last reference went takes no new count";
    }
    EXPECT_EQ(g_destroyed, 1);
}

// Objects made while the thread-local and static objects of a thread or of
// the process are destroyed, after Ko::Class's own bookkeeping of the thread
// was used.
struct MakesAnObjectWhenDestroyed {
    ~MakesAnObjectWhenDestroyed() {
        Ko::RefT<Node> made(new Node(3));
        if (allocated) *allocated = made->isAllocated();
    }
    std::atomic<bool>* allocated = nullptr;
};

TEST_F(ClassTest, ObjectMadeInAThreadLocalDestructorAtThreadExit) {
    std::atomic<bool> allocated{false};
    std::thread([&] {
        // Made before the thread's first object, so destroyed after
        // everything that the first object set up for the thread.
        thread_local MakesAnObjectWhenDestroyed atExit;
        atExit.allocated = &allocated;
        Ko::RefT<Node> first(new Node);
    }).join();
    EXPECT_TRUE(allocated);
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(ClassTest, ObjectMadeInAStaticDestructorAtProcessExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Ko::RefT<Node> first(new Node);
            first.reset();
            static MakesAnObjectWhenDestroyed atExit;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ClassTest, HoldAndRelease) {
    Node resident;
    EXPECT_EQ(resident.hold(), nullptr);
    EXPECT_EQ(resident.getNumRefs(), 1u);

    Node* node = new Node;
    EXPECT_EQ(node->hold(), node);
    EXPECT_EQ(node->getNumRefs(), 1u);
    { Ko::RefT<Node> ref(node); }
    EXPECT_EQ(g_destroyed, 0);
    node->release();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ClassTest, MakeResidentKeepsTheObject) {
    Node* node = new Node;
    Ko::RefT<Node> ref(node);
    node->makeResident();
    EXPECT_FALSE(node->isAllocated());
    EXPECT_EQ(node->getNumRefs(), 2u);
    ref.reset();
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(node->hold(), nullptr);
    delete node;
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ClassTest, CopyingAnObjectCopiesNoIdentity) {
    Other a;
    Ko::RefT<Other> ref(a);
    a.sigDelete.connect([](const Ko::SigVoidData&) {});
    Other b(a);
    EXPECT_EQ(b.getNumRefs(), 1u);
    b = a;
    EXPECT_EQ(b.getNumRefs(), 1u);
    EXPECT_EQ(a.getNumRefs(), 2u);
    EXPECT_FALSE(b.sigDelete.isConnected(1));
}

TEST_F(ClassTest, ConvertingConstructionCastsAtRunTime) {
    Ko::RefT<Ko::Class> base(new Other);
    Ko::RefT<Node> wrong(base);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(base->getNumRefs(), 1u);

    Ko::RefT<Node> moved(std::move(base));
    EXPECT_FALSE(moved);
    EXPECT_FALSE(base);
    EXPECT_EQ(g_destroyed, 0); // Other is no Node
    // Other died with the moved-from reference.

    Ko::RefT<Ko::Class> node(new Node(7));
    Ko::RefT<Node> right(node);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->value, 7);
    Ko::PtrT<Other> weakWrong(node);
    EXPECT_FALSE(weakWrong);
    Ko::PtrT<Node> weakRight(std::move(node));
    EXPECT_FALSE(node);
    EXPECT_EQ(weakRight.get(), right.get());
    Ko::PtrT<Ko::Class> up(weakRight);
    EXPECT_TRUE(up == right);
    Ko::PtrT<Other> weakMoved(std::move(up));
    EXPECT_FALSE(weakMoved);
    EXPECT_FALSE(up);
}

// Another first base puts the Ko::Class part at an offset.
struct Padding {
    virtual ~Padding() = default;
    double pad = 0;
};
struct Shifted : Padding, Ko::Class {};

struct Dying;
struct DyingBase : Ko::Class {
    ~DyingBase() override { seenAsDying = Ko::PtrT<Dying>(Ko::PtrT<Ko::Class>(this)).get() != nullptr; }
    static inline bool seenAsDying = true;
};
struct Dying : DyingBase {};

TEST_F(ClassTest, CastsFollowTheDynamicTypeWhateverWasCastBefore) {
    Shifted a, b;
    Node n;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Ko::PtrT<Shifted>(Ko::PtrT<Ko::Class>(&a)).get(), &a);
        EXPECT_EQ(Ko::PtrT<Shifted>(Ko::PtrT<Ko::Class>(&b)).get(), &b);
        EXPECT_FALSE(Ko::PtrT<Shifted>(Ko::PtrT<Ko::Class>(&n)));
        EXPECT_EQ(Ko::PtrT<Shifted>(Ko::PtrT<Ko::Class>(&a)).get(), &a);
        EXPECT_EQ(Ko::PtrT<Node>(Ko::PtrT<Ko::Class>(&n)).get(), &n);
    }
    {
        Dying d;
        ASSERT_TRUE(Ko::PtrT<Dying>(Ko::PtrT<Ko::Class>(&d)));
    }
    // While its base part is destroyed, the object is no Dying any more,
    // though the last cast met a Dying.
    EXPECT_FALSE(DyingBase::seenAsDying);
}

// Three dynamic types cast to one class in every order: each answer
// follows the object, whichever types were cast before it and however many.
struct Middle : Ko::Class {};
struct Left : Middle {};
struct Right : Padding, Middle {};

TEST_F(ClassTest, CastsOfTypesInTurnFollowEachObject) {
    Left left;
    Right right;
    Other other;
    Node node;
    struct Case {
        Ko::Class* obj;
        Middle* expected;
    };
    const Case l{&left, &left}, r{&right, &right}, o{&other, nullptr}, n{&node, nullptr};
    const std::vector<std::vector<Case>> orders = {
        {l, r, l, r, l},       {l, r, o, l, r, o},    {o, l, o, r, o, l},    {r, r, l, l, o, o, r},
        {l, o, n, r, l, n, o}, {n, o, r, l, r, o, n}, {r, l, o, r, l, o, r},
    };
    for (std::size_t k = 0; k < orders.size(); ++k)
        for (std::size_t i = 0; i < orders[k].size(); ++i) {
            const Case& c = orders[k][i];
            EXPECT_EQ(Ko::PtrT<Middle>(Ko::PtrT<Ko::Class>(c.obj)).get(), c.expected)
                << "order " << k << ", cast " << i;
        }
}

// More dynamic types in turn than a thread remembers: the ones it met
// longest ago give way, and every answer still follows the object.
template <int K>
struct CastPlain : Middle {};
template <int K>
struct CastShifted : Padding, Middle {};
template <int K>
struct CastUnrelated : Ko::Class {};

TEST_F(ClassTest, CastsOfManyTypesInTurnFollowEachObject) {
    CastPlain<0> p0;
    CastPlain<1> p1;
    CastPlain<2> p2;
    CastPlain<3> p3;
    CastShifted<0> s0;
    CastShifted<1> s1;
    CastShifted<2> s2;
    CastShifted<3> s3;
    CastUnrelated<0> u0;
    CastUnrelated<1> u1;
    CastUnrelated<2> u2;
    struct Case {
        Ko::Class* obj;
        Middle* expected;
    };
    const std::vector<Case> kinds = {{&p0, &p0}, {&s0, &s0}, {&u0, nullptr}, {&p1, &p1}, {&s1, &s1}, {&u1, nullptr},
                                     {&p2, &p2}, {&s2, &s2}, {&u2, nullptr}, {&p3, &p3}, {&s3, &s3}};
    // Each order in full, forward and back, with a stride that mixes the
    // old and the fresh, over more kinds than are remembered.
    for (std::size_t count : {kinds.size() - 3, kinds.size() - 2, kinds.size()})
        for (std::size_t stride : {1u, 2u, 5u})
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < count * 2; ++i) {
                    const std::size_t at = (i * stride + std::size_t(round)) % count;
                    const Case& c = kinds[round == 1 ? count - 1 - at : at];
                    EXPECT_EQ(Ko::PtrT<Middle>(Ko::PtrT<Ko::Class>(c.obj)).get(), c.expected)
                        << count << " kinds, stride " << stride << ", round " << round << ", cast " << i;
                }
}

TEST_F(ClassTest, PromotingAWeakPointer) {
    Ko::PtrT<Node> weak;
    EXPECT_FALSE(Ko::RefT<Node>(weak));

    Node* node = new Node;
    weak = node;
    // An allocated object that no reference holds may be deleted by its
    // creator at any moment: it is not promoted.
    EXPECT_FALSE(Ko::RefT<Node>(weak));
    EXPECT_EQ(node->getNumRefs(), 0u);

    Ko::RefT<Node> owner(node);
    Ko::RefT<Node> promoted(weak);
    EXPECT_EQ(promoted.get(), node);
    EXPECT_EQ(node->getNumRefs(), 2u);
    EXPECT_FALSE(Ko::RefT<Other>(Ko::PtrT<Ko::Class>(weak)));

    Node resident;
    Ko::PtrT<Node> weakResident(resident);
    Ko::RefT<Node> promotedResident(weakResident);
    EXPECT_EQ(promotedResident.get(), &resident);
    promotedResident.reset();

    // No promotion while the object dies (here: from its delete signal).
    Ko::RefT<Node> fromSlot;
    node->sigDelete.connect([&](const Ko::SigVoidData&) { fromSlot = weak; });
    owner.reset();
    promoted.reset();
    EXPECT_FALSE(fromSlot);
    EXPECT_EQ(g_destroyed, 1);
}

// Pointers linked without the object's lock, to an object nothing points at
// yet or, falling back to the locked link, to one that others aim at already,
// are nulled by its death like any other; one that aimed elsewhere leaves its
// old target's list.
TEST_F(ClassTest, PointersLinkedUnsharedFollowTheirTarget) {
    Ko::RefT<Node> old(new Node(1));
    Ko::PtrT<Node> moved(*old);
    {
        Node* node = new Node(2);
        moved.setUnshared(*node);
        Ko::PtrT<Node> first(*node, Ko::PtrT<Node>::Unshared());
        Ko::PtrT<Node> second(*node, Ko::PtrT<Node>::Unshared());
        Ko::PtrT<Node> third(node);
        Ko::RefT<Node> owner(*node, Ko::RefT<Node>::Unshared());
        // The old target's death must not reach the pointer that left it.
        old.reset();
        EXPECT_EQ(g_destroyed, 1);
        for (Ko::PtrT<Node>* ptr : {&first, &second, &third, &moved}) EXPECT_EQ(ptr->get(), node);
        second.reset();
        owner.reset();
        EXPECT_EQ(g_destroyed, 2);
        for (Ko::PtrT<Node>* ptr : {&first, &second, &third, &moved}) EXPECT_FALSE(*ptr);
    }
    EXPECT_FALSE(moved);
}

TEST_F(ClassTest, ExceptionsOfDeleteSlotsStayInTheDestructor) {
    int called = 0;
    {
        Ko::RefT<Node> ref(new Node);
        ref->sigDelete.connect([&](const Ko::SigVoidData&) {
            ++called;
            throw std::runtime_error("slot failed");
        });
        ref->sigDelete.connect([&](const Ko::SigVoidData&) { ++called; });
        ::testing::internal::CaptureStderr();
        EXPECT_NO_THROW(ref.reset());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("slot failed"), std::string::npos);
    }
    EXPECT_EQ(called, 2);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ClassTest, DeleteSlotReceivesItsReceivers) {
    Node receiver;
    Node* node = new Node;
    Ko::RefT<Node> ref(node);
    Ko::Class* seenPtr = nullptr;
    Ko::Class* seenRef = nullptr;
    node->sigDelete.connect(
        [&](const Ko::SigVoidData& d) {
            seenPtr = d.ptr.get();
            seenRef = d.ref.get();
        },
        Ko::PtrT<Ko::Class>(node), Ko::RefT<Ko::Class>(receiver));
    EXPECT_EQ(receiver.getNumRefs(), 2u);
    ref.reset();
    EXPECT_EQ(seenPtr, node); // still linked while the slots run
    EXPECT_EQ(seenRef, &receiver);
    EXPECT_EQ(receiver.getNumRefs(), 1u);
}

TEST_F(ClassTest, ReleasingAMillionLevelChainDoesNotRecurse) {
    // Each node owns the next: the release of the head would nest one
    // destructor per level. Every node still dies exactly once, its delete
    // slots run and weak pointers to it read null afterwards.
    constexpr int Depth = 1'000'000;
    Ko::RefT<Node> head(new Node(0));
    Node* tail = head.get();
    for (int i = 1; i < Depth; ++i) {
        tail->child = Ko::RefT<Node>(new Node(i));
        tail = tail->child.get();
    }
    Ko::PtrT<Node> watchHead(head.get());
    Ko::PtrT<Node> watchTail(tail);
    int tailSlots = 0;
    tail->sigDelete.connect([&](const Ko::SigVoidData&) { ++tailSlots; });
    head.reset();
    EXPECT_EQ(g_destroyed, Depth);
    EXPECT_EQ(tailSlots, 1);
    EXPECT_FALSE(watchHead);
    EXPECT_FALSE(watchTail);
}

TEST_F(ClassTest, ShallowReleasesDeleteAtOnce) {
    // Below the queueing depth, an owned object is gone by the time its
    // owner's destructor moves on, as it always was.
    struct Owner : Ko::Class {
        Ko::RefT<Node> owned;
        Ko::PtrT<Node> watch;
        ~Owner() override {
            owned.reset();
            *result = !watch;
        }
        bool* result = nullptr;
    };
    bool ownedGone = false;
    Ko::RefT<Owner> owner(new Owner);
    owner->result = &ownedGone;
    owner->owned = Ko::RefT<Node>(new Node);
    owner->watch = owner->owned;
    owner.reset();
    EXPECT_TRUE(ownedGone);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(FlagsTest, GuardRestoresOnlyItsBits) {
    struct Case {
        std::uint32_t initial, mask, changedInside, expectedInside, expectedAfter;
    };
    const Case cases[] = {
        {0x0, 0x1, 0x4, 0x5, 0x4}, // bit 0 back to clear, bit 2 set meanwhile is kept
        {0x1, 0x1, 0x0, 0x1, 0x1}, // bit 0 was set: stays set
        {0x6, 0x3, 0x8, 0xF, 0xE}, // bit 1 back to set, bit 0 to clear
    };
    for (const Case& c : cases) {
        Ko::Flags flags(c.initial);
        {
            Ko::Flags::Guard guard(flags, c.mask);
            flags.setFlags(c.changedInside);
            EXPECT_EQ(flags.getFlags(), c.expectedInside);
        }
        EXPECT_EQ(flags.getFlags(), c.expectedAfter);
    }
    Ko::Flags f;
    EXPECT_EQ(f.getFlags(), 0u);
    f.setFlags(0x3);
    f.clearFlags(0x1);
    EXPECT_TRUE(f.testFlags(0x3));
    EXPECT_FALSE(f.testAllFlags(0x3));
    f.setFlags(0x1, true);
    EXPECT_TRUE(f.testAllFlags(0x3));
}

// Threads

TEST_F(ClassTest, ReferencesOnManyThreadsCountExactly) {
    constexpr int Threads = 8;
    constexpr int Rounds = 20000;
    Node* node = new Node;
    Ko::RefT<Node> owner(node);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < Rounds; ++i) {
                Ko::RefT<Node> copy(owner);
                Ko::RefT<Node> moved(std::move(copy));
                Ko::PtrT<Node> weak(moved);
                EXPECT_EQ(moved->mark, Node::AliveMark);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(node->getNumRefs(), 1u);
    EXPECT_EQ(g_destroyed, 0);
    owner.reset();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ClassTest, LastReleaseOnAnyThreadDeletesOnce) {
    constexpr int Objects = 500;
    constexpr int Threads = 4;
    for (int i = 0; i < Objects; ++i) {
        Ko::RefT<Node> owner(new Node);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) threads.emplace_back([ref = owner]() mutable { ref.reset(); });
        owner.reset();
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(g_destroyed, Objects);
}

// Readers promote their weak pointers while the object dies on another
// thread: a promotion either fails or yields a living object.
TEST_F(ClassTest, WeakPromotionIsSafeAgainstConcurrentDeath) {
    constexpr int Readers = 4;
    constexpr int Objects = 3000;
    std::atomic<Node*> current{nullptr};
    std::atomic<int> round{0};
    std::atomic<int> readersDone{0};
    std::atomic<bool> stop{false};
    std::vector<Ko::PtrT<Node>> shared(Readers);
    std::atomic<long> promoted{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < Readers; ++r)
        readers.emplace_back([&, r] {
            int seen = 0;
            while (!stop) {
                const int now = round.load();
                if (now == seen) {
                    std::this_thread::yield();
                    continue;
                }
                seen = now;
                Ko::PtrT<Node> mine(shared[r]); // weak copy while it may die
                for (int k = 0; k < 50; ++k) {
                    Ko::RefT<Node> strong(mine);
                    if (strong) {
                        EXPECT_EQ(strong->mark, Node::AliveMark);
                        ++promoted;
                    }
                    Ko::PtrT<Node> again(mine);
                    if (k % 7 == 0) mine = again;
                }
                ++readersDone;
            }
        });

    for (int i = 0; i < Objects; ++i) {
        Ko::RefT<Node> owner(new Node);
        for (auto& p : shared) p = owner;
        current = owner.get();
        readersDone = 0;
        ++round;
        // Let the readers start, then die while they work.
        std::this_thread::yield();
        owner.reset();
        while (readersDone.load() < Readers) std::this_thread::yield();
    }
    stop = true;
    ++round;
    for (auto& t : readers) t.join();
    for (auto& p : shared) EXPECT_FALSE(p);
    EXPECT_EQ(g_destroyed, Objects);
    (void)current;
}

// Weak pointers are destroyed and re-aimed on one thread while their
// objects die on another.
TEST_F(ClassTest, WeakResetIsSafeAgainstConcurrentDeath) {
    constexpr int Rounds = 3000;
    for (int i = 0; i < Rounds; ++i) {
        Ko::RefT<Node> owner(new Node);
        auto weaks = std::make_unique<std::vector<Ko::PtrT<Node>>>(16, Ko::PtrT<Node>(owner));
        std::thread killer([&] { owner.reset(); });
        weaks->front() = nullptr;
        weaks.reset();
        killer.join();
    }
    EXPECT_EQ(g_destroyed, Rounds);
}

// Two threads re-aim references between the same two objects in opposite
// directions: the locks are never nested, so neither blocks the other.
TEST_F(ClassTest, OppositeRetargetingDoesNotDeadlock) {
    Ko::RefT<Node> a(new Node), b(new Node);
    auto work = [](Ko::RefT<Node> from, Ko::RefT<Node> to) {
        Ko::RefT<Node> r(from);
        for (int i = 0; i < 50000; ++i) r = (i % 2) ? from : to;
    };
    std::thread t1(work, a, b), t2(work, b, a);
    t1.join();
    t2.join();
    EXPECT_EQ(a->getNumRefs(), 1u);
    EXPECT_EQ(b->getNumRefs(), 1u);
}

} // namespace
