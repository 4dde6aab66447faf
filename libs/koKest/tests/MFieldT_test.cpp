#include "support/Model.h"

#include <koKest/MFieldT.h>
#include <koKest/Move.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace KestTest;
using Ko::PtrT;
using Ko::RefT;

namespace {

struct Veto {};

enum class Raises { None, Range, Mismatch, Index, Veto };

template <class F>
Raises raisedBy(F&& f) {
    try {
        f();
    } catch (const ErrorRangeOutOfRange&) {
        return Raises::Range;
    } catch (const ErrorTypeMismatch&) {
        return Raises::Mismatch;
    } catch (const ErrorIndexOutOfRange&) {
        return Raises::Index;
    } catch (const Veto&) {
        return Raises::Veto;
    }
    return Raises::None;
}

/// Every position of a pointer or reference list is found at its own
/// object, and no object lists a position where it does not stand.
template <class MF>
void expectIndexMatches(const MF& field) {
    const auto& values = field.get();
    std::map<const Ko::Class*, std::vector<std::uint64_t>> expected;
    for (std::uint64_t p = 0; p < values.size(); ++p) expected[values[p].getClass()].push_back(p);
    for (const auto& [obj, positions] : expected) {
        std::vector<std::uint64_t> found;
        for (std::uint64_t p = field.findIndex(static_cast<const Object*>(obj), 0); p != NoIndex;
             p = field.findIndex(static_cast<const Object*>(obj), p + 1))
            found.push_back(p);
        EXPECT_EQ(found, positions) << "object " << obj;
    }
}

} // namespace

TEST(MFieldT, ReplaceArgumentChecksAndQueryAgree) {
    struct Case {
        bool fix;
        std::uint64_t index, numOld, numNew;
        bool veto;
        Raises raises;
    } cases[] = {
        {false, 4, 0, 2, false, Raises::None},    // appends
        {false, 5, 0, 1, false, Raises::Range},   // index past the end
        {false, 2, 3, 0, false, Raises::Range},   // run past the end
        {false, 0, 4, 0, false, Raises::None},    // clear
        {true, 0, 4, 4, false, Raises::None},     // same count
        {true, 1, 1, 2, false, Raises::Mismatch}, // fixed count changes
        {true, 3, 2, 1, false, Raises::Range},    // range before fixed size
        {false, 1, 1, 1, true, Raises::Veto},     // a slot refuses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        Object owner;
        MFieldInts f(owner, "f", c.fix ? std::uint32_t(Field::FlagFix) : 0u, std::vector<std::int32_t>{1, 2, 3, 4});
        if (c.veto) f.sigCanReplace.connect([](const auto&) { throw Veto(); });
        int replaced = 0;
        f.sigReplace.connect([&](const auto&) { ++replaced; });
        std::vector<std::int32_t> values(c.numNew, 9);
        EXPECT_EQ(f.canReplace(c.index, c.numOld, values), c.raises == Raises::None);
        EXPECT_EQ(raisedBy([&] { f.replace(c.index, c.numOld, values); }), c.raises);
        if (c.raises != Raises::None) {
            EXPECT_EQ(f.get(), (std::vector<std::int32_t>{1, 2, 3, 4}));
            EXPECT_EQ(replaced, 0);
        } else {
            EXPECT_EQ(replaced, 1);
        }
    }
}

TEST(MFieldT, RangeErrorNamesIndexAndRange) {
    Object owner;
    MFieldInts f(owner, "f", 0, 2, 0);
    try {
        f.replace(3, 0, 1, nullptr);
        FAIL();
    } catch (const ErrorRangeOutOfRange& e) {
        EXPECT_EQ(e.text, "Range 0 at index 3 out of range in field Kest_Object.f[2]!");
    }
}

TEST(MFieldT, FixedSizeField) {
    Node node;
    int seen = 0;
    auto c = node.mat.sigReplace.connect([&](const MFieldReals::SigReplaceData& d) {
        EXPECT_EQ(d.numOld, 16u);
        EXPECT_EQ(d.numNew, 16u);
        ++seen;
    });
    std::vector<double> m(16, 1.0);
    node.mat.set(m);
    EXPECT_EQ(seen, 1);
    c.disconnect();
    EXPECT_THROW(node.mat.set(std::vector<double>(15, 1.0)), ErrorTypeMismatch);
    EXPECT_THROW(node.mat.add(1.0), ErrorTypeMismatch);
    EXPECT_THROW(node.mat.remove(0), ErrorTypeMismatch);
    EXPECT_THROW(node.mat.clear(), ErrorTypeMismatch);
    EXPECT_FALSE(node.mat.canAdd(1.0));
    EXPECT_FALSE(node.mat.canRemove(0));
    EXPECT_FALSE(node.mat.canClear());
    node.mat.set(3, 7.0);
    EXPECT_EQ(node.mat.get(3), 7.0);
    EXPECT_EQ(node.mat.getNum(), 16u);

    Object other;
    MFieldReals three(other, "v", 0, 3, 0.0);
    EXPECT_THROW(node.mat.copyValues(three), ErrorTypeMismatch);
    EXPECT_EQ(node.mat.get(3), 7.0);
}

TEST(MFieldT, SingleValueOperations) {
    Object owner;
    MFieldStrings f(owner, "f");
    f.add("b");
    f.add("a", 0);
    f.add("c", 100);
    EXPECT_EQ(f.get(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_THROW(f.remove(3), ErrorIndexOutOfRange);
    EXPECT_FALSE(f.canRemove(3));
    EXPECT_THROW(f.set(3, "x"), ErrorIndexOutOfRange);
    EXPECT_FALSE(f.canSet(3, "x"));
    f.set(1, "B");
    f.remove(0);
    EXPECT_EQ(f.get(), (std::vector<std::string>{"B", "c"}));

    std::string out[5];
    EXPECT_EQ(f.get(5, out), 2u);
    EXPECT_EQ(out[1], "c");

    // New values taken from the field itself.
    f.replace(0, 0, 2, f.get().data());
    EXPECT_EQ(f.get(), (std::vector<std::string>{"B", "c", "B", "c"}));
    EXPECT_THROW(f.set(1, f.get()), ErrorRangeOutOfRange);
    f.set(0, f.get());
    EXPECT_EQ(f.getNum(), 4u);
}

TEST(MFieldT, ReplaceSignalsCarryTheRun) {
    Object owner;
    MFieldInts f(owner, "f", 0, std::vector<std::int32_t>{1, 2, 3});
    f.sigCanReplace.connect([&](const MFieldInts::SigCanReplaceData& d) {
        EXPECT_EQ(d.index, 1u);
        EXPECT_EQ(d.numOld, 2u);
        EXPECT_EQ(d.numNew, 1u);
        EXPECT_EQ(d.values[0], 9);
    });
    f.sigReplace.connect([&](const MFieldInts::SigReplaceData& d) {
        EXPECT_EQ(d.index, 1u);
        EXPECT_EQ(d.pos, 1u);
        EXPECT_EQ(d.oldValues[0], 2);
        EXPECT_EQ(d.oldValues[1], 3);
        EXPECT_EQ(f.get(), (std::vector<std::int32_t>{1, 9}));
    });
    std::int32_t nine = 9;
    f.replace(1, 2, 1, &nine);
}

TEST(MFieldT, ObjectIndexAndLostObjects) {
    std::vector<std::uint64_t> lost;
    int replaced = 0;
    Object b;
    Object owner;
    MFieldPtrs f(owner, "f");
    auto a = std::make_unique<Object>();
    f.add(PtrT<Object>(*a));
    f.add(PtrT<Object>(b));
    f.add(PtrT<Object>(*a));
    EXPECT_EQ(f.findIndex(a.get(), 0), 0u);
    EXPECT_EQ(f.findIndex(a.get(), 1), 2u);
    EXPECT_EQ(f.findIndex(&b, 2), NoIndex);

    f.sigLost.connect([&](const MFieldPtrs::SigLostData& d) { lost.push_back(d.index); });
    f.sigReplace.connect([&](const auto&) { ++replaced; });
    a.reset();
    EXPECT_EQ(lost, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(f.getNum(), 3u);
    EXPECT_EQ(f.findIndex(PtrT<Object>(), 0), 0u);
    EXPECT_EQ(f.findIndex(PtrT<Object>(), 1), 2u);
    expectIndexMatches(f);
}

namespace {

/// Lists itself twice while it is being deleted, once its last count went:
/// a reference taken then holds no count, so the list's reference does not
/// keep it alive.
class ListsItselfWhileDying : public Object {
public:
    std::function<void(Object&)> onDying;
    ~ListsItselfWhileDying() override {
        if (onDying) onDying(*this);
    }
};

/// An object of one life kind and how its life ends outside the list.
struct Life {
    Object* obj = nullptr;
    /// Ends the object's life, or (an allocated object) drops what holds it
    /// besides the list.
    std::function<void()> end;
    /// The object lists itself as it dies (at 0 and 2) instead of before.
    bool listsItself = false;
};

struct LifeKind {
    const char* name;
    /// Whether a count held by a reference decides the object's life.
    bool counted;
    std::function<Life(std::function<void(Object&)> listIt)> make;
};

const LifeKind lifeKinds[] = {
    {"allocated, held by a reference besides the list", true,
     [](auto) {
         auto holder = std::make_shared<RefT<Object>>(new Object);
         return Life{holder->get(), [holder] { holder->reset(); }};
     }},
    {"resident: a local or member", false,
     [](auto) {
         auto place = std::make_shared<std::optional<Object>>(std::in_place);
         return Life{&**place, [place] { place->reset(); }};
     }},
    {"resident: an element of an array on the heap", false,
     [](auto) {
         std::shared_ptr<Object[]> objs(new Object[2]);
         return Life{&objs[1], [objs]() mutable { objs.reset(); }};
     }},
    {"allocated, then made resident and destroyed by its owner", false,
     [](auto) {
         auto* obj = new Object;
         obj->makeResident();
         return Life{obj, [obj] { delete obj; }};
     }},
    {"allocated, listed after its deletion began", false,
     [](std::function<void(Object&)> listIt) {
         auto holder = std::make_shared<RefT<ListsItselfWhileDying>>(new ListsItselfWhileDying);
         (*holder)->onDying = listIt;
         return Life{holder->get(), [holder] { holder->reset(); }, true};
     }},
};

/// Every life kind in a list of L, dying before the list or after it: an
/// object that may die while listed carries one watch and its death empties
/// exactly its positions; one whose count the list holds carries none and
/// lives as long as the list holds it. The index never keeps a dead object.
template <class L>
void expectEveryLifeKindLeavesTheIndex(bool listHoldsCounts) {
    using V = typename L::Value;
    for (const LifeKind& kind : lifeKinds) {
        for (const bool objectFirst : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (objectFirst ? ", the object first" : ", the list first"));
            const bool mayDieListed = !listHoldsCounts || !kind.counted;
            Object owner;
            std::optional<L> list(std::in_place, owner, "f");
            std::vector<std::uint64_t> lost;
            list->sigLost.connect([&](const typename L::SigLostData& d) { lost.push_back(d.index); });
            RefT<Object> other(new Object);
            list->add(V(other.get()));
            Life life = kind.make([&](Object& obj) {
                list->add(V(&obj), 0);
                list->add(V(&obj));
            });
            if (life.listsItself && !objectFirst) continue; // it is listed only as it dies
            const Ko::PtrT<Object> watcher(life.obj);
            const auto* addr = static_cast<const Object*>(life.obj);
            if (!life.listsItself) {
                const std::size_t slots = life.obj->sigDelete.getNumSlots();
                list->add(V(life.obj), 0);
                list->add(V(life.obj));
                EXPECT_EQ(life.obj->sigDelete.getNumSlots(), slots + (mayDieListed ? 1 : 0));
                if (!objectFirst) {
                    // The list goes first and takes its watch with it.
                    list.reset();
                    if (watcher) {
                        EXPECT_EQ(life.obj->sigDelete.getNumSlots(), slots);
                    }
                    life.end();
                    EXPECT_FALSE(watcher);
                    continue;
                }
            }
            life.end();
            if (mayDieListed) {
                EXPECT_FALSE(watcher);
                EXPECT_EQ(lost, (std::vector<std::uint64_t>{0, 2}));
                EXPECT_EQ(list->findIndex(addr), NoIndex);
                EXPECT_EQ(list->findIndex(static_cast<const Object*>(nullptr)), 0u);
                EXPECT_EQ(list->findIndex(static_cast<const Object*>(nullptr), 1), 2u);
            } else {
                // Only the list holds it now, at its places, until the list goes.
                EXPECT_TRUE(watcher);
                EXPECT_TRUE(lost.empty());
                EXPECT_EQ(list->findIndex(addr), 0u);
                EXPECT_EQ(list->findIndex(addr, 1), 2u);
            }
            EXPECT_EQ(list->findIndex(other.get()), 1u);
            expectIndexMatches(*list);
            list.reset();
            EXPECT_FALSE(watcher);
        }
    }
}

} // namespace

TEST(MFieldT, EachLifeKindInAListOfPointersLeavesTheIndexAsItDies) {
    expectEveryLifeKindLeavesTheIndex<MFieldPtrs>(false);
}

TEST(MFieldT, EachLifeKindInAListOfReferencesLeavesTheIndexAsItDies) {
    expectEveryLifeKindLeavesTheIndex<MFieldRefs>(true);
}

TEST(MFieldT, RemovingLastOccurrenceEndsTheWatch) {
    Object owner;
    MFieldPtrs f(owner, "f");
    auto a = std::make_unique<Object>();
    f.add(PtrT<Object>(*a));
    f.add(PtrT<Object>(*a));
    int lost = 0;
    f.sigLost.connect([&](const auto&) { ++lost; });
    f.remove(1);
    f.remove(0);
    a.reset();
    EXPECT_EQ(lost, 0);
}

TEST(MFieldT, IndexDuringSignals) {
    Object owner;
    MFieldPtrs f(owner, "f");
    Object a, b;
    f.add(PtrT<Object>(a));
    std::uint64_t inCan = 0, inDone = 0;
    f.sigCanReplace.connect([&](const auto&) { inCan = f.findIndex(&b); });
    f.sigReplace.connect([&](const auto&) { inDone = f.findIndex(&b); });
    f.add(PtrT<Object>(b), 0);
    EXPECT_EQ(inCan, NoIndex);
    EXPECT_EQ(inDone, 0u);
}

TEST(MFieldT, ReferenceListReleasesRemovedObjectAfterSignal) {
    Node node;
    PtrT<Object> watched;
    {
        RefT<Object> obj(new Object);
        watched = obj;
        node.refs.add(obj);
    }
    bool aliveInSlot = false;
    node.refs.sigReplace.connect(
        [&](const MFieldRefs::SigReplaceData& d) { aliveInSlot = watched && d.oldValues[0].get() == watched.get(); });
    node.refs.remove(0);
    EXPECT_TRUE(aliveInSlot);
    EXPECT_FALSE(watched);
}

TEST(MFieldT, ReferenceListReleasesManyRemovedObjectsInListOrder) {
    // Objects 0..11 in a list of references, of which 4 and 9 are held
    // elsewhere and 6 stands at two places. A change that takes a run out
    // deletes the objects nothing else holds after its signal, in the order
    // they stood; the owning receiver that the signal's record still holds
    // (its slot disconnected itself) goes before them.
    struct Case {
        const char* what;
        std::uint64_t index, numOld, numNew;
        std::vector<int> deleted;
    };
    const Case cases[] = {
        {"clear", 0, 13, 0, {0, 1, 2, 3, 5, 6, 7, 8, 10, 11}},
        {"run before the second place of 6", 2, 5, 0, {2, 3, 5}},
        {"run replaced", 1, 9, 2, {1, 2, 3, 5, 6, 7, 8}},
        {"last three", 10, 3, 0, {10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> events; // -1: the replace signal, -2: the receiver
        Node node;
        std::vector<RefT<Object>> held;
        {
            std::vector<RefT<Object>> objs;
            for (int k = 0; k < 12; ++k) {
                objs.emplace_back(new Object);
                objs.back()->sigDelete.connect([&events, k](const Ko::SigVoidData&) { events.push_back(k); });
            }
            std::vector<RefT<Object>> values(objs.begin(), objs.end());
            values.insert(values.begin() + 7, objs[6]); // 6 stands at 6 and 7
            node.refs.set(values);
            held = {objs[4], objs[9]};
        }
        RefT<Object> receiver(new Object);
        receiver->sigDelete.connect([&events](const Ko::SigVoidData&) { events.push_back(-2); });
        Ko::Signal::Connection conn;
        conn = node.refs.sigReplace.connect(
            [&events, &conn](const MFieldRefs::SigReplaceData&) {
                events.push_back(-1);
                conn.disconnect();
            },
            PtrT<Ko::Class>(), RefT<Ko::Class>(receiver));
        receiver = nullptr;
        std::vector<RefT<Object>> fresh;
        for (std::uint64_t k = 0; k < c.numNew; ++k) fresh.emplace_back(new Object);
        node.refs.replace(c.index, c.numOld, fresh);
        std::vector<int> expected{-1, -2};
        expected.insert(expected.end(), c.deleted.begin(), c.deleted.end());
        EXPECT_EQ(events, expected);
        for (const auto& h : held) EXPECT_EQ(h->getNumRefs(), node.refs.findIndex(h) == Ko::Kest::NoIndex ? 1u : 2u);
    }
}

TEST(MFieldT, TypedListsRefuseOtherClassesAtTheirIndex) {
    Object owner;
    MFieldPtrT<Node> nodes(owner, "nodes");
    MFieldPtrT2<Leaf, Shared> two(owner, "two");
    MFieldRefT<Shared> shared(owner, "shared");
    Node n1, n2;
    Shared s;
    Object plain;
    nodes.add(PtrT<Object>(n1));
    try {
        nodes.add(PtrT<Object>(s), 0);
        FAIL();
    } catch (const ErrorTypeMismatch& e) {
        EXPECT_EQ(e.text,
                  "Type mismatch in field Kest_Object.nodes[0]!\nTest_Shared doesn't match expected Test_Node.");
    }
    std::vector<PtrT<Object>> values{PtrT<Object>(n1), PtrT<Object>(), PtrT<Object>(plain)};
    try {
        nodes.set(values);
        FAIL();
    } catch (const ErrorTypeMismatch& e) {
        EXPECT_EQ(e.text,
                  "Type mismatch in field Kest_Object.nodes[2]!\nKest_Object doesn't match expected Test_Node.");
    }
    EXPECT_EQ(nodes.getNum(), 1u);
    values.pop_back();
    EXPECT_TRUE(nodes.canSet(values));

    EXPECT_FALSE(two.canAdd(PtrT<Object>(n2)));
    try {
        two.add(PtrT<Object>(n2));
    } catch (const ErrorTypeMismatch& e) {
        EXPECT_EQ(e.text,
                  "Type mismatch in field Kest_Object.two[0]!\nTest_Node doesn't match expected "
                  "Test_Leaf, Test_Shared.");
    }
    EXPECT_TRUE(two.canAdd(PtrT<Object>(s)));
    EXPECT_FALSE(shared.canAdd(RefT<Object>(plain)));
    shared.add(RefT<Object>(s));

    Object target;
    auto* copy = dynamic_cast<MFieldPtrT<Node>*>(nodes.copy(target).get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getNum(), 1u);
    EXPECT_FALSE(copy->canAdd(PtrT<Object>(s)));
    expectIndexMatches(*copy);
}

// The object index stays exact through appends, insertions, removals,
// replacements, moves and deaths in any mix.
template <class MF>
void churn(unsigned seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uint64_t lostCalls = 0;
    Object owner;
    MF field(owner, "f");
    std::vector<RefT<Object>> pool;
    for (int k = 0; k < 12; ++k) pool.emplace_back(new Object);
    // Members of an array are resident: references never delete them.
    std::array<std::optional<Object>, 4> residents;
    for (auto& r : residents) r.emplace();
    auto any = [&]() -> typename MF::Value {
        std::uint32_t k = rng() % (pool.size() + residents.size() + 1);
        if (k < pool.size()) return typename MF::Value(pool[k]);
        k -= pool.size();
        if (k < residents.size() && residents[k]) return typename MF::Value(&*residents[k]);
        return typename MF::Value();
    };
    field.sigLost.connect([&](const auto& d) {
        ++lostCalls;
        EXPECT_LT(d.index, field.getNum());
    });
    for (int step = 0; step < 400; ++step) {
        const std::uint64_t size = field.getNum();
        switch (rng() % 7) {
            case 0: field.add(any()); break;
            case 1: field.add(any(), rng() % (size + 1)); break;
            case 2:
                if (size) field.remove(rng() % size);
                break;
            case 3: {
                std::uint64_t index = rng() % (size + 1);
                std::uint64_t numOld = rng() % (size - index + 1);
                std::vector<typename MF::Value> values(rng() % 4);
                for (auto& v : values) v = any();
                field.replace(index, numOld, values);
                break;
            }
            case 4:
                if (size) field.set(rng() % size, any());
                break;
            case 5: {
                std::vector<RefT<Object>> objs{pool[rng() % pool.size()]};
                move(objs, field, rng() % (size + 2));
                break;
            }
            case 6: {
                // A resident object dies: both list types lose it.
                std::uint32_t k = rng() % residents.size();
                if (residents[k]) {
                    std::uint64_t held = 0;
                    for (const auto& v : field.get()) held += v.getClass() == &*residents[k];
                    std::uint64_t before = lostCalls;
                    residents[k].reset();
                    EXPECT_EQ(lostCalls - before, held);
                } else {
                    residents[k].emplace();
                }
                break;
            }
        }
        expectIndexMatches(field);
        // Objects that left the list are not found any more.
        for (const auto& obj : pool) {
            bool held = false;
            for (const auto& v : field.get()) held = held || v.getClass() == obj.get();
            if (!held) {
                EXPECT_EQ(field.findIndex(obj.get(), 0), NoIndex);
            }
        }
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(MFieldT, IndexStaysExactThroughAnyChanges) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        churn<MFieldPtrs>(seed);
        churn<MFieldRefs>(seed);
    }
}

TEST(MFieldT, PointerListLosesHeapObjects) {
    Object owner;
    MFieldPtrs f(owner, "f");
    std::vector<RefT<Object>> objs;
    for (int k = 0; k < 50; ++k) {
        objs.emplace_back(new Object);
        f.add(PtrT<Object>(objs.back()));
    }
    // Dying from the back, the front and the middle.
    for (int k : {49, 0, 25, 24, 26, 1}) objs[k].reset();
    expectIndexMatches(f);
    EXPECT_EQ(f.findIndex(PtrT<Object>(), 0), 0u);
    EXPECT_EQ(f.findIndex(PtrT<Object>(), 2), 24u);
    f.clear();
    expectIndexMatches(f);
}

TEST(MFieldT, ManyDeathsInRandomOrderThenEveryKindOfRead) {
    // Deaths only append their positions; the first read after them must
    // see the empty positions ascending, whatever order the deaths came in.
    Object owner;
    MFieldPtrs f(owner, "f");
    std::vector<RefT<Object>> objs;
    for (int k = 0; k < 300; ++k) {
        objs.emplace_back(new Object);
        f.add(PtrT<Object>(objs.back()));
    }
    std::vector<std::size_t> order(objs.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    order.resize(200);
    for (std::size_t k : order) objs[k].reset();
    std::sort(order.begin(), order.end());
    std::uint64_t p = 0;
    for (std::size_t k : order) {
        p = f.findIndex(PtrT<Object>(), p);
        ASSERT_EQ(p, k);
        ++p;
    }
    EXPECT_EQ(f.findIndex(PtrT<Object>(), p), NoIndex);
    expectIndexMatches(f);
    // A death after a read, then changes that cut the empty positions.
    objs[299].reset();
    f.remove(order[5]);
    f.add(PtrT<Object>(), 3);
    expectIndexMatches(f);
}

namespace {

/// One step of a removal run: 'r' removes `num` values at `index`, 'a' adds
/// object `index` of the pool at position `num`, 'v' removes at `index`
/// under a slot that refuses; `list` 0 or 1 names the list changed.
struct RunStep {
    char kind;
    int list;
    std::uint64_t index, num;
};

/// What a run of steps did: each replace signal (list, index, old count,
/// old objects, and, when the slot reads, the values it read), each step's
/// error, the lists' values at the end and the objects still alive.
/// Objects are told by their number in the pool (-1: empty).
struct RunRecord {
    std::vector<std::vector<std::int64_t>> signals;
    std::vector<int> refused;
    std::vector<std::int64_t> values[2];
    std::vector<bool> alive;
    bool operator==(const RunRecord&) const = default;
};

template <class MF>
RunRecord runSteps(const std::vector<RunStep>& steps, bool inRun, bool slotsRead) {
    RunRecord record;
    std::vector<RefT<Object>> pool;
    std::vector<PtrT<Object>> watched;
    for (int k = 0; k < 14; ++k) {
        pool.emplace_back(new Object);
        watched.emplace_back(pool.back());
    }
    const auto id = [&watched](const Ko::Class* obj) {
        for (std::size_t k = 0; k < watched.size(); ++k)
            if (obj && watched[k].get() == obj) return std::int64_t(k);
        return std::int64_t(-1);
    };
    Object owner;
    MF first(owner, "a"), second(owner, "b");
    MF* const lists[2] = {&first, &second};
    for (int k = 0; k < 12; ++k) lists[0]->add(typename MF::Value(pool[std::size_t(k)]));
    lists[0]->add(typename MF::Value(pool[6]), 2); // object 6 stands twice
    for (int k = 0; k < 6; ++k) lists[1]->add(typename MF::Value(pool[std::size_t(k)]));
    // The lists hold the only references of a reference list.
    if constexpr (std::is_same_v<typename MF::Value, RefT<Object>>) pool.resize(12);
    bool veto = false;
    for (int l = 0; l < 2; ++l) {
        MF& field = *lists[l];
        field.sigCanReplace.connect([&veto](const auto&) {
            if (veto) throw Veto();
        });
        field.sigReplace.connect([&, l](const typename MF::SigReplaceData& d) {
            std::vector<std::int64_t> entry{l, std::int64_t(d.index), std::int64_t(d.numOld)};
            for (std::uint64_t k = 0; k < d.numOld; ++k) entry.push_back(id(d.oldValues[k].getClass()));
            if (slotsRead) {
                entry.push_back(std::int64_t(field.getNum()));
                for (const auto& v : field.get()) entry.push_back(id(v.getClass()));
                expectIndexMatches(field);
            }
            record.signals.push_back(std::move(entry));
        });
    }
    const auto run = [&] {
        std::optional<detail::RemovalRun> removals;
        if (inRun) removals.emplace();
        for (const RunStep& step : steps) {
            MF& field = *lists[step.list];
            veto = step.kind == 'v';
            if (step.kind == 'a')
                field.add(typename MF::Value(pool[std::size_t(step.index)]), step.num);
            else
                field.remove(step.index, step.num);
            veto = false;
        }
    };
    record.refused.push_back(int(raisedBy(run)));
    for (int l = 0; l < 2; ++l) {
        expectIndexMatches(*lists[l]);
        for (const auto& v : lists[l]->get()) record.values[l].push_back(id(v.getClass()));
        EXPECT_EQ(lists[l]->getNum(), record.values[l].size());
    }
    pool.clear();
    for (const auto& w : watched) record.alive.push_back(bool(w));
    return record;
}

} // namespace

// Removals inside a RemovalRun signal, read, index, release and refuse as
// the same removals one by one outside one, whatever order they come in.
TEST(MFieldT, RemovalsInARunActAsOneByOne) {
    const struct Case {
        const char* what;
        std::vector<RunStep> steps;
    } cases[] = {
        {"later places first, adjacent", {{'r', 0, 9, 1}, {'r', 0, 8, 1}, {'r', 0, 7, 1}, {'r', 0, 6, 1}}},
        {"every other one, later first", {{'r', 0, 12, 1}, {'r', 0, 10, 1}, {'r', 0, 8, 1}, {'r', 0, 2, 1}}},
        {"the first place again and again", {{'r', 0, 0, 1}, {'r', 0, 0, 1}, {'r', 0, 0, 2}}},
        {"after the removed places", {{'r', 0, 3, 1}, {'r', 0, 5, 1}, {'r', 0, 9, 2}, {'r', 0, 0, 1}}},
        {"runs of several", {{'r', 0, 8, 3}, {'r', 0, 2, 2}, {'r', 0, 5, 1}}},
        {"a run across the removed places", {{'r', 0, 6, 1}, {'r', 0, 4, 4}, {'r', 0, 1, 1}}},
        {"the last place and everything", {{'r', 0, 12, 1}, {'r', 0, 0, 12}}},
        {"two lists in turn", {{'r', 0, 10, 1}, {'r', 1, 4, 1}, {'r', 0, 8, 1}, {'r', 1, 2, 1}, {'r', 0, 6, 1}}},
        {"an add between removals", {{'r', 0, 9, 1}, {'a', 0, 13, 3}, {'r', 0, 5, 1}, {'r', 0, 4, 1}}},
        {"a refused removal ends the run", {{'r', 0, 9, 1}, {'r', 0, 7, 1}, {'v', 0, 5, 1}, {'r', 0, 3, 1}}},
        {"a place past the end", {{'r', 0, 11, 1}, {'r', 0, 12, 1}}},
    };
    for (const Case& c : cases) {
        for (const bool slotsRead : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (slotsRead ? ", slots read" : ""));
            EXPECT_TRUE(runSteps<MFieldPtrs>(c.steps, true, slotsRead) ==
                        runSteps<MFieldPtrs>(c.steps, false, slotsRead));
            EXPECT_TRUE(runSteps<MFieldRefs>(c.steps, true, slotsRead) ==
                        runSteps<MFieldRefs>(c.steps, false, slotsRead));
        }
    }
}

// A list that goes while its removed places are kept takes them along;
// the run's end then finds nothing to close.
TEST(MFieldT, AListGoneInARun) {
    std::vector<RefT<Object>> pool;
    for (int k = 0; k < 4; ++k) pool.emplace_back(new Object);
    detail::RemovalRun run;
    {
        auto owner = std::make_unique<Node>();
        for (const auto& obj : pool) owner->refs.add(obj);
        owner->refs.remove(2);
        owner->refs.remove(0);
    }
    Node other;
    for (const auto& obj : pool) other.refs.add(obj);
    other.refs.remove(1);
    EXPECT_EQ(other.refs.getNum(), 3u);
    EXPECT_EQ(other.refs.get(1).get(), pool[2].get());
}
