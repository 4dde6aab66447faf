// The two-sided links between joints and bodies and between objects, their
// bodies and their children: each side mirrors a change of the other once.
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/Cell.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

/// The nodes of a node array or list, as addresses.
template <class P>
std::vector<const void*> nodesOf(const std::vector<P>& values) {
    // The nodes are compared by identity through untyped addresses, so lists of bodies, joints and
    // objects all fit one vector type. An address keeps nothing alive, so the caller must hold the
    // nodes while it compares.
    std::vector<const void*> out;
    for (const P& p : values) out.push_back(p.get());
    return out;
}

/// Counts the emissions of a signal while it lives.
struct Counter {
    // Runs from the construction of the counter and is never reset, so a table loop makes a new
    // counter for each row to count the emissions of that row alone.
    unsigned n = 0;
    Ko::Signal::Connection connection;
    template <class S>
    void watch(S& signal) {
        // The callback holds the address of this counter, so the counter must stay where it is
        // once it watches. There is room for one connection, so a counter serves one signal.
        connection = signal.connect([this](const auto&) { ++n; });
    }
    // The watched signal belongs to a node that outlives the counter. Without the disconnect the
    // next emission would write to a counter that is gone.
    ~Counter() { connection.disconnect(); }
};

// Reads the two records a body keeps of its joints: the state "joints", which others can write
// too, and the out and in lists, which hold the joints attached by body1 and body2. The tests
// compare them separately because a write to "joints" can make them differ.
struct Links : TestSupport::Cell {
    std::vector<const void*> joints(const RefT<Body>& b) { return nodesOf(b->getStateJoints().getValues()); }
    std::vector<const void*> out(const RefT<Body>& b) { return nodesOf(b->getOutJoints()); }
    std::vector<const void*> in(const RefT<Body>& b) { return nodesOf(b->getInJoints()); }
    using Nodes = std::vector<const void*>;
    // Uses the constructor with id, name and role, whose objects take part in mirroring. The one
    // with just a project and a source reference makes an object that does not.
    RefT<Object> object(const char* id) { return RefT<Object>(new Object(project, SrcRef(), id, id, RoleResource)); }
};

// The rows run in order on the same nodes, and each one starts from what the row before it left,
// so a row cannot be moved or dropped without adapting the expectations after it.
TEST_F(Links, JointsAndBodiesMirrorEachOtherOnce) {
    RefT<Body> b = body("B"), c = body("C");
    RefT<JointAttach> j = joint<JointAttach>("J", b, RefT<Body>());
    // Both ends lie on C, so C lists this joint twice in "joints" but once each among its out- and
    // in-joints. Cutting body2 in the last row takes away one of the two entries and leaves {S},
    // {S} and no in-joint.
    RefT<JointAttach> self = joint<JointAttach>("S", c, c);
    // Stays attached to nothing through all rows. It serves as the foreign joint that is written
    // straight into the "joints" of B.
    RefT<JointAttach> loose = joint<JointAttach>("L", RefT<Body>(), RefT<Body>());
    const Nodes none;
    struct Case {
        const char* what;
        std::function<void()> op;
        // Expected contents after the operation, in order. A joint that arrives goes to the end: J
        // moving to C turns {S, S} into {S, S, J}.
        Nodes bJoints, bOut, cJoints, cOut, cIn;
        const void* jBody1;
        // A count of 1 shows that the answer of the other side does not come back as a second
        // write. When C's "joints" drops J, J clears its body1 once, and that does not make C
        // replace its list again.
        unsigned bReplaces, cReplaces, jSets; // signals of B's and C's "joints" and J's "body1"
    };
    const void* J = j.get();
    const void* S = self.get();
    // clang-format off
    const Case cases[] = {
        {"compiled", [] {}, {J}, {J}, {S, S}, {S}, {S}, b.get(), 0, 0, 0},
        {"body1 moved from B to C", [&] { j->getStateBody1().set(Step(), PtrT<Body>(c)); },
         none, none, {S, S, J}, {S, J}, {S}, c.get(), 1, 1, 1},
        {"an equal write", [&] { j->getStateBody1().set(Step(), PtrT<Body>(c)); },
         none, none, {S, S, J}, {S, J}, {S}, c.get(), 0, 0, 0},
        {"put into joints by someone else", [&] { b->getStateJoints().set(Step(), {PtrT<Joint>(loose)}); },
         {loose.get()}, none, {S, S, J}, {S, J}, {S}, c.get(), 1, 0, 0},
        {"removed from joints", [&] { c->getStateJoints().set(Step(), {PtrT<Joint>(self), PtrT<Joint>(self)}); },
         {loose.get()}, none, {S, S}, {S}, {S}, nullptr, 0, 1, 1},
        {"body2 of a joint on one body cut", [&] { self->getStateBody2().set(Step(), PtrT<Body>()); },
         {loose.get()}, none, {S}, {S}, none, nullptr, 0, 1, 0},
    };
    // clang-format on
    for (const Case& k : cases) {
        // Connected before the operation and dropped at the end of the iteration, so neither the
        // set-up nor the other rows are counted.
        Counter bReplaces, cReplaces, jSets;
        bReplaces.watch(b->getStateJoints().getSigReplace());
        cReplaces.watch(c->getStateJoints().getSigReplace());
        jSets.watch(j->getStateBody1().sigSet);
        k.op();
        EXPECT_EQ(k.bJoints, joints(b)) << k.what;
        EXPECT_EQ(k.bOut, out(b)) << k.what;
        // No joint here ever has B as its body2, so this list stays empty in every row and needs
        // no column.
        EXPECT_EQ(none, in(b)) << k.what;
        EXPECT_EQ(k.cJoints, joints(c)) << k.what;
        EXPECT_EQ(k.cOut, out(c)) << k.what;
        EXPECT_EQ(k.cIn, in(c)) << k.what;
        EXPECT_EQ(k.jBody1, j->getStateBody1().getValue().get()) << k.what;
        EXPECT_EQ(k.bReplaces, bReplaces.n) << k.what;
        EXPECT_EQ(k.cReplaces, cReplaces.n) << k.what;
        EXPECT_EQ(k.jSets, jSets.n) << k.what;
        // Writing a joint into "joints" does not attach it: B lists the loose joint after the
        // fourth row, but the joint's body1 stays empty and B's out-joints do not gain it.
        EXPECT_FALSE(loose->getStateBody1().getValue()) << k.what;
    }
}

// Pins an order inside a single write of body1. Whoever listens to the "joints" of the old body
// must already find the kinematic joint on its new kinematic body.
TEST_F(Links, TheKinematicJointIsToldBeforeTheBodiesChange) {
    RefT<Body> b = body("B"), c = body("C");
    RefT<Kin::Body> kinC(new Kin::Body());
    // Only C gets a kinematic body. That makes the two ends distinguishable: the kinematic joint
    // has a kinematic body while J is on C and leaves its list when J goes back to B.
    kinC->addSimBody(*c, Matrix4x4T<double>());
    RefT<JointAttach> j = joint<JointAttach>("J", b, RefT<Body>());
    RefT<Kin::Joint> kin(new Kin::Joint(*j));
    j->setKinJoint(PtrT<Kin::Joint>(kin));
    std::vector<const void*> seenByB;
    // Samples the kinematic joint in the middle of the write, when B's list is replaced. A check
    // after the write could not tell which of the two changed first.
    b->getStateJoints().getSigReplace().connect([&](const auto&) { seenByB.push_back(kin->getBody1().get()); });
    j->getStateBody1().set(Step(), PtrT<Body>(c));
    // One entry means B's list was replaced once, and its value means the kinematic joint had
    // already moved. This has to be checked before J returns to B, since that replaces B's list
    // again and adds an entry.
    EXPECT_EQ(std::vector<const void*>{kinC.get()}, seenByB);
    // C's kinematic body takes the kinematic joint into its out-joints.
    ASSERT_EQ(1u, kinC->getOutJoints().size());
    EXPECT_EQ(kin.get(), kinC->getOutJoints()[0].get());
    j->getStateBody1().set(Step(), PtrT<Body>(b));
    EXPECT_TRUE(kinC->getOutJoints().empty());
}

TEST_F(Links, AKinematicJointThatOnlyTheOldBodyHoldsMovesOverToTheNewOne) {
    // The old body's kinematic body lets go of the kinematic joint before
    // the new one takes it in; nothing else owns it in between.
    struct Case {
        const char* what;
        // Selects the end that moves, 0 for body1 and 1 for body2. The same number picks the list
        // of the kinematic body, out-joints or in-joints.
        unsigned side;
    };
    const Case cases[] = {{"body1 moved", 0}, {"body2 moved", 1}};
    for (const Case& k : cases) {
        RefT<Body> b = body("B"), c = body("C");
        RefT<Kin::Body> kinB(new Kin::Body()), kinC(new Kin::Body());
        kinB->addSimBody(*b, Matrix4x4T<double>());
        kinC->addSimBody(*c, Matrix4x4T<double>());
        const RefT<Body> none;
        RefT<JointAttach> j = joint<JointAttach>("J", k.side == 0 ? b : none, k.side == 1 ? b : none);
        // Observes the kinematic joint without owning it, so it turns empty if the joint dies
        // during the move.
        PtrT<Kin::Joint> kin;
        {
            // The block limits the life of the test's own reference. After it, the entry in the
            // old kinematic body is what keeps the kinematic joint alive.
            RefT<Kin::Joint> made(new Kin::Joint(*j));
            j->setKinJoint(PtrT<Kin::Joint>(made));
            // Must come before the block ends, because this entry takes over the ownership from
            // the local reference.
            kinB->insertKinJoint(PtrT<Kin::Joint>(made), k.side);
            kin = PtrT<Kin::Joint>(made);
        }
        // Checks the starting condition: the kinematic joint lives on although the test has let go
        // of it. Otherwise the move below would prove nothing.
        ASSERT_TRUE(kin) << k.what;
        (k.side == 0 ? j->getStateBody1() : j->getStateBody2()).set(Step(), PtrT<Body>(c));
        // This is the point of the test. If the old body's release were the last one, with nothing
        // holding the kinematic joint until the new body takes it, the pointer would be empty
        // here.
        ASSERT_TRUE(kin) << k.what;
        EXPECT_EQ(kin.get(), j->getKinJointPtr().get()) << k.what;
        EXPECT_TRUE(kinB->getJoints(k.side).empty()) << k.what;
        ASSERT_EQ(1u, kinC->getJoints(k.side).size()) << k.what;
        EXPECT_EQ(kin.get(), kinC->getJoints(k.side)[0].get()) << k.what;
        EXPECT_EQ(kinC.get(), (k.side == 0 ? kin->getBody1() : kin->getBody2()).get()) << k.what;
    }
}

// The rows build on each other and write the relation from both ends: "parent" against "children",
// and "object" against "bodies". Whichever end is written, the other has to follow, and the old
// partner has to let go.
TEST_F(Links, ObjectsBodiesAndChildrenMirrorEachOtherOnce) {
    RefT<Object> a = object("A");
    RefT<Object> o = object("O");
    RefT<Object> k = object("K");
    RefT<Body> x = body("X"), y = body("Y");
    const Nodes none;
    struct Case {
        const char* what;
        std::function<void()> op;
        Nodes aChildren, oChildren, aBodies, oBodies;
        const void* kParent;
        const void* xObject;
        // Counted per row. Replacing O's children by A clears K's parent, hence one set for K, but
        // leaves A's own children alone, hence 0 for A. Setting the same parent again gives 0 and
        // 0.
        unsigned aReplaces, kSets; // signals of A's "children" and K's "parent"
    };
    // clang-format off
    const Case cases[] = {
        {"parent set", [&] { k->getStateParent().set(Step(), PtrT<Object>(a)); },
         {k.get()}, none, none, none, a.get(), nullptr, 1, 1},
        {"parent moved", [&] { k->getStateParent().set(Step(), PtrT<Object>(o)); },
         none, {k.get()}, none, none, o.get(), nullptr, 1, 1},
        {"parent set again", [&] { k->getStateParent().set(Step(), PtrT<Object>(o)); },
         none, {k.get()}, none, none, o.get(), nullptr, 0, 0},
        {"children replaced", [&] { o->getStateChildren().set(Step(), {PtrT<Object>(a)}); },
         none, {a.get()}, none, none, nullptr, nullptr, 0, 1},
        {"body appended", [&] { a->getStateBodies().set(Step(), {PtrT<Body>(x)}); },
         none, {a.get()}, {x.get()}, none, nullptr, a.get(), 0, 0},
        {"body's object moved", [&] { x->getStateObject().set(Step(), PtrT<Object>(o)); },
         none, {a.get()}, none, {x.get()}, nullptr, o.get(), 0, 0},
        {"body appended beside", [&] { y->getStateObject().set(Step(), PtrT<Object>(o)); },
         none, {a.get()}, none, {x.get(), y.get()}, nullptr, o.get(), 0, 0},
        {"body removed", [&] { o->getStateBodies().set(Step(), {PtrT<Body>(y)}); },
         none, {a.get()}, none, {y.get()}, nullptr, nullptr, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Made anew for each row and connected before its operation, so the expected counts do not
        // add up over the table.
        Counter aReplaces, kSets;
        aReplaces.watch(a->getStateChildren().getSigReplace());
        kSets.watch(k->getStateParent().sigSet);
        c.op();
        EXPECT_EQ(c.aChildren, nodesOf(a->getStateChildren().getValues())) << c.what;
        EXPECT_EQ(c.oChildren, nodesOf(o->getStateChildren().getValues())) << c.what;
        EXPECT_EQ(c.aBodies, nodesOf(a->getStateBodies().getValues())) << c.what;
        EXPECT_EQ(c.oBodies, nodesOf(o->getStateBodies().getValues())) << c.what;
        EXPECT_EQ(c.kParent, k->getStateParent().getValue().get()) << c.what;
        EXPECT_EQ(c.xObject, x->getStateObject().getValue().get()) << c.what;
        EXPECT_EQ(c.aReplaces, aReplaces.n) << c.what;
        EXPECT_EQ(c.kSets, kSets.n) << c.what;
    }
    // The table has no columns for these two. A got its parent when it was written into O's
    // children, and Y kept its object when O's bodies were cut down to Y.
    EXPECT_EQ(o.get(), a->getStateParent().getValue().get());
    EXPECT_EQ(o.get(), y->getStateObject().getValue().get());
}

TEST_F(Links, ChildrenJoiningAndLeavingOneByOneReplaceTheFrontUpToThem) {
    // Each one-element write of "children" replaces the elements up to the
    // one concerned: the signal shows them all as removed, in their order.
    RefT<Object> a = object("A");
    RefT<Object> o = object("O");
    RefT<Object> k1 = object("K1");
    RefT<Object> k2 = object("K2");
    RefT<Object> k3 = object("K3");
    const void* K1 = k1.get();
    const void* K2 = k2.get();
    const void* K3 = k3.get();
    struct Signal {
        // The position where the replacement starts, and the number of elements that stand there
        // afterwards in place of the removed ones.
        std::uint64_t index, numInserted;
        Nodes removed;
        // Compares index, count and removed nodes together, so a row can state its expected signal
        // as one value.
        bool operator==(const Signal&) const = default;
    };
    std::vector<Signal> seen;
    Ko::Signal::Connection connection = a->getStateChildren().getSigReplace().connect([&](const auto& data) {
        Nodes removed;
        // Copies the addresses out during the emission, so that the record does not depend on the
        // signal's data later.
        for (std::uint64_t i = 0; i < data.numRemoved; ++i) removed.push_back(data.removed[i].get());
        seen.push_back({data.index, data.numInserted, removed});
    });
    struct Case {
        const char* what;
        RefT<Object> child, parent;
        Nodes children;
        // When K2 leaves {K1, K2, K3}, the front up to K2 is replaced: K1 and K2 are removed, one
        // element, K1, is inserted again at 0, and K3 is not touched. That reads {0, 1, {K1, K2}}.
        Signal signal;
    };
    // clang-format off
    const Case cases[] = {
        {"first appended", k1, a, {K1}, {0, 1, {}}},
        {"second appended", k2, a, {K1, K2}, {0, 2, {K1}}},
        {"third appended", k3, a, {K1, K2, K3}, {0, 3, {K1, K2}}},
        {"middle one left", k2, RefT<Object>(), {K1, K3}, {0, 1, {K1, K2}}},
        {"first one moved away", k1, o, {K3}, {0, 0, {K1}}},
        {"last one left", k3, RefT<Object>(), {}, {0, 0, {K3}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Leaves just the signals of this row, so that the first entry below belongs to its write.
        seen.clear();
        c.child->getStateParent().set(Step(), PtrT<Object>(c.parent));
        EXPECT_EQ(c.children, nodesOf(a->getStateChildren().getValues())) << c.what;
        // Has to stop the test on failure, because the next line reads the first entry.
        ASSERT_EQ(1u, seen.size()) << c.what;
        EXPECT_EQ(c.signal, seen[0]) << c.what;
    }
    // K1 was moved to O while K2 and K3 were given no parent, so only K1 may still have one.
    for (const RefT<Object>& k : {k1, k2, k3})
        EXPECT_EQ(k == k1 ? o.get() : nullptr, k->getStateParent().getValue().get()) << k->getStateId().getValue();
    EXPECT_EQ(Nodes{K1}, nodesOf(o->getStateChildren().getValues()));
    // The callback refers to the local record of signals, which is destroyed before A, so it must
    // not be called after the test.
    connection.disconnect();
}

// Every row hands some of A's three kids to O in one write. Besides the lists of both parents it
// checks each kid's parent and reference count.
TEST_F(Links, ChildrenTakenOverInOneWriteAllLeaveTheirOldParent) {
    // Each child that arrives leaves its old parent, whose relink of its
    // own children runs inside the new parent's: the inner one must leave
    // the outer one's lists whole.
    const RefT<Object> from = object("A"), to = object("O");
    const RefT<Object> kids[] = {object("K1"), object("K2"), object("K3")};
    struct Case {
        const char* what;
        // The order counts: {2, 1} must give O the children K3, K2, not the order they had under
        // A.
        std::vector<unsigned> taken; // the kids that become O's children, in order
        std::vector<unsigned> kept;  // those that stay with A
    };
    // clang-format off
    const Case cases[] = {
        {"all three", {0, 1, 2}, {}},
        {"the last two, backwards", {2, 1}, {0}},
        {"the first and the last", {0, 2}, {1}},
        {"one", {1}, {0, 2}},
    };
    // clang-format on
    auto nodes = [&](const std::vector<unsigned>& which) {
        Nodes out;
        for (unsigned i : which) out.push_back(kids[i].get());
        return out;
    };
    for (const Case& c : cases) {
        // All kids are detached before any is attached again, which gives A the order K1, K2, K3.
        // After the third row A still holds K2, so attaching K1 and K3 directly would give K2, K1,
        // K3.
        for (const RefT<Object>& k : kids) k->getStateParent().set(Step(), PtrT<Object>());
        for (const RefT<Object>& k : kids) k->getStateParent().set(Step(), PtrT<Object>(from));
        ASSERT_EQ(nodes({0, 1, 2}), nodesOf(from->getStateChildren().getValues())) << c.what;
        std::vector<PtrT<Object>> children;
        for (unsigned i : c.taken) children.emplace_back(kids[i]);
        // Read after the vector of new children is filled. The vector lives until the end of the
        // row, so whatever it holds counts in both readings and a difference can only come from
        // the move.
        std::uint32_t refs[3];
        for (unsigned i = 0; i < 3; ++i) refs[i] = kids[i]->getNumRefs();
        to->getStateChildren().set(Step(), children);
        EXPECT_EQ(nodes(c.kept), nodesOf(from->getStateChildren().getValues())) << c.what;
        EXPECT_EQ(nodes(c.taken), nodesOf(to->getStateChildren().getValues())) << c.what;
        for (unsigned i = 0; i < 3; ++i) {
            // Kids outside the row's list must keep A as their parent, and their counts must be
            // unchanged too.
            const bool taken = std::find(c.taken.begin(), c.taken.end(), i) != c.taken.end();
            EXPECT_EQ(taken ? to.get() : from.get(), kids[i]->getStateParent().getValue().get()) << c.what << ": " << i;
            // What kept the kid alive while it moved is given back.
            EXPECT_EQ(refs[i], kids[i]->getNumRefs()) << c.what << ": " << i;
        }
    }
}

TEST_F(Links, ManyChildrenJoiningOneByOneKeepTheirOrder) {
    // As a compile links the children of a project that lists them before
    // their parent; then every other one leaves, from the back.
    constexpr std::size_t width = 2000;
    RefT<Object> a = object("A");
    std::vector<RefT<Object>> kids;
    for (std::size_t i = 0; i < width; ++i) {
        // All kids share the same id and name, so order and membership can be told only by their
        // addresses.
        kids.emplace_back(new Object(project, SrcRef(), "K", "K", RoleResource));
        kids.back()->getStateParent().set(Step(), PtrT<Object>(a));
    }
    Nodes expected = nodesOf(kids);
    EXPECT_EQ(expected, nodesOf(a->getStateChildren().getValues()));
    // Counts down from 1999 to 0; testing before the decrement ends the loop without passing
    // through a negative index. The odd ones leave, which keeps the 1000 kids with even indexes.
    for (std::size_t i = width; i-- > 0;)
        if (i % 2) kids[i]->getStateParent().set(Step(), PtrT<Object>());
    Nodes left;
    for (std::size_t i = 0; i < width; i += 2) left.push_back(kids[i].get());
    EXPECT_EQ(left, nodesOf(a->getStateChildren().getValues()));
    // Samples both ends and the middle: 0 and 1000 are even and still have A as parent, 1999 is
    // odd and has none.
    for (std::size_t i : {std::size_t(0), width / 2, width - 1})
        EXPECT_EQ(i % 2 ? nullptr : a.get(), kids[i]->getStateParent().getValue().get()) << i;
}

// Writes the same relations as the tests above, but on nodes from the decoder's constructors and
// on images. Each write must stay on the side where it was made.
TEST_F(Links, DecodedAndImageNodesNeverMirror) {
    RefT<Body> decoded(new Body(project, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
    RefT<JointAttach> decodedJoint(new JointAttach(project, SrcRef()));
    decodedJoint->getStateBody1().set(Step(), PtrT<Body>(decoded));
    EXPECT_TRUE(decoded->getStateJoints().getValues().empty());
    decoded->getStateJoints().set(Step(), {PtrT<Joint>(decodedJoint)});
    EXPECT_TRUE(decoded->getOutJoints().empty());
    RefT<Object> decodedObj(new Object(project, SrcRef()));
    decodedObj->getStateBodies().set(Step(), {PtrT<Body>(decoded)});
    EXPECT_FALSE(decoded->getStateObject().getValue());

    RefT<Body> b = body("B");
    RefT<JointAttach> j = joint<JointAttach>("J", b, RefT<Body>());
    RefT<Object> o = object("O");
    ProjectImg image(manager, 0);
    RefT<Body> bImg(b->cloneImg(image, 0));
    RefT<Joint> jImg(j->cloneImg(image, 0));
    RefT<Object> oImg(o->cloneImg(image, 0));
    // B itself lists J, so the empty list below shows two things: the image of B did not take that
    // entry over, and this write adds none.
    jImg->getStateBody1().set(Step(), PtrT<Body>(bImg));
    EXPECT_TRUE(bImg->getStateJoints().getValues().empty());
    oImg->getStateBodies().set(Step(), {PtrT<Body>(bImg)});
    EXPECT_FALSE(bImg->getStateObject().getValue());
    bImg->getStateJoints().set(Step(), {PtrT<Joint>(jImg)});
    EXPECT_TRUE(bImg->getOutJoints().empty());
}

} // namespace
} // namespace Ko::Tesu::Sim
