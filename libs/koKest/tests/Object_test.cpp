/*
 * Checks how an object keeps its list of fields while fields are added, removed, looked up, cloned
 * and destroyed, and how class records and a class/field map answer type questions. A field enters
 * its object's list from its own constructor, which is given the object, so the tests write a bare
 * new and leave deletion to the object. Member fields and allocated ones share that one list but
 * differ in who ends them and in what cloning or unregistering does. Signal slots look at the
 * state in the middle of a change, and weak pointers show the moment a field or object is gone.
 */
#include "support/Model.h"

#include <koKest/ClassFieldsMap.h>
#include <koKest/ClassInfo.h>
#include <koKest/Object.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace KestTest;
using Ko::PtrT;
using Ko::RefT;

TEST(ClassInfo, TypeChainsAndCommonClass) {
    EXPECT_TRUE(Leaf::classInfo.isType(Node::classInfo));
    EXPECT_TRUE(Leaf::classInfo.isType("Kest_Object"));
    EXPECT_FALSE(Node::classInfo.isType(Leaf::classInfo));
    EXPECT_FALSE(Loner::classInfo.isType("Kest_Object"));
    EXPECT_TRUE(Leaf::classInfo == "Test_Leaf");
    EXPECT_FALSE(Leaf::classInfo == Node::classInfo);

    // The copy keeps the name, so comparing with a string still succeeds, while comparing two
    // records goes by address and fails.
    ClassInfo copy = Node::classInfo;
    EXPECT_TRUE(copy == "Test_Node");
    EXPECT_FALSE(copy == Node::classInfo); // identity, not names

    // The result is the nearest class on both chains, not just any shared one: Leaf and Node meet
    // at Node itself, Leaf and Shared only further up at Object. Chains with nothing in common, or
    // a null argument, give null.
    EXPECT_EQ(findCommon(&Leaf::classInfo, &Leaf::classInfo), &Leaf::classInfo);
    EXPECT_EQ(findCommon(&Leaf::classInfo, &Shared::classInfo), &Object::classInfo);
    EXPECT_EQ(findCommon(&Leaf::classInfo, &Node::classInfo), &Node::classInfo);
    EXPECT_EQ(findCommon(&Leaf::classInfo, &Loner::classInfo), nullptr);
    EXPECT_EQ(findCommon(&Leaf::classInfo, nullptr), nullptr);
}

TEST(ClassFieldsMap, MatchesByClassChainAndField) {
    ClassFieldsMap map;
    EXPECT_FALSE(map.matches(Node::classInfo, "i"));
    // add and remove return whether the map changed, so repeating either with the same pair gives
    // false.
    EXPECT_TRUE(map.add("Test_Node", ""));
    EXPECT_FALSE(map.add("Test_Node", ""));
    // The entry names Test_Node, yet Leaf matches because the look-up follows the class chain
    // upwards. Shared has no Test_Node in its chain and does not.
    EXPECT_TRUE(map.matches(Leaf::classInfo, "anything"));
    EXPECT_FALSE(map.matches(Shared::classInfo, "p"));

    EXPECT_TRUE(map.add("", "p"));
    EXPECT_TRUE(map.matches(Shared::classInfo, "p"));
    EXPECT_FALSE(map.matches(Shared::classInfo, "q"));

    Node node;
    EXPECT_TRUE(map.matches(node.i));

    EXPECT_TRUE(map.remove("Test_Node", ""));
    EXPECT_FALSE(map.remove("Test_Node", ""));
    EXPECT_FALSE(map.matches(Leaf::classInfo, "anything"));
    // Removing one entry leaves the other in force: Leaf no longer matches for "anything" but
    // still does for "p".
    EXPECT_TRUE(map.matches(Leaf::classInfo, "p"));

    ClassFieldsMap copy(map);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(copy.matches(Leaf::classInfo, "p"));
    // Self-assignment through a reference, which compilers do not warn about.
    const ClassFieldsMap& self = copy;
    copy = self;
    EXPECT_FALSE(copy.empty());
}

TEST(Object, MemberFieldsListInConstructionOrder) {
    Node node;
    // The index of a field is its place in this order, so 3 is s, counting b, i and r before it.
    EXPECT_EQ(fieldNames(node), "b i r s p ref bs is rs ss ps refs mat note");
    EXPECT_EQ(node.getField(3).get(), &node.s);
    EXPECT_EQ(&node.s.getObj(), &node);
    EXPECT_FALSE(node.s.isAllocated());
}

TEST(Object, FindFieldByExactName) {
    Object obj;
    new FieldInt(obj, "x");
    new FieldInt(obj, "y");
    new FieldInt(obj, "x");
    // Two fields are called "x", at 0 and 2; a look-up by name returns the first.
    EXPECT_EQ(obj.findFieldIndex("x"), 0u);
    EXPECT_EQ(obj.findFieldIndex("y"), 1u);
    EXPECT_EQ(obj.findFieldIndex("X"), NoIndex);
    EXPECT_FALSE(obj.findField("X"));
    EXPECT_EQ(obj.findField(std::string("y")).get(), obj.getField(1).get());
    // Given a field instead of a name, the search goes by identity: the second "x" is found at 2,
    // where its name would have led to 0. A field of another object gives NoIndex.
    EXPECT_EQ(obj.findFieldIndex(*obj.getField(2)), 2u);
    Node other;
    EXPECT_EQ(obj.findFieldIndex(other.i), NoIndex);

    // The typed form gives the field only when it is of the asked class.
    const Object& node = other;
    EXPECT_EQ(node.findField<MFieldRefs>("refs").get(), &other.refs);
    EXPECT_FALSE(node.findField<MFieldPtrs>("refs"));
    EXPECT_FALSE(node.findField<MFieldRefs>("none"));
}

TEST(Object, FindFieldSkipsAFieldBeingDestroyed) {
    // While a member field's delete signal runs, the owner still lists it,
    // but by name only the fields still alive are found.
    std::uint64_t sIndex = 0, iIndex = NoIndex;
    {
        Node node;
        // The slot runs inside node's destructor. Members die in reverse order of construction, so
        // i, made before s, is still alive here and is found at 1. Both results start with the
        // opposite of what is expected, so a slot that never ran would fail the test.
        node.s.sigDelete.connect([&](const Ko::SigVoidData&) {
            sIndex = node.findFieldIndex("s");
            iIndex = node.findFieldIndex("i");
        });
    }
    EXPECT_EQ(sIndex, NoIndex);
    EXPECT_EQ(iIndex, 1u);
}

TEST(Object, PointersToMemberFieldsEmptyAsTheirOwnerDies) {
    // One pointer on this thread, one that another thread copies over and
    // over while the owner dies here.
    PtrT<Field> here, there;
    std::atomic<bool> copying{false};
    std::atomic<long> copies{0};
    {
        RefT<Node> node(new Node);
        here = PtrT<Field>(node->getField(1));
        there = PtrT<Field>(node->getField(3));
        std::thread copier([&] {
            // The thread reads there once, before it sets copying; the owner is not released until
            // then, so the pointer is still filled when it is copied.
            PtrT<Field> mine(there);
            for (;;) {
                PtrT<Field> again(mine);
                // The record only: a typed test would read the class of a
                // field that may be dying.
                if (!again.getClass()) break;
                mine = again;
                ++copies;
                copying = true;
            }
        });
        while (!copying) std::this_thread::yield();
        // Releasing the owner must also empty the copies the other thread makes at that moment,
        // since its loop ends only when a copy has no class. If they stayed filled, join would
        // never return.
        node.reset();
        copier.join();
    }
    EXPECT_GT(copies.load(), 0);
    EXPECT_FALSE(here);
    EXPECT_FALSE(there);
}

TEST(Object, RegisterAtIndexEmitsAddField) {
    Object obj;
    new FieldInt(obj, "a");
    new FieldInt(obj, "c");
    std::vector<std::uint64_t> added;
    // The reported index is the one the new field has at that moment: "b" goes in at 1, then "z"
    // at 0, which moves "b" on to 2.
    obj.sigAddField.connect([&](const Object::SigAddFieldData& d) { added.push_back(d.index); });
    new FieldInt(obj, 1, "b");
    new MFieldPtrs(obj, 0, "z", 0, 2);
    EXPECT_EQ(fieldNames(obj), "z a b c");
    EXPECT_EQ(added, (std::vector<std::uint64_t>{1, 0}));
}

TEST(Object, FieldListKeepsItsOrderThroughInsertsAndRemovalsAtEveryPlace) {
    // Inserts at the front, inside and at the end, with the list full (it
    // grows) and with room; removals at either end and inside. A copy of
    // the list keeps its fields alive after they were taken out.
    struct Step {
        bool insert;
        std::uint64_t index;
    };
    const Step steps[] = {{true, 0}, {true, 0}, {true, 1},  {true, 3},  {true, 2},  {false, 0}, {true, 0},
                          {true, 5}, {true, 6}, {true, 4},  {false, 7}, {false, 3}, {true, 3},  {true, 0},
                          {true, 8}, {true, 1}, {false, 1}, {false, 0}, {true, 0},  {false, 8}};
    Object obj;
    std::vector<std::string> model;
    std::vector<PtrT<Field>> removed;
    std::unique_ptr<Object::Fields> copy;
    int made = 0;
    // Then appends until the room the list takes for a big class is full,
    // and an insert inside, which grows it.
    std::vector<Step> run(std::begin(steps), std::end(steps));
    // The steps above leave 8 fields, so the appends run from index 8 to 31 and make 32. The
    // insert at 10 makes 33, and the last removal takes the one at 32.
    for (std::uint64_t size = 8; size < 32; ++size) run.push_back({true, size});
    run.push_back({true, 10});
    run.push_back({false, 32});
    for (const Step& s : run) {
        if (s.insert) {
            const std::string name = "f" + std::to_string(made++);
            new FieldInt(obj, s.index, name.c_str());
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(s.index), name);
        } else {
            // Taken once, just before the first removal, when five inserts have been made; hence
            // the size of 5 checked at the end.
            if (!copy) copy = std::make_unique<Object::Fields>(obj.getFields());
            removed.emplace_back(obj.getField(s.index));
            obj.removeField(s.index);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(s.index));
        }
        std::string expected;
        for (const std::string& name : model) expected += (expected.empty() ? "" : " ") + name;
        ASSERT_EQ(fieldNames(obj), expected);
        ASSERT_LE(obj.getNumFields(), obj.getFields().capacity());
    }
    // The first removal was made with the copy alive: its field lives on.
    ASSERT_FALSE(removed.empty());
    EXPECT_TRUE(removed.front());
    EXPECT_EQ(copy->size(), 5u);
    // The copy was the last holder of the fields it shared with the object that were since
    // removed; with it gone, each watched field must be dead.
    copy.reset();
    for (const PtrT<Field>& field : removed) EXPECT_FALSE(field);
}

TEST(Object, RemovedDynamicFieldDiesAfterTheSignal) {
    Object obj;
    new FieldInt(obj, "a");
    PtrT<Field> watched(obj.getField(0));
    bool aliveInSlot = false;
    std::string nameInSlot;
    // The slot runs while the field still exists, so it may read the name through d.field. The
    // field dies before removeField returns, which is why the name is copied out.
    obj.sigRemoveField.connect([&](const Object::SigRemoveFieldData& d) {
        aliveInSlot = bool(watched);
        nameInSlot = d.field->getName();
        EXPECT_EQ(d.index, 0u);
    });
    obj.removeField(0);
    EXPECT_TRUE(aliveInSlot);
    EXPECT_EQ(nameInSlot, "a");
    EXPECT_FALSE(watched);
    EXPECT_EQ(obj.getNumFields(), 0u);
}

TEST(Object, CloneCopiesDynamicFieldsWithoutNoCopyFlag) {
    Object obj;
    new FieldInt(obj, "skip", Field::FlagNoCopy);
    auto* kept = new FieldInt(obj, "keep", 0, 7);
    kept->sigSet.connect([](const auto&) {});
    RefT<Object> copy = obj.clone();
    ASSERT_EQ(fieldNames(*copy), "keep");
    auto* field = dynamic_cast<FieldInt*>(copy->getField(0).get());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->get(), 7);
    EXPECT_TRUE(field->isAllocated());
    EXPECT_EQ(&field->getObj(), copy.get());

    // Member fields belong to the class and are not recreated by copyFields, so a source with
    // nothing else adds nothing to the target.
    Node node; // member fields only
    Object target;
    target.copyFields(node);
    EXPECT_EQ(target.getNumFields(), 0u);
}

TEST(Object, CloneOfModelClassKeepsClassMembersAndDynamicFields) {
    Leaf leaf;
    leaf.i.set(5);
    addDynamicFields(leaf);
    RefT<Object> copy = leaf.clone();
    ASSERT_TRUE(dynamic_cast<Leaf*>(copy.get()));
    EXPECT_EQ(static_cast<Leaf&>(*copy).i.get(), 5);
    EXPECT_EQ(fieldNames(*copy), fieldNames(leaf));
}

namespace {

// The using-declaration makes unreg callable from the test.
struct UnregField : FieldInt {
    using Field::unreg;
    using FieldInt::FieldInt;
};

struct Unreg : Object {
    UnregField a{*this, "a"};
    UnregField b{*this, "b"};
};

} // namespace

TEST(Object, UnregTakesOnlyMemberFieldsOut) {
    Unreg obj;
    auto* dyn = new UnregField(obj, "d");
    int removed = 0;
    obj.sigRemoveField.connect([&](const Object::SigRemoveFieldData&) { ++removed; });
    // On an allocated field unreg does nothing: no signal, and "d" stays listed. On a member field
    // it takes the entry out, emits the signal once and sets FlagUnreg, while the field itself
    // lives on in its object.
    dyn->unreg();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(fieldNames(obj), "a b d");
    obj.a.unreg();
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(obj.a.testFlags(Field::FlagUnreg));
    EXPECT_EQ(fieldNames(obj), "b d");
}

namespace {

// Every pointer or reference field must be reported as one (a walk over the
// relations would skip it otherwise); while the object has at most 64
// fields, every other field as none.
void expectObjectFieldsKnown(const Object& obj, const std::string& step) {
    for (std::uint64_t i = 0; i < obj.getNumFields(); ++i) {
        const Field::Type t = obj.getField(i)->getType();
        const bool objects = t == Field::TypePtr || t == Field::TypeRef || t == Field::TypePtrs || t == Field::TypeRefs;
        if (objects) {
            EXPECT_TRUE(obj.mayHoldObjects(i)) << step << ": field " << i;
        } else if (obj.getNumFields() <= 64) {
            EXPECT_FALSE(obj.mayHoldObjects(i)) << step << ": field " << i;
        }
    }
}

} // namespace

TEST(Object, KnowsWhichFieldsMayHoldObjectsAcrossInsertsAndRemovals) {
    struct Step {
        const char* what;
        std::function<void(Object&)> run;
    };
    // The steps run on one object and build on each other, so their order matters. Node starts
    // with 14 fields; three inserts and two removals make 15, and the growth step makes 75. From
    // then on only pointer and reference fields are checked, as the list stays above 64.
    const Step steps[] = {
        {"a pointer before all", [](Object& o) { new FieldPtr(o, 0, "p0"); }},
        {"an int between", [](Object& o) { new FieldInt(o, 3, "i3"); }},
        {"a list of references between", [](Object& o) { new MFieldRefs(o, 7, "r7", 0, 0); }},
        {"the first removed", [](Object& o) { o.removeField(0); }},
        {"a middle one removed", [](Object& o) { o.removeField(5); }},
        {"grown past 64",
         [](Object& o) {
             for (int k = 0; k < 60; ++k) {
                 // These fields take indices 15 to 74, so the one at 63 (k = 48) is a reference.
                 // The later inserts before it push it to 64 and the removals bring it back, and
                 // it must be reported as holding objects each time.
                 if (k % 3 == 0)
                     new FieldRef(o, "ref");
                 else
                     new FieldReal(o, "real");
             }
         }},
        {"an int before all, pushing one past 64", [](Object& o) { new FieldInt(o, 0, "i0"); }},
        {"the first removed, pulling one below 64", [](Object& o) { o.removeField(0); }},
        {"a pointer list inserted at 63", [](Object& o) { new MFieldPtrs(o, 63, "ps63", 0, 0); }},
        {"the one at 63 removed", [](Object& o) { o.removeField(63); }},
    };
    Node node;
    expectObjectFieldsKnown(node, "member fields");
    for (const Step& s : steps) {
        s.run(node);
        expectObjectFieldsKnown(node, s.what);
    }
}

TEST(Object, FieldRefusedByAddSlotLeavesNoEntry) {
    Object obj;
    new FieldInt(obj, "a");
    // The slot throws while the field's constructor is still running, so the entry already made
    // has to be taken back before the exception leaves. "b" must leave no trace, and the object
    // must accept "c" once the slot is disconnected.
    auto c = obj.sigAddField.connect([](const Object::SigAddFieldData&) { throw std::runtime_error("no"); });
    EXPECT_THROW(new FieldInt(obj, "b"), std::runtime_error);
    EXPECT_EQ(fieldNames(obj), "a");
    c.disconnect();
    new FieldInt(obj, "c");
    EXPECT_EQ(fieldNames(obj), "a c");
}

namespace {
/// One link of an ownership chain: owns the next link through a reference
/// field and points back at the previous one.
class Link : public Object {
public:
    FieldRef next{*this, "next"};
    // Does not own, so that neighbours do not keep each other alive in a cycle.
    FieldPtr prev{*this, "prev"};
    static inline int destroyed = 0;
    ~Link() override { ++destroyed; }
};
} // namespace

TEST(Object, ReleasingAMillionLevelOwnershipChainDoesNotOverflowTheStack) {
    // ~Object -> field -> reference -> ~Object would nest a million times.
    constexpr int Depth = 1'000'000;
    // The counter is static and shared by all links, so it is set back before counting.
    Link::destroyed = 0;
    RefT<Link> head(new Link);
    Link* tail = head.get();
    for (int i = 1; i < Depth; ++i) {
        RefT<Link> link(new Link);
        link->prev.set(PtrT<Object>(tail));
        // The previous link now holds the new one, so it outlives the local reference and tail
        // stays valid as a plain pointer.
        tail->next.set(RefT<Object>(link));
        tail = link.get();
    }
    PtrT<Link> watchTail(tail);
    int lost = 0;
    tail->prev.sigLost.connect([&](const Ko::SigVoidData&) { ++lost; });
    // head holds the only outside reference, so the whole chain must be gone when this returns:
    // the first link and the 999,999 made in the loop.
    head.reset();
    EXPECT_EQ(Link::destroyed, Depth);
    EXPECT_FALSE(watchTail);
    // Whether the tail hears of its predecessor's death depends on which goes first, so none or
    // one signal is accepted, but not a second.
    EXPECT_LE(lost, 1);
}
