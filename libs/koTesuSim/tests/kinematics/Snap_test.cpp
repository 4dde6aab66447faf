// The snapping flags of bodies, tracks, joints and buffers, and the states
// that the least forms of the node classes start with.
#include "support/Cell.h"

namespace Ko::Tesu::Sim {
namespace {

// Checks which joints bodies, tracks and buffers accept through canSnap, which bodies a joint
// accepts, and how placing a product in a buffer and taking it out changes the joint's states. The
// later tests look at which states are read-only after the full and the short constructors, and at
// the search in the sorted collision list. The tests build their nodes through the helpers of the
// fixture, and googletest makes a new fixture for each test, so no flags or joints carry over from
// one to the next.
struct Snap : TestSupport::Cell {
    /// A body with the given snap flags.
    RefT<Body> flagged(bool snap, bool snapAll) {
        // The two snap flags are the last arguments. The pair of false values just before them is
        // separate, so take care with the order when the constructor changes.
        return RefT<Body>(new Body(project, SrcRef(), "b", "b", RoleResource, Matrix4x4T<double>(),
                                   Vector3T<double>(0, 0, 0), false, false, Vector3T<float>(0, 0, 0), 1.0f, 0.0f,
                                   RefT<Ko::Tesu::Kest::BodyProto>(), -1, false, false, snap, snapAll));
    }
};

// Three conditions decide together: the body's snap flag, then either snapAll or an entry in its
// list of joints, and a joint of type attach or track whose body 2 is a resource. Each row of the
// table breaks at most one of them.
TEST_F(Snap, BodiesAcceptAttachAndTrackJointsOfResources) {
    RefT<Body> all = flagged(true, true), some = flagged(true, false), off = flagged(false, true);
    RefT<Body> res = body("res"), prod = body("prod", RoleProduct);
    RefT<Joint> attach = joint<JointAttach>("a", RefT<Body>(), res);
    RefT<Joint> track = joint<JointTrack>("t", RefT<Body>(), res);
    RefT<Joint> fix = joint<JointFix>("f", RefT<Body>(), res);
    RefT<Joint> product = joint<JointAttach>("p", RefT<Body>(), prod);
    // Only the track joint is listed, so with snapAll off the attach joint is refused although it
    // has the same body 2. The entry has to be there before the loop asks.
    some->getSnapJoints().insert(PtrT<Joint>(track));
    struct Case {
        const char* what;
        const RefT<Body>& body;
        // The references bind to the locals above. The empty joint in the last row is a temporary,
        // which lives as long as the array because brace initialization of an aggregate extends
        // its lifetime.
        const RefT<Joint>& joint;
        bool snaps;
    };
    const Case cases[] = {
        {"all, attach", all, attach, true},  {"all, track", all, track, true},
        {"all, fix", all, fix, false},       {"all, product", all, product, false},
        {"some, listed", some, track, true}, {"some, not listed", some, attach, false},
        {"off", off, attach, false},         {"empty joint", all, RefT<Joint>(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.snaps, c.body->canSnap(c.joint)) << c.what;

    // A track takes track joints only.
    RefT<Track> t(new Track(project, SrcRef(), "t", "t", {Track::Line}, {Track::Vtx(), Track::Vtx()}, {}, RoleResource,
                            Matrix4x4T<double>(), Vector3T<double>(0, 0, 0), false, false, Vector3T<float>(0, 0, 0),
                            1.0f, 0.0f, 1e-3, RefT<Ko::Tesu::Kest::BodyProto>(), -1, false, false, true, true));
    // Both flags of the track are on, so the type of the joint alone makes the difference: the
    // attach joint refused here is the one the body "all" accepted above.
    EXPECT_TRUE(t->canSnap(track));
    EXPECT_FALSE(t->canSnap(attach));
}

TEST_F(Snap, JointsAcceptBodiesByTheirOwnFlagsOnly) {
    RefT<Body> b = flagged(false, false), other = body("other");
    RefT<JointAttach> all = joint<JointAttach>("all", RefT<Body>(), body("p"), true, true);
    RefT<JointAttach> some = joint<JointAttach>("some", RefT<Body>(), body("q"), true, false);
    // The short constructor takes no snap flags, and a joint made by it accepts no body until
    // something sets them.
    RefT<JointAttach> decoded(new JointAttach(project, SrcRef()));
    some->getSnapBodies().insert(PtrT<Body>(b));
    EXPECT_TRUE(all->canSnap(b)) << "whatever the body's own flags";
    EXPECT_TRUE(some->canSnap(b));
    EXPECT_FALSE(some->canSnap(other));
    EXPECT_FALSE(all->canSnap(RefT<Body>()));
    EXPECT_FALSE(decoded->canSnap(b));
    RefT<JointTrack> decodedTrack(new JointTrack(project, SrcRef()));
    EXPECT_FALSE(decodedTrack->canSnap(b));
    EXPECT_EQ(JointTypeTrack, decodedTrack->getType());
}

TEST_F(Snap, BuffersAcceptCopiesOfTheirPrototypeJoints) {
    RefT<Body> r = body("r");
    RefT<JointAttach> protoJoint = joint<JointAttach>("proto", r, body("pp", RoleProductProto));
    RefT<JointAttach> copy = joint<JointAttach>("copy", r, body("p", RoleProduct));
    // The link to the prototype's joint must be set before the buffer is asked. The buffer lists
    // protoJoint, not the copy, so the copy can match only through its origin; "stranger" has none
    // and is refused.
    copy->getStateOrigin().set(Step(), PtrT<Joint>(protoJoint));
    RefT<JointAttach> stranger = joint<JointAttach>("stranger", r, body("s", RoleProduct));
    RefT<JointFix> fix = joint<JointFix>("fix", r, body("f", RoleProduct));
    RefT<Buffer> some(new Buffer(project, SrcRef(), "some", "some", PtrT<Body>(r), Matrix4x4T<double>(), true, false,
                                 {PtrT<Joint>(protoJoint)}));
    RefT<Buffer> all(new Buffer(project, SrcRef(), "all", "all", PtrT<Body>(r), Matrix4x4T<double>(), true, true));
    RefT<Buffer> none(new Buffer(project, SrcRef(), "none", "none", PtrT<Body>(r), Matrix4x4T<double>(), true, false));
    RefT<Buffer> off(new Buffer(project, SrcRef(), "off", "off", PtrT<Body>(r), Matrix4x4T<double>(), false, true));
    EXPECT_TRUE(some->canSnap(RefT<Joint>(copy)));
    EXPECT_FALSE(some->canSnap(RefT<Joint>(stranger)));
    EXPECT_TRUE(all->canSnap(RefT<Joint>(stranger)));
    // snapAll lifts the need for a list entry but not the other conditions: a joint whose body 2
    // has the role of a product prototype stays out, and so does a fix joint.
    EXPECT_FALSE(all->canSnap(RefT<Joint>(protoJoint))) << "a prototype's joint";
    EXPECT_FALSE(all->canSnap(RefT<Joint>(fix)));
    EXPECT_FALSE(none->canSnap(RefT<Joint>(copy)));
    EXPECT_FALSE(off->canSnap(RefT<Joint>(copy)));
    EXPECT_FALSE(all->canSnap(RefT<Joint>()));
}

TEST_F(Snap, PlaceAndTakeMoveTheProduct) {
    RefT<Body> r = body("r");
    RefT<Buffer> buf = buffer("buf", r);
    RefT<JointAttach> j = joint<JointAttach>("j", RefT<Body>(), body("p", RoleProduct));
    EXPECT_FALSE(buf->take(true)) << "an empty buffer gives nothing";
    // Placing connects the joint to the buffer's body as body 1 and locks its matrix. Taking it
    // undoes the lock only, so body 1 can't tell whether the product still lies in the buffer.
    buf->place(RefT<Joint>(j), true);
    EXPECT_TRUE(buf->isOccupied());
    EXPECT_EQ(r.get(), j->getStateBody1().getValue().get());
    EXPECT_TRUE(j->getStateLockMat1().getValue());
    EXPECT_EQ(j.get(), buf->take(false).get());
    EXPECT_FALSE(buf->isOccupied());
    EXPECT_FALSE(j->getStateLockMat1().getValue());
    EXPECT_EQ(r.get(), j->getStateBody1().getValue().get()) << "body 1 stays";
}

TEST_F(Snap, CompiledAndDecodedStates) {
    RefT<Body> b2 = body("b2", RoleProduct);
    // The one number 2.5 fills both value0 and value, of which only value is checked to be
    // writable afterwards.
    RefT<JointTrack> j = joint<JointTrack>("j", RefT<Body>(), b2, 2.5, true);
    EXPECT_EQ(RoleProduct, j->getStateRole().getValue()) << "the role of body 2";
    EXPECT_EQ(2.5, j->getStateValue0().getValue());
    EXPECT_EQ(2.5, j->getStateValue().getValue());
    EXPECT_TRUE(j->getStateRole().isReadOnly());
    EXPECT_FALSE(j->getStateValue().isReadOnly());
    // The compiler's body: what describes its structure and identity is
    // read-only, the rest writable.
    for (const char* name : {Body::StateObject, Body::StateJoints, Body::StateBuffers, Body::StateRole, Body::StateMat,
                             Body::StateCoG, Node::StateOrigin, Node::StateInstance})
        EXPECT_TRUE(b2->getStates().at(name)->isReadOnly()) << name;
    for (const char* name : {Body::StateFix, Body::StateAlpha, Node::StateVisible, Body::StateCollisions,
                             Body::StateTouches, Body::StateTarget, Body::StateFlagsTarget})
        EXPECT_FALSE(b2->getStates().at(name)->isReadOnly()) << name;
    RefT<Body> decoded(new Body(project, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
    // With the short constructor no state is read-only, so the marks checked above on b2 come from
    // the full constructor.
    for (const auto& [name, state] : decoded->getStates()) EXPECT_FALSE(state->isReadOnly()) << name;
    // The count covers the whole map of states, so a state added to or dropped from it must change
    // this number too.
    EXPECT_EQ(23u, decoded->getStates().size());
    EXPECT_EQ(1.0f, decoded->getStateMixHighlight().getValue());
    EXPECT_EQ(-1, decoded->getVCDMatIndex());
    EXPECT_FALSE(decoded->isMoved());
    EXPECT_TRUE(b2->isMoved());
    RefT<Object> obj(new Object(project, SrcRef()));
    EXPECT_EQ(10u, obj->getStates().size());
}

// "collisions" is sorted by creation number, an element whose body is gone
// first; the search finds a body by its number and confirms it by identity.
TEST_F(Snap, CollisionIndexByCreationNumber) {
    // Declarators run from left to right, so the creation numbers rise from b over gone, x and y
    // to z. The indices expected below rest on this order.
    RefT<Body> b = body("b"), gone = body("gone"), x = body("x"), y = body("y"), z = body("z");
    b->getStateCollisions().set(Step(), {PtrT<Body>(gone), PtrT<Body>(x), PtrT<Body>(z)});
    project.removeBody(gone);
    // The local reference has to go as well as the project's, or the body would live on and
    // element 0 would not be empty.
    gone = nullptr;
    EXPECT_EQ(1u, b->getCollisionIdx(PtrT<Body>(x)));
    EXPECT_EQ(2u, b->getCollisionIdx(PtrT<Body>(z)));
    EXPECT_EQ(std::size_t(-1), b->getCollisionIdx(PtrT<Body>(y)));
    // findCollision gives the place where the number belongs, whether or not the body is there. y
    // falls between x at 1 and z at 2, so it gets 2; getCollisionIdx then finds z in that place
    // and reports size_t(-1).
    EXPECT_EQ(2u, b->findCollision(*y));
    EXPECT_EQ(1u, b->findCollision(*b)); // made first: after the element that is gone
    EXPECT_EQ(std::size_t(-1), b->getCollisionIdx(PtrT<Body>(b)));
    EXPECT_EQ(std::size_t(-1), b->getCollisionIdx(PtrT<Body>()));
}

} // namespace
} // namespace Ko::Tesu::Sim
