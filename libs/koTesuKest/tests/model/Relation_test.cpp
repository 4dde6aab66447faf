/*
 * Drives relations that are held on two sides: a single field or a list on one object, and the
 * partner field on the other that points back. The tests change one side and then read the value
 * and the partner link on both. Lists keep their links in a second sequence parallel to the
 * values, so the checks often compare both at the same index. Signal slots log the order of vetoes
 * and notifications, or throw to refuse a change halfway. The rollback tests render both sides as
 * text and compare it before and after a refusal. The last tests cover what is cut when an object
 * leaves its project and how an object finds its project through its links.
 */
#include <koKest/Path.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using Ko::Kest::ErrorFieldLocked;
using Ko::Kest::ErrorTypeMismatch;
using Obj = Ko::Kest::Object;

// A class with one field of each relation kind and a plain pointer field.
class Node : public DataClass {
public:
    static const Ko::Kest::ClassInfo classInfo;
    // Each list of back-field names ends with a null pointer, so the array size is the number of
    // names plus one: primNames holds three names in four places.
    static const char* const upNames[2];
    static const char* const downNames[2];
    static const char* const primNames[4];
    static const char* const holderNames[2];
    static const char* const primBackNames[2];
    static const char* const heldBackNames[2];

    const Ko::Kest::ClassInfo& getClassInfo() const override { return classInfo; }

    FieldPtrDblLink up{*this, "up", upNames, 0};             // back side of "down"
    MFieldRefDblLink down{*this, "down", downNames, 0};      // owning list
    FieldPtrDblLink nameless{*this, "nameless", nullptr, 0}; // no back-field names
    Ko::Kest::FieldPtr plain{*this, "plain"};                // not a relation field
    FieldPtrDblLink prim{*this, "prim", primNames, 0};       // three candidate lists
    MFieldRefDblLink points{*this, "points", primBackNames, 0};
    MFieldRefDblLink lines{*this, "lines", primBackNames, 0};
    MFieldRefDblLink tris{*this, "tris", primBackNames, 0};
    FieldRefDblLink holder{*this, "holder", holderNames, 0}; // owning single side
    MFieldPtrDblLink held{*this, "held", heldBackNames, 0};
    MFieldPtrDblLink namelessList{*this, "namelessList", nullptr, 0};
};

// The second member is the class name that error texts quote. A class that does not override
// getClassInfo reports its base's name instead.
const Ko::Kest::ClassInfo Node::classInfo = {&DataClass::classInfo, "TestNode"};
const char* const Node::upNames[2] = {"down", nullptr};
const char* const Node::downNames[2] = {"up", nullptr};
const char* const Node::primNames[4] = {"points", "lines", "tris", nullptr};
const char* const Node::holderNames[2] = {"held", nullptr};
const char* const Node::primBackNames[2] = {"prim", nullptr};
const char* const Node::heldBackNames[2] = {"holder", nullptr};

// Owns frames like a body, but is no body: a frame's typed "refCS" refuses it.
class FakeBody : public DataClass {
public:
    static const Ko::Kest::ClassInfo classInfo;
    const Ko::Kest::ClassInfo& getClassInfo() const override { return classInfo; }
    // Borrowing the back names of Body's list lets this list pass as a partner by name, so that a
    // refusal can come only from the type of the frame's side.
    MFieldRefDblLink frames{*this, "frames", Body::FieldFramesBackFields, 0};
};
const Ko::Kest::ClassInfo FakeBody::classInfo = {&DataClass::classInfo, "TestFakeBody"};

// The returned reference is what keeps the object alive; tests that want an object to die reset it
// or let it go out of scope.
template <class T>
RefT<T> make() {
    return RefT<T>(new T);
}

// Gives the complete message, so a test also proves which side refused: for TestNode and nameless
// it ends in "TestNode.nameless!".
std::string lockedText(const char* cls, const char* field) {
    return std::string("Illegal write access to locked field ") + cls + "." + field + "!";
}

// Records the emissions of the signals it watches, in order.
struct Events {
    std::vector<std::string> log;

    // The slots capture this, so an Events object must stay at its address while the watched
    // fields can still emit. Tests connect it after their setup, which keeps the setup's own
    // emissions out of the log.
    template <class F>
    void watchSingle(F& field, const std::string& name) {
        // The "can" signal comes before the value changes and may veto by throwing; the other
        // reports the change. A generic parameter lets one slot fit fields with different signal
        // data.
        field.sigCanSet.connect([this, name](const auto&) { log.push_back(name + " canSet"); });
        field.sigSet.connect([this, name](const auto&) { log.push_back(name + " set"); });
    }
    template <class F>
    void watchList(F& field, const std::string& name) {
        field.sigCanReplace.connect([this, name](const auto&) { log.push_back(name + " canReplace"); });
        field.sigReplace.connect([this, name](const auto&) { log.push_back(name + " replace"); });
    }
};

// ---- single side ---------------------------------------------------------------------------

TEST(FieldDblLinkTest, WithoutNamesRefusesEveryTargetAndIsTransient) {
    auto a = make<Node>();
    auto b = make<Node>();
    try {
        a->nameless.set(PtrT<Obj>(b));
        FAIL();
    } catch (const ErrorFieldLocked& e) {
        EXPECT_EQ(e.getFullText(), lockedText("TestNode", "nameless"));
    }
    EXPECT_FALSE(a->nameless.get());
    // Clearing needs no partner, so it is accepted even by a field that refuses every target.
    a->nameless.set(PtrT<Obj>());
    EXPECT_TRUE(a->nameless.isTransient());
    EXPECT_FALSE(a->up.isTransient());
}

// A refusal must come before the old link is cut. The checks therefore read the old relation from
// both ends: the child's value and link, and the parent's entry.
TEST(FieldDblLinkTest, RefusesTargetsWithoutAPartnerAndKeepsItsLink) {
    auto parent = make<Node>();
    auto child = make<Node>();
    auto body = make<Body>();
    child->up.set(PtrT<Obj>(parent));
    // A target without a field of that name, and one whose field is a plain
    // pointer field, are both refused.
    auto plainOwner = make<Class>();
    EXPECT_THROW(child->up.set(PtrT<Obj>(plainOwner)), ErrorFieldLocked);
    EXPECT_THROW(child->prim.set(PtrT<Obj>(body)), ErrorFieldLocked);
    EXPECT_EQ(child->up.get().getClass(), parent.get());
    EXPECT_EQ(child->up.getLink().get(), &parent->down);
    ASSERT_EQ(parent->down.getNum(), 1u);
    EXPECT_EQ(parent->down.get(0).getClass(), child.get());
}

TEST(FieldDblLinkTest, FirstNamedFieldOfTheTargetWins) {
    auto proto = make<Node>();
    auto prim = make<Node>();
    // The target offers points, lines and tris, and the owner goes into one of them only, the
    // first.
    prim->prim.set(PtrT<Obj>(proto));
    EXPECT_EQ(proto->points.getNum(), 1u);
    EXPECT_EQ(proto->lines.getNum(), 0u);
    // Added from the list side, the chosen list is kept.
    auto prim2 = make<Node>();
    // Starting from a list, no search by name takes place on the owner's side for a better
    // candidate: the link leads to tris although points comes first in primNames.
    proto->tris.add(PtrT<Obj>(prim2));
    EXPECT_EQ(prim2->prim.get().getClass(), proto.get());
    EXPECT_EQ(prim2->prim.getLink().get(), &proto->tris);
}

TEST(FieldDblLinkTest, PartnerIsFoundWhereverDynamicFieldsMovedIt) {
    // Objects of one class hold their partner field at one position: a
    // target whose fields were shifted, or that carries the name first on
    // another field, is searched all the same.
    auto a = make<Node>();
    auto b = make<Node>();
    auto c = make<Node>();
    // Inserting at position 0 shifts the other fields of b by one, so the place where "down" was
    // found in a is wrong for b. No pointer is kept, as the constructor adds the field to the
    // object.
    new Ko::Kest::FieldInt(*b, 0, "extra");
    // Here the first field called "down" is an integer. It hides the real list behind it, and the
    // target is refused.
    new Ko::Kest::FieldInt(*c, 0, "down");
    // The second round repeats the lookups after both layouts have been seen, so a position
    // remembered from the first round would show up as a wrong link.
    for (int round = 0; round < 2; ++round) {
        auto child = make<Node>();
        child->up.set(PtrT<Obj>(a));
        EXPECT_EQ(child->up.getLink().get(), &a->down);
        child->up.set(PtrT<Obj>(b));
        EXPECT_EQ(child->up.getLink().get(), &b->down);
        // The child's reference ends with the round, but "down" is an owning list and keeps it.
        // The count is therefore 1 after the first round and 2 after the second.
        EXPECT_EQ(b->down.getNum(), std::uint64_t(round + 1));
        EXPECT_THROW(child->up.set(PtrT<Obj>(c)), ErrorFieldLocked);
        EXPECT_EQ(child->up.get().getClass(), b.get());
    }
}

TEST(FieldDblLinkTest, PartnerIsTheFirstOfItsNameAmongDynamicFields) {
    // Targets of one class whose partner lists are dynamic fields: where
    // one target holds its partner says nothing of the next, whose first
    // list of the name may stand before that position.
    class Bare : public DataClass {};
    auto first = make<Bare>();
    // The integer pushes the list of this object one place back. That place holds laterList in the
    // second object, so reusing the position found here would link the wrong list, although its
    // name and kind fit.
    new Ko::Kest::FieldInt(*first, "other");
    auto* firstList = new MFieldPtrDblLink(*first, "down", Node::downNames, 0);
    auto second = make<Bare>();
    auto* secondList = new MFieldPtrDblLink(*second, "down", Node::downNames, 0);
    auto* laterList = new MFieldPtrDblLink(*second, "down", Node::downNames, 0);
    for (int round = 0; round < 2; ++round) {
        auto child = make<Node>();
        child->up.set(PtrT<Obj>(first));
        EXPECT_EQ(child->up.getLink().get(), firstList);
        child->up.set(PtrT<Obj>(second));
        EXPECT_EQ(child->up.getLink().get(), secondList);
        // This list holds plain pointers, so the child dies at the end of the round. Its entry
        // stays as an empty one, which is why the count still grows from 1 to 2.
        EXPECT_EQ(secondList->getNum(), std::uint64_t(round + 1));
        EXPECT_EQ(laterList->getNum(), 0u);
    }
}

TEST(FieldDblLinkTest, SettingTheSameTargetMovesTheOwnerToTheEnd) {
    auto proto = make<BodyProto>();
    auto b1 = make<Body>();
    auto b2 = make<Body>();
    b1->bodyProto.set(PtrT<Obj>(proto));
    b2->bodyProto.set(PtrT<Obj>(proto));
    Events events;
    events.watchList(proto->bodies, "bodies");
    // Setting by object is not skipped when the target is unchanged. The list goes from b1, b2 to
    // b2 alone and then to b2, b1, which gives one canReplace and replace pair for the removal and
    // one for the append.
    b1->bodyProto.set(PtrT<Obj>(proto));
    ASSERT_EQ(proto->bodies.getNum(), 2u);
    EXPECT_EQ(proto->bodies.get(0).getClass(), b2.get());
    EXPECT_EQ(proto->bodies.get(1).getClass(), b1.get());
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"bodies canReplace", "bodies replace", "bodies canReplace", "bodies replace"}));
}

TEST(FieldDblLinkTest, NewTargetSignalsOldThenNewPartnerInsideItsOwnChange) {
    auto protoA = make<BodyProto>();
    auto protoB = make<BodyProto>();
    auto body = make<Body>();
    body->bodyProto.set(PtrT<Obj>(protoA));
    Events events;
    events.watchSingle(body->bodyProto, "bodyProto");
    events.watchList(protoA->bodies, "A");
    events.watchList(protoB->bodies, "B");
    body->bodyProto.set(PtrT<Obj>(protoB));
    // The field asks its own observers first and tells them last. In between the old list lets go
    // before the new one takes over, so a slot on sigSet sees both lists in their final state.
    EXPECT_EQ(events.log, (std::vector<std::string>{"bodyProto canSet", "A canReplace", "A replace", "B canReplace",
                                                    "B replace", "bodyProto set"}));
    EXPECT_EQ(protoA->bodies.getNum(), 0u);
    ASSERT_EQ(protoB->bodies.getNum(), 1u);
    EXPECT_EQ(protoB->bodies.get(0).get(), body.get());
}

TEST(FieldDblLinkTest, LinkingTheCurrentPartnerAgainDoesNothing) {
    auto body = make<Body>();
    auto frame = make<Frame>();
    body->frames.add(PtrT<Obj>(frame));
    Events events;
    events.watchSingle(frame->refCS, "refCS");
    events.watchList(body->frames, "frames");
    // Passing the partner field instead of an object is the call a partner makes. When that link
    // already stands it ends before any signal, unlike a set by object, which takes the owner out
    // and appends it again.
    frame->refCS.set(body->frames);
    EXPECT_TRUE(events.log.empty());
}

TEST(FieldDblLinkTest, TypedSideRefusesOtherClassesAfterTheNameCheck) {
    auto frame = make<Frame>();
    auto fake = make<FakeBody>();
    try {
        // The fake has a relation list named "frames", so the lookup succeeds and the class check
        // refuses afterwards. The error is therefore a type mismatch and not a locked field.
        frame->refCS.set(PtrT<Obj>(fake));
        FAIL();
    } catch (const ErrorTypeMismatch& e) {
        EXPECT_EQ(e.getFullText(), "Type mismatch in field TesuFrame.refCS!");
    }
    EXPECT_FALSE(frame->refCS.get());
    // The refusal must not leave an entry in the list of the refused target either.
    EXPECT_EQ(fake->frames.getNum(), 0u);
}

TEST(FieldDblLinkTest, OwningSideFacesOnlyWeakPartners) {
    auto a = make<Node>();
    auto b = make<Node>();
    // Here the single side holds the strong reference and the list merely points back, the reverse
    // of "up" and "down".
    a->holder.set(RefT<Obj>(b));
    EXPECT_EQ(b->held.getNum(), 1u);
    EXPECT_EQ(b->held.get(0).getClass(), a.get());
    // An owning single side never faces an owning list.
    EXPECT_THROW(a->holder.set(b->points), ErrorFieldLocked);
    a->holder.unset();
    EXPECT_EQ(b->held.getNum(), 0u);
    EXPECT_FALSE(a->holder.get());
}

TEST(FieldDblLinkTest, ARelationMayLinkAnObjectToItself) {
    auto n = make<Node>();
    // The owning list now holds a reference to its own object.
    n->up.set(PtrT<Obj>(n));
    ASSERT_EQ(n->down.getNum(), 1u);
    EXPECT_EQ(n->down.get(0).getClass(), n.get());
    // Clearing the list also breaks the cycle; without it the object would keep itself alive after
    // the test.
    n->down.clear();
    EXPECT_FALSE(n->up.get());
}

TEST(FieldDblLinkTest, LostSignalFiresWhenTheTargetGoes) {
    auto body = make<Body>();
    auto proto = make<BodyProto>();
    body->bodyProto.set(PtrT<Obj>(proto));
    int lost = 0;
    body->bodyProto.sigLost.connect([&](const Ko::SigVoidData&) { ++lost; });
    // The body does not own its prototype, so this drops the last reference. Both the value and
    // the link have to become empty, as either would otherwise dangle.
    proto.reset();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(body->bodyProto.get());
    EXPECT_FALSE(body->bodyProto.getLink());
}

// ---- the weak side of an owning relation ----------------------------------------------------

TEST(FieldDblLinkTest, ClearingTheWeakSideKeepsTheOwnerAliveThroughTheChange) {
    auto project = make<Project>();
    Body* body = nullptr;
    {
        // The inner scope ends the local reference, so the raw pointer is valid only as long as
        // the project's list holds the body.
        auto b = make<Body>();
        project->bodies.add(PtrT<Obj>(b));
        body = b.get();
    }
    // The project's list holds the last reference; the body leaves it from
    // its own side and lives until its field's change is complete.
    bool alive = true;
    body->sigDelete.connect([&](const Ko::SigVoidData&) { alive = false; });
    int sets = 0;
    body->project.sigSet.connect([&](const auto&) { ++sets; });
    // This takes away the last reference from inside a method of the body's own field. The set
    // signal must still be sent before the body goes, and the body must not be touched after this
    // line.
    body->project.set(PtrT<Obj>());
    EXPECT_EQ(sets, 1);
    EXPECT_FALSE(alive);
    EXPECT_EQ(project->bodies.getNum(), 0u);
}

// ---- lists ---------------------------------------------------------------------------------

TEST(MFieldDblLinkTest, DuplicatesAreRefusedEmptiesMayRepeat) {
    auto project = make<Project>();
    auto b1 = make<Body>();
    auto b2 = make<Body>();
    project->bodies.add(PtrT<Obj>(b1));
    try {
        // The second argument is the position. Inserting in front of the existing entry replaces
        // nothing, so the old b1 stays and the new one is a duplicate.
        project->bodies.add(PtrT<Obj>(b1), 0);
        FAIL();
    } catch (const ErrorFieldLocked& e) {
        EXPECT_EQ(e.getFullText(), lockedText("TesuProject", "bodies"));
    }
    // Neither value is in the list yet; they collide with each other. The check covers the whole
    // input before anything is stored, so b2 gets no link.
    const std::vector<RefT<Obj>> twice = {b2, b2};
    EXPECT_THROW(project->bodies.set(twice), ErrorFieldLocked);
    EXPECT_EQ(project->bodies.getNum(), 1u);
    EXPECT_FALSE(b2->project.get());
    // Here b1 may return because the whole old content is being replaced. Empty entries take up a
    // place in the links too, so the link of b1 stands at index 1.
    const std::vector<RefT<Obj>> empties = {RefT<Obj>(), b1, RefT<Obj>()};
    project->bodies.set(empties);
    EXPECT_EQ(project->bodies.getNum(), 3u);
    EXPECT_EQ(b1->project.get().getClass(), project.get());
    EXPECT_EQ(project->bodies.getLinks()[1].get(), &b1->project);
}

// A new value may stand once in the list: against the values kept before and
// after the replaced run, and against the other new values; the values of the
// run itself may come back.
TEST(MFieldDblLinkTest, DuplicatesAreFoundOnBothSidesOfTheReplacedRun) {
    struct Case {
        const char* what;
        // The run is numOld entries from index on; the entries outside it are kept. The sum may
        // not pass the 4 bodies listed at the start.
        std::uint64_t index, numOld;
        std::string values; // letters of bodies a to e, '-' for empty
        bool accepted;
    };
    // Every case starts from the list a b c d, with e not listed. With index 1, run length 2 and
    // "ceb", a and d are kept and the result is a c e b d. With "becb" the b of the run would come
    // back twice, so it is refused. With run length 0 nothing is given up, and even a listed value
    // counts as kept.
    const Case cases[] = {
        {"run reordered", 1, 2, "cb", true},
        {"a value replaced by itself", 1, 1, "b", true},
        {"the whole list reversed", 0, 4, "dcba", true},
        {"appended with empties", 4, 0, "e--", true},
        {"a new value twice", 1, 2, "ee", false},
        {"values of the run among new ones", 1, 2, "ceb", true},
        {"a value of the run twice", 1, 2, "bb", false},
        {"a value of the run twice among new ones", 1, 2, "becb", false},
        {"a new value twice among values of the run", 1, 2, "cebe", false},
        {"a value of a longer run twice at its ends", 0, 4, "dcbad", false},
        {"a value kept before the run", 1, 1, "a", false},
        {"a value kept after the run", 1, 1, "d", false},
        {"a value kept just before the run", 2, 2, "b", false},
        {"the last new value kept after the run", 0, 1, "ed", false},
        {"inserted before its own place", 0, 0, "d", false},
        {"appended although listed", 4, 0, "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto project = make<Project>();
        std::vector<RefT<Obj>> bodies;
        for (int i = 0; i < 5; ++i) bodies.emplace_back(make<Body>());
        // The fifth body is left out so that a case can bring in a value that is new to the list.
        project->bodies.set(std::vector<RefT<Obj>>(bodies.begin(), bodies.begin() + 4));
        std::vector<RefT<Obj>> values;
        // The letter gives the index: 'c' minus 'a' is 2, the third body.
        for (char v : c.values) values.push_back(v == '-' ? RefT<Obj>() : bodies[std::size_t(v - 'a')]);
        const std::vector<RefT<Obj>> before = project->bodies.get();
        // The question must give the same answer as the change itself, and it must not alter the
        // list, since replace runs on the same content right after it.
        EXPECT_EQ(project->bodies.canReplace(c.index, c.numOld, values), c.accepted);
        if (c.accepted) {
            project->bodies.replace(c.index, c.numOld, values);
            // For "ceb" over a run of two this is 4 - 2 + 3 = 5. No case replaces more than 4, so
            // the unsigned difference cannot wrap.
            EXPECT_EQ(project->bodies.getNum(), 4 - c.numOld + values.size());
        } else {
            EXPECT_THROW(project->bodies.replace(c.index, c.numOld, values), ErrorFieldLocked);
            EXPECT_EQ(project->bodies.get(), before);
        }
    }
}

TEST(MFieldDblLinkTest, ListWithoutNamesIsFilledOnlyFromThePartnerSide) {
    auto n = make<Node>();
    auto other = make<Node>();
    EXPECT_TRUE(n->namelessList.isTransient());
    // With no names to look for, the list cannot find the partner field in the new value and
    // refuses before storing it.
    EXPECT_THROW(n->namelessList.add(PtrT<Obj>(other)), ErrorFieldLocked);
    EXPECT_EQ(n->namelessList.getNum(), 0u);
    // A state's "parent" has no names: only the owner's "states" sets it.
    auto body = make<Body>();
    auto state = make<State>();
    EXPECT_THROW(state->parent.set(PtrT<Obj>(body)), ErrorFieldLocked);
    // The owner's list knows the name of the state's field and links it from its side, although
    // the same field has just refused a direct set. Clearing the list empties it the same way.
    body->states.add(PtrT<Obj>(state));
    EXPECT_EQ(state->parent.get().getClass(), body.get());
    EXPECT_TRUE(state->parent.isTransient());
    body->states.clear();
    EXPECT_FALSE(state->parent.get());
}

TEST(MFieldDblLinkTest, MovingBetweenOwningListsSignalsTheOldListFirst) {
    auto body1 = make<Body>();
    auto body2 = make<Body>();
    auto frame = make<Frame>();
    body1->frames.add(PtrT<Obj>(frame));
    Events events;
    events.watchList(body1->frames, "body1.frames");
    events.watchList(body2->frames, "body2.frames");
    events.watchSingle(frame->refCS, "refCS");
    // From here on body1's list holds the only reference. The frame has to survive the moment when
    // the old list has let go.
    frame.reset(); // the lists hold it
    body2->frames.add(body1->frames.get(0));
    // The new list asks first and reports last. Nested in between, the frame switches to its new
    // body and then the old list drops its entry, so the frame is out of the old list before the
    // new one reports.
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"body2.frames canReplace", "refCS canSet", "refCS set",
                                        "body1.frames canReplace", "body1.frames replace", "body2.frames replace"}));
    EXPECT_EQ(body1->frames.getNum(), 0u);
    ASSERT_EQ(body2->frames.getNum(), 1u);
    EXPECT_EQ(RefT<Frame>(body2->frames.get(0))->refCS.get().get(), body2.get());
}

TEST(MFieldDblLinkTest, ReorderingAnOwningListLeavesPartnersAlone) {
    auto project = make<Project>();
    auto b1 = make<Body>();
    auto b2 = make<Body>();
    project->bodies.set(std::vector<RefT<Obj>>{b1, b2});
    Events events;
    events.watchSingle(b1->project, "b1");
    events.watchSingle(b2->project, "b2");
    // Both bodies stay in the list, so their own fields have nothing to change and send nothing.
    // The links must still follow the new order, or index 0 would pair b2 with the field of b1.
    project->bodies.set(std::vector<RefT<Obj>>{b2, b1});
    EXPECT_TRUE(events.log.empty());
    EXPECT_EQ(project->bodies.getLinks()[0].get(), &b2->project);
    EXPECT_EQ(project->bodies.getLinks()[1].get(), &b1->project);
}

TEST(MFieldDblLinkTest, ReorderingAPointerListRelinksPartners) {
    auto proto = make<BodyProto>();
    auto b1 = make<Body>();
    auto b2 = make<Body>();
    proto->bodies.set(std::vector<PtrT<Obj>>{b1, b2});
    EXPECT_EQ(b1->bodyProto.get().get(), proto.get());
    Events events;
    events.watchSingle(b1->bodyProto, "b1");
    proto->bodies.set(std::vector<PtrT<Obj>>{b2, b1});
    // Unlike the owning list above, this one lets b1 go and links it again, hence two pairs of
    // signals. The end state is the same as if it had just been moved.
    EXPECT_EQ(events.log, (std::vector<std::string>{"b1 canSet", "b1 set", "b1 canSet", "b1 set"}));
    EXPECT_EQ(b1->bodyProto.get().get(), proto.get());
    EXPECT_EQ(proto->bodies.getLinks()[1].get(), &b1->bodyProto);
}

TEST(MFieldDblLinkTest, RemovingARunDropsPartnersFromTheLast) {
    auto project = make<Project>();
    std::vector<RefT<Body>> bodies;
    Events events;
    for (int i = 0; i < 6; ++i) {
        bodies.push_back(make<Body>());
        project->bodies.add(PtrT<Obj>(bodies.back()));
        // Connected after the add, so that the log holds only removals. The loop index is captured
        // by value, since it changes before the slot runs.
        bodies.back()->project.sigSet.connect(
            [&events, i](const auto&) { events.log.push_back("b" + std::to_string(i)); });
    }
    // Takes out the entries 2, 3 and 4 and tells their partners backwards. The sixth body then
    // moves from index 5 to index 2. The vector keeps the removed bodies alive.
    project->bodies.remove(2, 3);
    EXPECT_EQ(events.log, (std::vector<std::string>{"b4", "b3", "b2"}));
    EXPECT_EQ(project->bodies.getNum(), 3u);
    EXPECT_EQ(project->bodies.getLinks().size(), 3u);
    EXPECT_EQ(project->bodies.get(2).getClass(), bodies[5].get());
}

// Paths onto several places of a relation list, removed later ones first:
// values and links stay in step, each removed body drops its relation.
TEST(MFieldDblLinkTest, PathRemovalsKeepValuesAndLinksInStep) {
    auto project = make<Project>();
    std::vector<RefT<Body>> bodies;
    for (int i = 0; i < 8; ++i) {
        bodies.push_back(make<Body>());
        project->bodies.add(PtrT<Obj>(bodies.back()));
    }
    std::vector<Ko::Kest::Path> paths;
    // The indices refer to the list as it is now. If entry 1 went first, index 2 would name the
    // fourth body instead of the third; taking 7, 5, 2, 1 keeps the remaining indices right.
    for (const std::uint64_t at : {1u, 2u, 5u, 7u}) {
        paths.emplace_back(*project);
        paths.back().pushValue(project->bodies, at);
    }
    Ko::Kest::removeObjs(std::move(paths));
    ASSERT_EQ(project->bodies.getNum(), 4u);
    ASSERT_EQ(project->bodies.getLinks().size(), 4u);
    for (const int i : {0, 3, 4, 6}) EXPECT_EQ(bodies[std::size_t(i)]->project.get().get(), project.get()) << i;
    for (const int i : {1, 2, 5, 7}) EXPECT_FALSE(bodies[std::size_t(i)]->project.get()) << i;
    const int kept[] = {0, 3, 4, 6};
    // This loop goes by place in the list and the ones above by body: the value and the link at
    // each place must belong to the same survivor.
    for (std::uint64_t k = 0; k < 4; ++k) {
        EXPECT_EQ(project->bodies.get(k).getClass(), bodies[std::size_t(kept[k])].get()) << k;
        EXPECT_EQ(project->bodies.getLinks()[k].get(), &bodies[std::size_t(kept[k])]->project) << k;
    }
}

TEST(MFieldDblLinkTest, RemovingAPartnerRemovesItsFirstEntryOnly) {
    auto n = make<Node>();
    auto other = make<Node>();
    auto child = make<Node>();
    // Not listed: nothing changes.
    n->held.remove(child->holder);
    // Removing a partner that is not listed is no error, so a partner can withdraw without asking
    // first.
    EXPECT_EQ(n->held.getNum(), 0u);
    // Added twice from the partner side (no duplicate check on that path),
    // removed once: the first entry goes.
    n->held.add(child->holder);
    n->held.add(child->holder);
    EXPECT_EQ(n->held.getNum(), 2u);
    n->held.remove(child->holder);
    EXPECT_EQ(n->held.getNum(), 1u);
    // A value and its link go together; if just one were removed, later entries would be paired
    // with the wrong partner.
    EXPECT_EQ(n->held.getLinks().size(), 1u);
    // The names of "held" contain only "holder", so a field called "up" cannot join, even when it
    // is handed over directly.
    EXPECT_THROW(n->held.add(other->up), ErrorFieldLocked);
}

TEST(MFieldDblLinkTest, DestroyedEntryBecomesEmptyInPlace) {
    auto proto = make<BodyProto>();
    auto b1 = make<Body>();
    auto b2 = make<Body>();
    b1->bodyProto.set(PtrT<Obj>(proto));
    b2->bodyProto.set(PtrT<Obj>(proto));
    std::vector<std::uint64_t> lost;
    proto->bodies.sigLost.connect([&](const auto& d) { lost.push_back(d.index); });
    // The list does not own b1, so it dies here. Its place is emptied and not removed, which keeps
    // b2 at index 1 and any index held by a caller valid.
    b1.reset();
    ASSERT_EQ(proto->bodies.getNum(), 2u);
    EXPECT_FALSE(proto->bodies.get(0));
    EXPECT_FALSE(proto->bodies.getLinks()[0]);
    EXPECT_EQ(lost, std::vector<std::uint64_t>{0});
    // The list goes on working around the empty entry.
    b2->bodyProto.unset();
    // This removal takes out an entry for good: what remains is the single empty one.
    EXPECT_EQ(proto->bodies.getNum(), 1u);
}

// ---- refusals after the value was stored are rolled back ------------------------------------

TEST(DblLinkRollbackTest, ListKeepsItsValuesWhenAPartnerRefuses) {
    auto body = make<Body>();
    auto frame = make<Frame>();
    body->frames.add(PtrT<Obj>(frame));
    auto fake = make<FakeBody>();
    int replaced = 0;
    fake->frames.sigReplace.connect([&](const auto&) { ++replaced; });
    // The frame's "refCS" takes only bodies: it refuses the fake's list.
    EXPECT_THROW(fake->frames.add(PtrT<Obj>(frame)), ErrorTypeMismatch);
    EXPECT_EQ(fake->frames.getNum(), 0u);
    EXPECT_TRUE(fake->frames.getLinks().empty());
    // The list reports a replacement after its partners have agreed, so observers hear nothing of
    // a change that was taken back.
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(frame->refCS.get().get(), body.get());
    ASSERT_EQ(body->frames.getNum(), 1u);
    EXPECT_EQ(body->frames.getLinks()[0].get(), &frame->refCS);
    // The list works afterwards.
    auto frame2 = make<Frame>();
    // A further add shows that the refusal left the frame's old list usable.
    body->frames.add(PtrT<Obj>(frame2));
    EXPECT_EQ(frame2->refCS.get().get(), body.get());
}

TEST(DblLinkRollbackTest, ListTellsDroppedPartnersAgainWhenANewOneRefuses) {
    auto parent = make<Node>();
    auto kept = make<Node>();
    auto replaced = make<Node>();
    parent->down.set(std::vector<RefT<Obj>>{kept, replaced});
    // A child whose "up" takes only frames refuses the parent.
    class Choosy : public DataClass {
    public:
        // The back name "down" fits the parent's list, so the name check passes and the class
        // check on Frame refuses the parent.
        FieldPtrDblLinkT<Frame> up{*this, "up", Node::upNames, 0};
    };
    RefT<Choosy> choosy(new Choosy);
    // Only index 1 is exchanged. The dropped node had already lost its link when the new one
    // refused, so it has to be linked again; the first entry is not part of the run.
    EXPECT_THROW(parent->down.set(1, RefT<Obj>(choosy)), ErrorTypeMismatch);
    ASSERT_EQ(parent->down.getNum(), 2u);
    EXPECT_EQ(parent->down.get(1).getClass(), replaced.get());
    EXPECT_EQ(replaced->up.get().getClass(), parent.get());
    EXPECT_EQ(parent->down.getLinks()[1].get(), &replaced->up);
    EXPECT_EQ(kept->up.get().getClass(), parent.get());
    EXPECT_FALSE(choosy->up.get());
}

TEST(DblLinkRollbackTest, SingleSideKeepsItsOldPartnerWhenTheNewOneRefuses) {
    auto parent = make<Node>();
    auto child = make<Node>();
    child->up.set(PtrT<Obj>(parent));
    // An owning list under the name "down" that takes only frames: it passes
    // the veto of "up" (a relation list) but refuses the child after the
    // value was stored.
    class Picky : public DataClass {
    public:
        MFieldRefDblLinkT<Frame> down{*this, "down", Node::downNames, 0};
    };
    RefT<Picky> picky(new Picky);
    try {
        child->up.set(PtrT<Obj>(picky));
        FAIL();
    } catch (const ErrorTypeMismatch& e) {
        // Picky has no class info of its own, so the text names DataClass. The number in brackets
        // is the place the child would have taken in the empty list.
        EXPECT_EQ(e.getFullText(), "Type mismatch in field TesuDataClass.down[0]!");
    }
    EXPECT_EQ(child->up.get().getClass(), parent.get());
    EXPECT_EQ(child->up.getLink().get(), &parent->down);
    ASSERT_EQ(parent->down.getNum(), 1u);
    // The child was the parent's only entry and was taken out before the new list refused. It must
    // be back with both value and link.
    EXPECT_EQ(parent->down.get(0).getClass(), child.get());
    EXPECT_EQ(parent->down.getLinks()[0].get(), &child->up);
    EXPECT_EQ(picky->down.getNum(), 0u);
}

// ---- a refused change leaves both sides as they were, also when the refusal repeats ---------

struct Refused : std::runtime_error {
    // A type of its own, so that a refusal by the library cannot pass for one of the armed slots.
    Refused() : std::runtime_error("refused") {}
};

// Two projects; the first lists b0 and b1, both of one prototype; a third
// body is in no project. Slots armed by a case refuse while `armed` is set.
struct Cell {
    RefT<Project> p = make<Project>();
    RefT<Project> q = make<Project>();
    RefT<BodyProto> proto = make<BodyProto>();
    RefT<Body> b0 = make<Body>();
    RefT<Body> b1 = make<Body>();
    RefT<Body> fresh = make<Body>();
    bool armed = true;

    Cell() {
        p->bodies.set(std::vector<RefT<Obj>>{b0, b1});
        b0->bodyProto.set(PtrT<Obj>(proto));
        b1->bodyProto.set(PtrT<Obj>(proto));
    }

    // A slot that refuses while armed and `when` holds.
    template <class Data>
    std::function<void(const Data&)> refuse(std::function<bool(const Data&)> when) {
        // The flag is read when the signal fires, so clearing it later silences slots that are
        // already connected. The slot refers to this cell, which must not move while its fields
        // can emit.
        return [this, when](const Data& d) {
            if (armed && when(d)) throw Refused();
        };
    }

    std::string nameOf(const Ko::Class* obj) const {
        if (!obj) return "-";
        if (obj == p.get()) return "P";
        if (obj == q.get()) return "Q";
        if (obj == proto.get()) return "proto";
        if (obj == b0.get()) return "b0";
        if (obj == b1.get()) return "b1";
        if (obj == fresh.get()) return "fresh";
        return "?";
    }
    // "!" marks a side whose partner link does not match its value.
    template <class L>
    std::string list(const L& field, const char* partnerName) const {
        // Order matters in the text: a body that came back at the wrong place makes the state
        // differ, even though both sides still match.
        std::string text = "[";
        for (std::uint64_t i = 0; i < field.getNum(); ++i) {
            const Obj* obj = field.get(i).get();
            text += (i ? " " : "") + nameOf(obj);
            // A links sequence shorter than the values counts as a missing link and does not read
            // past its end. An empty value expects no link, so a stale one is marked as well.
            const Ko::Kest::Field* link = i < field.getLinks().size() ? field.getLinks()[i].get() : nullptr;
            if (link != (obj ? obj->findField(partnerName).get() : nullptr)) text += "!";
        }
        return text + "]";
    }
    std::string single(const FieldPtrDblLink& field, const char* partnerName) const {
        const Obj* obj = field.get().get();
        std::string text = nameOf(obj);
        if (field.getLink().get() != (obj ? obj->findField(partnerName).get() : nullptr)) text += "!";
        return text;
    }
    // Right after construction this gives "P[b0 b1] Q[] proto[b0 b1] b0:P,proto b1:P,proto
    // fresh:-,-". One comparison of two such strings covers every value, link and order at once.
    std::string state() const {
        std::string text = "P" + list(p->bodies, "project") + " Q" + list(q->bodies, "project") + " proto" +
                           list(proto->bodies, "bodyProto");
        for (const Body* b : {b0.get(), b1.get(), fresh.get()})
            text += " " + nameOf(b) + ":" + single(b->project, "bodies") + "," + single(b->bodyProto, "bodies");
        return text;
    }
};

using CanSet = FieldPtrDblLink::SigCanSetData;
using SetData = FieldPtrDblLink::SigSetData;
using CanReplace = MFieldRefDblLink::SigCanReplaceData;
using Replace = MFieldRefDblLink::SigReplaceData;

bool empty(const CanSet& d) { return !d.value.get(); }
bool notEmpty(const CanSet& d) { return d.value.get() != nullptr; }
// A replacement without new values is a removal and passes; only one that brings entries in is
// refused.
bool adds(const CanReplace& d) { return d.numNew > 0; }
bool always(const Replace&) { return true; }

// The change runs up to four times on one cell, three times refused and once accepted, so it has
// to start from the same state each time. Setup that alters relations belongs into arm.
struct RefusalCase {
    const char* name;
    std::function<void(Cell&)> arm;
    std::function<void(Cell&)> change;
};

TEST(DblLinkRollbackTest, RefusedChangesLeaveBothSidesAsTheyWereEvenWhenRepeated) {
    const std::vector<RefusalCase> cases = {
        // Leaving the project cuts every relation of the body; one refuses.
        {"list removes a body that cannot leave",
         [](Cell& c) { c.b0->bodyProto.sigCanSet.connect(c.refuse<CanSet>(empty)); },
         [](Cell& c) { c.p->bodies.remove(0); }},
        {"body that cannot leave unsets its project",
         [](Cell& c) { c.b0->bodyProto.sigCanSet.connect(c.refuse<CanSet>(empty)); },
         [](Cell& c) { c.b0->project.unset(); }},
        // b1 goes first and is told to come back after b0 refused. Leaving
        // drops b1's other relations for good, so it starts without them.
        {"list clear, the body dropped first refuses to come back",
         [](Cell& c) {
             c.b1->bodyProto.unset();
             c.b0->bodyProto.sigCanSet.connect(c.refuse<CanSet>(empty));
             // Runs during the rollback: b0 has refused to go, and b1, already out, is asked to
             // take P again and refuses too. The state must still come back in full.
             c.b1->project.sigCanSet.connect(c.refuse<CanSet>(notEmpty));
         },
         [](Cell& c) { c.p->bodies.clear(); }},
        {"list replace, the new body refuses and the old one refuses to come back",
         [](Cell& c) {
             c.b1->bodyProto.unset();
             c.fresh->project.sigCanSet.connect(c.refuse<CanSet>(notEmpty));
             // Both the new entry and the return of the old one are refused, so the restoration
             // cannot depend on the consent of b1.
             c.b1->project.sigCanSet.connect(c.refuse<CanSet>(notEmpty));
         },
         [](Cell& c) { c.p->bodies.set(1, RefT<Obj>(c.fresh)); }},
        {"set to another project, both lists refuse new entries",
         [](Cell& c) {
             c.q->bodies.sigCanReplace.connect(c.refuse<CanReplace>(adds));
             // P has released b0 by the time Q refuses. This slot then objects to the entry being
             // put back, which must not prevent it.
             c.p->bodies.sigCanReplace.connect(c.refuse<CanReplace>(adds));
         },
         [](Cell& c) { c.b0->project.set(PtrT<Obj>(c.q)); }},
        {"set to another project, its list's observer refuses after the change",
         [](Cell& c) { c.q->bodies.sigReplace.connect(c.refuse<Replace>(always)); },
         [](Cell& c) { c.b0->project.set(PtrT<Obj>(c.q)); }},
        {"another project's list takes the body, the body's observer refuses",
         [](Cell& c) {
             // The signal comes after the value is stored, so the body is already in Q when this
             // throws. The condition on Q lets the signal pass when the body is set back to P.
             c.b0->project.sigSet.connect(
                 c.refuse<SetData>([&c](const SetData&) { return c.b0->project.get().get() == c.q.get(); }));
         },
         [](Cell& c) { c.q->bodies.add(PtrT<Obj>(c.b0)); }},
        // b0 moves from P into Q first; fresh then refuses, and b0 goes
        // back to P at its old place.
        {"list takes a body from another project and a new one that refuses",
         [](Cell& c) { c.fresh->project.sigCanSet.connect(c.refuse<CanSet>(notEmpty)); },
         [](Cell& c) {
             c.q->bodies.set(std::vector<RefT<Obj>>{c.b0, c.fresh});
         }},
        {"the same, and P refuses to take b0 back",
         [](Cell& c) {
             c.fresh->project.sigCanSet.connect(c.refuse<CanSet>(notEmpty));
             // Putting b0 back is an addition to P, so this refuses the rollback and not the first
             // move, which takes b0 out.
             c.p->bodies.sigCanReplace.connect(c.refuse<CanReplace>(adds));
         },
         [](Cell& c) {
             c.q->bodies.set(std::vector<RefT<Obj>>{c.b0, c.fresh});
         }},
        {"body unsets its project, the list's observer refuses after the change",
         [](Cell& c) {
             // Leaving the project would drop the prototype as well, so that relation is removed
             // beforehand and the case concerns the project alone.
             c.b0->bodyProto.unset();
             c.p->bodies.sigReplace.connect(c.refuse<Replace>(always));
         },
         [](Cell& c) { c.b0->project.unset(); }},
    };
    for (const RefusalCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        Cell c;
        rc.arm(c);
        // Taken after arming, because some cases change relations there.
        const std::string before = c.state();
        // A remnant of the first rollback, such as a stale link or a changed order, would make a
        // later attempt behave differently.
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(attempt);
            EXPECT_THROW(rc.change(c), Refused);
            EXPECT_EQ(c.state(), before);
        }
        // Once nothing refuses, the same change goes through on both sides.
        c.armed = false;
        rc.change(c);
        const std::string after = c.state();
        EXPECT_NE(after, before);
        // The mark stands for a link that does not match its value, so its absence shows that both
        // sides agree after the accepted change.
        EXPECT_EQ(after.find('!'), std::string::npos) << after;
    }
}

// ---- unlinkAll and leaving the project ------------------------------------------------------

TEST(UnlinkAllTest, EmptyRelationsEmitNothing) {
    auto body = make<Body>();
    Events events;
    events.watchSingle(body->project, "project");
    events.watchSingle(body->bodyProto, "bodyProto");
    events.watchList(body->frames, "frames");
    events.watchList(body->states, "states");
    body->unlinkAll();
    EXPECT_TRUE(events.log.empty());
    auto cls = make<Class>();
    cls->name.set("kept");
    // A plain value is no relation and must survive the call.
    cls->unlinkAll();
    EXPECT_EQ(cls->name.get(), "kept");
}

TEST(UnlinkAllTest, LeavingTheProjectDropsEveryRelation) {
    auto project = make<Project>();
    auto proto = make<BodyProto>();
    auto body = make<Body>();
    auto frame = make<Frame>();
    project->bodyProtos.add(PtrT<Obj>(proto));
    project->bodies.add(PtrT<Obj>(body));
    body->bodyProto.set(PtrT<Obj>(proto));
    body->frames.add(PtrT<Obj>(frame));
    // The frame has no direct entry in the project; it is reached through the body that owns it.
    EXPECT_EQ(frame->getProject().get(), project.get());
    EXPECT_EQ(body->getProject().get(), project.get());

    // The local reference keeps the body alive, so its state after leaving can be checked. Being
    // cut from the project also cuts the prototype and the frames, and the frame thereby loses its
    // own way to the project.
    project->bodies.clear();
    EXPECT_FALSE(body->project.get());
    EXPECT_FALSE(body->bodyProto.get());
    EXPECT_EQ(proto->bodies.getNum(), 0u);
    EXPECT_EQ(body->frames.getNum(), 0u);
    EXPECT_FALSE(frame->refCS.get());
    EXPECT_FALSE(frame->getProject());

    // Moving between projects is no leaving.
    auto project2 = make<Project>();
    project->bodies.add(PtrT<Obj>(body));
    body->frames.add(PtrT<Obj>(frame));
    // The body passes straight from one project to the other without being without one in between,
    // so its frames stay and now lead to the second project.
    project2->bodies.add(PtrT<Obj>(body));
    EXPECT_EQ(project->bodies.getNum(), 0u);
    EXPECT_EQ(body->frames.getNum(), 1u);
    EXPECT_EQ(frame->getProject().get(), project2.get());
}

TEST(GetProjectTest, FollowsTheLinksTowardsTheProject) {
    auto project = make<Project>();
    auto body = make<Body>();
    auto state = make<State>();
    project->bodies.add(PtrT<Obj>(body));
    body->states.add(PtrT<Obj>(state));
    EXPECT_EQ(project->getProject().get(), project.get());
    // Two steps are followed here: from the state to its body and from the body to the project.
    // The state's own field is transient, yet it serves for the way up.
    EXPECT_EQ(state->getProject().get(), project.get());
    // Without a link to follow the answer is empty and no error.
    EXPECT_FALSE(make<Class>()->getProject());
    EXPECT_FALSE(make<DataClass>()->getProject());
}

} // namespace
