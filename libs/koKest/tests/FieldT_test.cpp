#include "support/Model.h"

#include <koKest/FieldT.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KestTest;
using Ko::PtrT;
using Ko::RefT;

namespace {

/// A field that records the steps of the change protocol.
template <class FT>
struct Probe : FieldT<FT> {
    std::vector<std::string> steps;

    Probe(Object& owner, const char* name) : FieldT<FT>(owner, name) {
        this->sigCanSet.connect([this](const auto&) { steps.push_back("can"); });
        this->sigSet.connect([this](const auto&) { steps.push_back("set"); });
    }

protected:
    void onSet(const typename FT::Stored& old) override {
        steps.push_back("hook");
        FieldT<FT>::onSet(old);
    }
};

struct Veto {};

/// The change protocol for one field type, with a value `a` that slots
/// accept and a value `b` that one slot refuses.
template <class FT>
void checkProtocol(typename FT::ConstReference a, typename FT::ConstReference b) {
    SCOPED_TRACE(FT::id);
    Object owner;
    Probe<FT> field(owner, "f");
    EXPECT_EQ(field.getType(), FT::id);
    EXPECT_EQ(Probe<FT>::type(), FT::id);

    field.set(a);
    EXPECT_EQ(field.steps, (std::vector<std::string>{"can", "hook", "set"}));
    EXPECT_TRUE(field.get() == a);

    // Storing the same value is not skipped; the set slot sees equal values.
    field.steps.clear();
    bool equalInSlot = false;
    auto c = field.sigSet.connect(
        [&](const typename FieldBaseT<FT>::SigSetData& d) { equalInSlot = d.oldValue == field.get(); });
    field.set(a);
    EXPECT_EQ(field.steps, (std::vector<std::string>{"can", "hook", "set"}));
    EXPECT_TRUE(equalInSlot);
    c.disconnect();

    // A refusing slot: the same exception, nothing stored, no hook, no set.
    field.sigCanSet.connect([&](const typename FieldBaseT<FT>::SigCanSetData& d) {
        if (d.value == b) throw Veto();
    });
    field.steps.clear();
    EXPECT_THROW(field.set(b), Veto);
    EXPECT_TRUE(field.get() == a);
    EXPECT_EQ(field.steps, (std::vector<std::string>{"can"}));
    // The query answers false exactly where the change raises.
    EXPECT_FALSE(field.canSet(b));
    EXPECT_TRUE(field.canSet(a));
    EXPECT_TRUE(field.get() == a);
}

} // namespace

TEST(FieldT, ChangeProtocolForEveryType) {
    Object x, y;
    checkProtocol<FieldTypeBool>(Ko::Bool(true), Ko::Bool(false));
    checkProtocol<FieldTypeInt>(1, 2);
    checkProtocol<FieldTypeReal>(1.5, 2.5);
    checkProtocol<FieldTypeString>(std::string("x"), std::string("y"));
    checkProtocol<FieldTypePtr>(PtrT<Object>(x), PtrT<Object>(y));
    checkProtocol<FieldTypeRef>(RefT<Object>(x), RefT<Object>(y));
}

TEST(FieldT, SetFromOwnValue) {
    Object owner;
    FieldString s(owner, "s", 0, "text");
    std::string old;
    s.sigSet.connect([&](const FieldString::SigSetData& d) { old = d.oldValue; });
    s.set(s.get());
    EXPECT_EQ(s.get(), "text");
    EXPECT_EQ(old, "text");
}

TEST(FieldT, CopyValuesChecksTheType) {
    Node node;
    node.s.set("abc");
    EXPECT_THROW(node.i.copyValues(node.s), ErrorTypeMismatch);
    EXPECT_EQ(node.i.get(), 0);
    Object other;
    FieldString s(other, "s");
    int sets = 0;
    s.sigSet.connect([&](const auto&) { ++sets; });
    s.copyValues(node.s);
    EXPECT_EQ(s.get(), "abc");
    EXPECT_EQ(sets, 1);
}

TEST(FieldT, CopyIntoAnotherObject) {
    Node node;
    node.r.set(2.5);
    int slotCalls = 0;
    node.r.sigSet.connect([&](const auto&) { ++slotCalls; });
    Object target;
    int added = 0;
    target.sigAddField.connect([&](const auto&) { ++added; });
    PtrT<Field> copy = node.r.copy(target);
    ASSERT_TRUE(copy);
    EXPECT_EQ(added, 1);
    auto* r = dynamic_cast<FieldReal*>(copy.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get(), 2.5);
    EXPECT_EQ(r->getName(), "r");
    EXPECT_EQ(&r->getObj(), &target);
    r->set(1.0);
    EXPECT_EQ(slotCalls, 0);

    Object owner;
    FieldInt flagged(owner, "f", 17);
    EXPECT_TRUE(flagged.isTransient());
}

TEST(FieldT, PointerEmptiesWhenTargetDies) {
    Node node;
    RefT<Object> target(new Object);
    node.p.set(PtrT<Object>(target));
    int lost = 0, can = 0, set = 0;
    node.p.sigLost.connect([&](const auto&) { ++lost; });
    node.p.sigCanSet.connect([&](const auto&) { ++can; });
    node.p.sigSet.connect([&](const auto&) { ++set; });
    target.reset();
    EXPECT_FALSE(node.p.get());
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(set, 0);
}

TEST(FieldT, PointerWatchFollowsTheValue) {
    Node node;
    int lost = 0;
    node.p.sigLost.connect([&](const auto&) { ++lost; });
    auto a = std::make_unique<Object>();
    auto b = std::make_unique<Object>();
    node.p.set(PtrT<Object>(*a));
    node.p.set(PtrT<Object>(*a)); // the same object again: still one watch
    node.p.set(PtrT<Object>(*b));
    a.reset();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(node.p.get().get(), b.get());
    b.reset();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(node.p.get());
}

// What the field's watch of its target leaves behind when the value changes
// or the field goes at the moments the target's deletion can meet it: every
// row ends with the field watching exactly the object it names, and the
// targets' delete signals holding no slot of a field that went.
TEST(FieldT, PointerWatchAtEveryTurnOfTheTarget) {
    enum class Turn {
        LostSlotRepoints,     // a slot of sigLost names another object
        DeleteSlotRepoints,   // a delete slot of the target, before the watch, names another object
        DeleteSlotClears,     // that slot empties the field
        DeleteSlotDropsField, // that slot destroys the field's owner
        FieldGoesFirst,       // the owner goes while the target lives
        CopyWatchesItsOwn,    // a copy of the field on another owner
    };
    for (const Turn turn : {Turn::LostSlotRepoints, Turn::DeleteSlotRepoints, Turn::DeleteSlotClears,
                            Turn::DeleteSlotDropsField, Turn::FieldGoesFirst, Turn::CopyWatchesItsOwn}) {
        SCOPED_TRACE(int(turn));
        auto a = std::make_unique<Object>();
        auto b = std::make_unique<Object>();
        auto node = std::make_unique<Node>();
        int lost = 0;
        if (turn != Turn::DeleteSlotDropsField && turn != Turn::FieldGoesFirst) {
            // Connected before the watch: called before it.
            a->sigDelete.connect([&](const Ko::SigVoidData&) {
                if (turn == Turn::DeleteSlotRepoints) node->p.set(PtrT<Object>(*b));
                if (turn == Turn::DeleteSlotClears) node->p.set(PtrT<Object>());
            });
        } else if (turn == Turn::DeleteSlotDropsField) {
            a->sigDelete.connect([&](const Ko::SigVoidData&) { node.reset(); });
        }
        node->p.sigLost.connect([&](const auto&) {
            // Once: at the second loss `b` itself is going.
            if (++lost == 1 && turn == Turn::LostSlotRepoints) node->p.set(PtrT<Object>(*b));
        });
        node->p.set(PtrT<Object>(*a));
        const std::size_t slotsOfA = a->sigDelete.getNumSlots();
        if (turn == Turn::FieldGoesFirst) {
            node.reset();
            EXPECT_EQ(a->sigDelete.getNumSlots(), slotsOfA - 1);
            a.reset();
            continue;
        }
        if (turn == Turn::CopyWatchesItsOwn) {
            Object other;
            PtrT<Field> copy = node->p.copy(other);
            EXPECT_EQ(a->sigDelete.getNumSlots(), slotsOfA + 1);
            a.reset();
            EXPECT_FALSE(PtrT<FieldPtr>(copy)->get());
            EXPECT_FALSE(node->p.get());
            EXPECT_EQ(lost, 1);
            continue;
        }
        a.reset();
        if (turn == Turn::DeleteSlotDropsField) {
            EXPECT_FALSE(node);
            continue;
        }
        const bool onB = turn == Turn::LostSlotRepoints || turn == Turn::DeleteSlotRepoints;
        EXPECT_EQ(lost, turn == Turn::LostSlotRepoints ? 1 : 0);
        EXPECT_EQ(node->p.get().get(), onB ? b.get() : nullptr);
        EXPECT_EQ(b->sigDelete.getNumSlots(), onB ? 1u : 0u);
        b.reset();
        EXPECT_FALSE(node->p.get());
        EXPECT_EQ(lost, turn == Turn::LostSlotRepoints ? 2 : onB ? 1 : 0);
        node.reset();
    }
}

TEST(FieldT, ReferenceKeepsOldObjectUntilSetSignalRan) {
    Node node;
    PtrT<Object> watched;
    {
        RefT<Object> obj(new Object);
        watched = obj;
        node.ref.set(obj);
    }
    ASSERT_TRUE(watched);
    bool aliveInSlot = false;
    node.ref.sigSet.connect(
        [&](const FieldRef::SigSetData& d) { aliveInSlot = d.oldValue.get() == watched.get() && watched; });
    node.ref.set(RefT<Object>());
    EXPECT_TRUE(aliveInSlot);
    EXPECT_FALSE(watched);
}

TEST(FieldT, ReferenceToResidentObjectIsLost) {
    Node node;
    int lost = 0;
    node.ref.sigLost.connect([&](const auto&) { ++lost; });
    {
        Object resident;
        node.ref.set(RefT<Object>(resident));
        EXPECT_EQ(resident.getNumRefs(), 2u);
    }
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(node.ref.get());
}

TEST(FieldT, TypedPointerRefusesOtherClasses) {
    Object owner;
    FieldPtrT<Node> field(owner, "node");
    Leaf leaf;
    Shared shared;
    field.set(PtrT<Object>(leaf));
    EXPECT_EQ(field.get().get(), &leaf);
    try {
        field.set(PtrT<Object>(shared));
        FAIL();
    } catch (const ErrorTypeMismatch& e) {
        EXPECT_EQ(e.text, "Type mismatch in field Kest_Object.node!\nTest_Shared doesn't match expected Test_Node.");
        EXPECT_EQ(e.field, &field);
    }
    EXPECT_FALSE(field.canSet(PtrT<Object>(shared)));
    EXPECT_TRUE(field.canSet(PtrT<Object>()));
    field.set(PtrT<Object>());

    Object target;
    PtrT<Field> copy = field.copy(target);
    auto* typed = dynamic_cast<FieldPtrT<Node>*>(copy.get());
    ASSERT_TRUE(typed);
    EXPECT_THROW(typed->set(PtrT<Object>(shared)), ErrorTypeMismatch);
    typed->set(PtrT<Object>(leaf));
}
