// The kinematic graph: clusters of bodies joined by fix joints, their
// targets, and kinematic joints with their frames, caches, values and
// Jacobian columns.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/project/Modify.h>
#include <koUtil/Numeric.h>

#include "kinematics/kin/WrapRepeated.h"
#include "support/Cell.h"

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using M = Matrix4x4T<double>;

M turnZ(double deg) { return M::makeRotation({0, 0, 1}, DegreeT<double>(deg)); }

// A tolerance of 0 is allowed and then demands equal elements, which the check of a cached inverse
// below relies on.
void expectNear(const M& want, const M& got, double tol, const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(want.m[i], got.m[i], tol) << what << " element " << i;
}

struct KinGraph : TestSupport::Cell {
    /// A compiled body at `mat`, its "fix" state set with `fix`.
    RefT<Body> at(const std::string& name, const M& mat, bool fix = false) {
        RefT<Body> b = body(name, RoleResource, mat);
        b->getStateFix().set(Step(), fix);
        return b;
    }
};

// Clusters

TEST_F(KinGraph, ASingleBodyIsAClusterOfOne) {
    RefT<Body> a = at("A", M::makeTranslation({1, 2, 3}) * turnZ(30));
    buildKin();
    ASSERT_EQ(1u, project.getKinBodies().getNum());
    Kin::Body& k = *a->getKinBody();
    ASSERT_EQ(1u, k.getSimBodies().size());
    EXPECT_EQ(a->getStateMat().getValue(), k.getMat());
    EXPECT_EQ(a->getStateMat().getValue(), k.getMatPrev());
    // The cluster takes the frame of its first body, so that body's own matrix within the cluster
    // is the identity.
    EXPECT_EQ(M(), a->getMatKinBody());
    EXPECT_EQ(a->getCreationNumber(), k.getCreationNumber());
    EXPECT_EQ("A", k.getName());
    EXPECT_FALSE(k.isFix());
    EXPECT_EQ(Kin::Body::TargetNone, k.getTargetFlags());
}

TEST_F(KinGraph, FixJointsMergeBreadthFirstFromTheMiddle) {
    RefT<Body> left = at("L", M::makeTranslation({-1, 0, 0}));
    RefT<Body> mid = at("M", M::makeTranslation({0, 1, 0}) * turnZ(90), true);
    RefT<Body> right = at("R", M::makeTranslation({1, 0, 0}), true);
    RefT<JointFix> toRight = jointAt<JointFix>("FR", M::makeTranslation({0.5, 0, 0}), mid, right);
    RefT<JointFix> fromLeft = jointAt<JointFix>("FL", M::makeTranslation({-0.5, 0, 0}), left, mid);
    // The cluster is built straight from the middle body instead of by buildKin, so that the walk
    // starts there although "L" was created first.
    RefT<Kin::Body> k(new Kin::Body(*mid));
    // The middle first, then its out-joints' far bodies, then its in-joints'.
    ASSERT_EQ(3u, k->getSimBodies().size());
    EXPECT_EQ(mid.get(), k->getSimBodies()[0].get());
    EXPECT_EQ(right.get(), k->getSimBodies()[1].get());
    EXPECT_EQ(left.get(), k->getSimBodies()[2].get());
    EXPECT_EQ("M / R / L", k->getName());
    // "M" and "R" have "fix" set and "L" has not, hence 2 of 3.
    EXPECT_EQ(2, k->getNFixBodies());
    ASSERT_EQ(2u, k->getSimFixJoints().size());
    EXPECT_EQ(toRight.get(), k->getSimFixJoints().begin()->get()) << "in the order of creation";
    // Members and fix joints keep their matrix relative to the first body, M. Multiplying the
    // cluster's matrix by it gives their place in the world again.
    const M inv = mid->getStateMat().getValue().invertTR();
    expectNear(inv * right->getStateMat().getValue(), right->getMatKinBody(), 1e-15, "R");
    expectNear(inv * fromLeft->getStateMat().getValue(), fromLeft->getMatKinBody(), 1e-15, "FL");
    EXPECT_EQ(k.get(), fromLeft->getKinBody().get());
    EXPECT_TRUE(k->getOutJoints().empty() && k->getInJoints().empty()) << "fix joints get no kinematic joint";
}

// Walking the ring from A reaches B and C from two sides. A body entered twice would raise the
// count of fixed bodies above 3 and list C's revolute joint twice.
TEST_F(KinGraph, ARingOfFixJointsCountsEveryMemberOnce) {
    RefT<Body> a = at("A", M(), true), b = at("B", M(), true), c = at("C", M(), true);
    joint<JointFix>("AB", a, b);
    joint<JointFix>("BC", b, c);
    joint<JointFix>("CA", c, a);
    RefT<JointRevolute> j = joint<JointRevolute>("J", c, at("D", M()));
    buildKin();
    Kin::Body& k = *a->getKinBody();
    EXPECT_EQ(3u, k.getSimBodies().size());
    EXPECT_EQ(3, k.getNFixBodies());
    EXPECT_EQ(3u, k.getSimFixJoints().size());
    EXPECT_EQ(1u, k.getOutJoints().size()) << "C's joint once";
    // The ring is one kinematic body, and D, joined to it by a revolute joint only, is the other.
    EXPECT_EQ(2u, project.getKinBodies().getNum());
}

TEST_F(KinGraph, TargetsOfMembersMustAgree) {
    struct Case {
        double apart;
        bool compatible;
    };
    // B stands 1 along y from A in the cluster, so its target (2, 1 + apart, 0) asks the cluster
    // to stand at (2, apart, 0), while A's asks for (2, 0, 0). The two disagree by just "apart":
    // 1e-7 is taken as equal, 2e-6 is not.
    for (const Case c : {Case{1e-7, true}, Case{2e-6, false}}) {
        TestSupport::TestManager m(1);
        Project& p = m.getProject();
        RefT<Body> a(new Body(p, SrcRef(), "A", "A"));
        RefT<Body> b(new Body(p, SrcRef(), "B", "B", RoleNone, M::makeTranslation({0, 1, 0})));
        RefT<JointFix> f(new JointFix(p, SrcRef(), "F", "F", M(), PtrT<Body>(a), PtrT<Body>(b)));
        RefT<Kin::Body> k(new Kin::Body(*a));
        a->getStateTarget().set(Step(), M::makeTranslation({2, 0, 0}));
        a->getStateFlagsTarget().set(Step(), 1);
        b->getStateTarget().set(Step(), M::makeTranslation({2, 1 + c.apart, 0}));
        b->getStateFlagsTarget().set(Step(), 1);
        if (c.compatible) {
            EXPECT_EQ(Kin::Body::TargetPos, k->getTargetFlags());
            // The small disagreement is not averaged out: the result is exactly A's target.
            EXPECT_EQ(M::makeTranslation({2, 0, 0}), k->getTarget()) << "the first member's";
        } else {
            // The members' targets are compared when the cluster is asked for them, not when they
            // are written. The writes above stand outside the try block and must not throw.
            try {
                k->getTargetFlags();
                FAIL() << "compatible at " << c.apart;
            } catch (const Error& e) {
                EXPECT_EQ("Targets of Body 'A' and Body 'B' are incompatible!", e.text);
            }
        }
    }
}

TEST_F(KinGraph, TargetDimensionsAndErrors) {
    RefT<Body> a = at("A", M());
    buildKin();
    Kin::Body& k = *a->getKinBody();
    // Indexed by the flags: bit 1 asks for the position and bit 2 for the rotation, with three
    // rows each, so 3 gives six. The value 4 has neither bit and gives no rows.
    const std::size_t dims[] = {0, 3, 3, 6, 0};
    for (unsigned flags = 0; flags < 5; ++flags) {
        a->getStateFlagsTarget().set(Step(), std::uint8_t(flags));
        EXPECT_EQ(dims[flags], k.getTargetDim()) << flags;
    }
    struct Case {
        unsigned flags;
        M target;
        std::vector<double> error;
    };
    const double h = Ko::Pi / 2;
    // The position error is the target's translation, as the body stands at the origin. The
    // rotation error is the axis times the angle in radians, so a quarter turn about z gives (0,
    // 0, pi/2). The part that is not asked for is left out, and with both flags the position rows
    // come first. The half turn about x is the edge case, where the angle reaches pi.
    const Case cases[] = {
        {1, M::makeTranslation({1, -2, 3}) * turnZ(90), {1, -2, 3}},
        {2, M::makeTranslation({1, -2, 3}) * turnZ(90), {0, 0, h}},
        {2, M::makeTranslation({1, -2, 3}), {0, 0, 0}},
        {2, M::makeRotation({1, 0, 0}, DegreeT<double>(180)), {Ko::Pi, 0, 0}},
        {3, M::makeTranslation({1, -2, 3}) * turnZ(-90), {1, -2, 3, 0, 0, -h}},
    };
    for (const Case& c : cases) {
        a->getStateFlagsTarget().set(Step(), std::uint8_t(c.flags));
        a->getStateTarget().set(Step(), c.target);
        // Filled with 7 so that a row getTargetError leaves unwritten shows up, above all where 0
        // is expected.
        std::vector<double> out(c.error.size(), 7.0);
        k.getTargetError(out.data());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(c.error[i], out[i], 1e-12) << c.flags << " row " << i;
    }
}

TEST_F(KinGraph, TracksBringTheirGroupsAndHandlersReachTheCluster) {
    RefT<Track> t = track("t");
    RefT<Body> b = at("B", M());
    RefT<JointRevolute> j = joint<JointRevolute>("J", RefT<Body>(), RefT<Body>());
    buildKin();
    // The track and B make two kinematic bodies. The track's group is reached through the map of
    // the track's kinematic body instead, with the group as key and the track as value.
    EXPECT_EQ(2u, project.getKinBodies().getNum()) << "the track's group gets none";
    Kin::Body& kt = *t->getKinBody();
    ASSERT_EQ(1u, kt.getMapTrackGroups().size());
    EXPECT_EQ(project.getTrackGroup(t).get(), kt.getMapTrackGroups().begin()->first.get());
    EXPECT_EQ(t.get(), kt.getMapTrackGroups().begin()->second.get());

    Kin::Body& kb = *b->getKinBody();
    // From here on states are written after the graph was built, and the cluster must follow
    // without another build.
    b->getStateFix().set(Step(), true);
    EXPECT_TRUE(kb.isFix());
    b->getStateFlagsTarget().set(Step(), 1);
    EXPECT_TRUE(kb.isTargetDirty());
    // J joins no bodies while the graph is built. Its kinematic joint is made by hand, and writing
    // body 2 afterwards must both enter it in B's in-joints and set its own body 2.
    RefT<Kin::Joint> kj(new Kin::Joint(*j));
    j->getStateBody2().set(Step(), PtrT<Body>(b));
    ASSERT_EQ(1u, kb.getInJoints().size());
    EXPECT_EQ(&kb, kj->getBody2().get());
}

// Kinematic joints

TEST_F(KinGraph, ForwardKinematicsComparesWithWhatItLastWrote) {
    // Whether a placement by forward kinematics must write the members
    // again: against the matrix it last wrote, whatever moved the cluster
    // in between.
    const M start = M::makeTranslation({1, 0, 0}), a = M::makeTranslation({2, 0, 0}), b = turnZ(30);
    struct Case {
        const char* what;
        std::vector<M> moves; // setMat calls between the placements
        M placed;             // the second placement
        bool written;
    };
    // The fourth and fifth case tell the two rules apart. After setMat(a), placing at "start"
    // needs no write, because "start" was the last matrix written by forward kinematics, while
    // placing at "a" needs one although the cluster already stands there.
    const Case cases[] = {
        {"placed where it was", {}, start, false},
        {"placed elsewhere", {}, a, true},
        {"moved, placed back where it was written", {a}, start, false},
        {"moved twice, placed back", {a, b}, start, false},
        {"moved, placed where it was moved to", {a}, a, true},
        {"moved back by hand, placed elsewhere", {a, start}, b, true},
    };
    for (const Case& c : cases) {
        Kin::Body k(M::makeTranslation({5, 0, 0}));
        // The body starts at (5, 0, 0), away from every matrix in the cases, so the first
        // placement has to report a write and makes "start" the matrix to compare with.
        EXPECT_TRUE(k.placeForwKin(start)) << c.what;
        for (const M& m : c.moves) k.setMat(m);
        EXPECT_EQ(c.written, k.placeForwKin(c.placed)) << c.what;
        // Whether or not a write was needed, the placement leaves both the current and the
        // previous matrix at the new place.
        EXPECT_EQ(c.placed, k.getMat()) << c.what;
        EXPECT_EQ(c.placed, k.getMatPrev()) << c.what;
    }
}

// The joint lies midway between its bodies and turns about z. The fixture does not build the
// graph: each test calls buildKin itself, after adding its own bodies and joints, and uses kin()
// only after that.
struct KinJoints : KinGraph {
    RefT<Body> b1 = at("B1", M::makeTranslation({1, 0, 0}));
    RefT<Body> b2 = at("B2", M::makeTranslation({2, 0, 0}) * turnZ(45));
    RefT<JointRevolute> rev = jointAt<JointRevolute>("R", M::makeTranslation({1.5, 0, 0}), b1, b2,
                                                     Vector3T<double>(0, 0, 1), 0.0, 0.0, 0.0, false, true);
    Kin::Joint* kin() { return rev->getKinJoint().get(); }
};

TEST_F(KinJoints, BuiltFromTheCurrentMatrices) {
    buildKin();
    Kin::Joint& k = *kin();
    EXPECT_EQ(rev->getCreationNumber(), k.getCreationNumber());
    EXPECT_TRUE(k.isSplitJoint()) << "from \"split\"";
    EXPECT_EQ(b1->getKinBody().get(), k.getBody1().get());
    EXPECT_EQ(b2->getKinBody().get(), k.getBody2().get());
    // The joint's frame as seen from body 1: 1.5 - 1 = 0.5 along x.
    expectNear(M::makeTranslation({0.5, 0, 0}), k.getMatBody1(), 1e-15, "matBody1");
    expectNear(b2->getStateMat().getValue().invertTR() * M::makeTranslation({1.5, 0, 0}), k.getMatBody2(), 1e-15,
               "matBody2");
    expectNear(k.getMatBody1().invertTR(), k.getInvMatBody1(), 0, "inverse");
    // world(2) = world(1) · mat12 and back.
    expectNear(b2->getStateMat().getValue(), b1->getKinBody()->getMat() * k.getMat12(), 1e-12, "mat12");
    expectNear(b1->getStateMat().getValue(), b2->getKinBody()->getMat() * k.getMat21(), 1e-12, "mat21");
}

TEST_F(KinJoints, MountingPlacingAndCaches) {
    buildKin();
    Kin::Joint& k = *kin();
    const std::uint8_t dirty = Kin::Joint::FlagMat12Dirty | Kin::Joint::FlagMat21Dirty;
    struct Case {
        const char* what;
        std::function<void()> op;
        bool marks;           // the cached transforms are out of date afterwards
        M matBody1, matBody2; // the frames afterwards
    };
    // All cases work on the same joint, so these frames serve both as the expected result and to
    // put the joint back after each case.
    const M body1 = k.getMatBody1(), body2 = k.getMatBody2();
    const M moved = M::makeTranslation({0, 0, 1});
    // Mounting keeps the joint's frame on its body. A change of body 1 marks the cached transforms
    // even when the frame comes out the same, whereas the mounted change of body 2 to itself does
    // not.
    const Case cases[] = {
        {"setBody2 mounted, identity change", [&] { k.setBody2(b2, b2, true); }, false, body1, body2},
        {"setBody1 mounted, identity change", [&] { k.setBody1(b1, b1, true); }, true, body1, body2},
        {"setBody1 mounted onto a body at 'moved'",
         [&] {
             // b2 is given a place of its own within its cluster, so the frame kept on it must be
             // carried over into the cluster's frame: moved * body1.
             b2->setMatKinBody(moved);
             k.setBody1(b2, b1, true);
         },
         true, moved * body1, body2},
        {"setBody1 not mounted", [&] { k.setBody1(b1, b1, false); }, true, body1, body2},
        {"ModifyPlace of body 1",
         [&] {
             // A wrong frame is put in and the caches are filled again, so both the right frame
             // and the marks afterwards can only come from the placement. B1 is placed where it
             // stands already, and the frame is again 1.5 - 1 = 0.5 along x.
             k.setMatBody1(moved);
             k.getMat12();
             k.getMat21();
             project.add(RefT<Modify>(new ModifyPlace(b1.get(), M::makeTranslation({1, 0, 0}))));
             project.modify();
         },
         true, body1, body2},
    };
    std::ostringstream debug;
    std::ostream* old = setDebugStream(&debug);
    for (const Case& c : cases) {
        b2->setMatKinBody(M());
        // Both caches are filled before each case, so a mark found after the operation was set by
        // it.
        k.getMat12();
        k.getMat21();
        ASSERT_EQ(0, k.getFlags() & dirty);
        c.op();
        EXPECT_EQ(c.marks ? dirty : 0, k.getFlags() & dirty) << c.what;
        expectNear(c.matBody1, k.getMatBody1(), 1e-12, c.what);
        expectNear(c.matBody2, k.getMatBody2(), 1e-12, c.what);
        k.setMatBody1(body1);
    }
    setDebugStream(old);

    // One recomputation, then the cache.
    k.setJntDirty();
    const M first = k.getMat12();
    EXPECT_EQ(Kin::Joint::FlagMat21Dirty, k.getFlags() & dirty) << "mat21 waits for its own call";
    rev->getStateValue().set(Step(), 30.0);
    EXPECT_EQ(dirty, k.getFlags() & dirty) << "the value moved the joint";
    EXPECT_FALSE(first == k.getMat12());
    // Compared exactly: out of body 1's frame into the joint's, through the joint matrix, then
    // back out of body 2's frame.
    EXPECT_EQ(k.getMatBody1() * rev->getJntMat() * k.getInvMatBody2(), k.getMat12());
}

TEST_F(KinJoints, ForwardKinematicsCachesOnlyAStillJointsTransform) {
    buildKin();
    Kin::Joint& k = *kin();
    const std::uint8_t dirty = Kin::Joint::FlagMat12Dirty;
    // Each case: the values of "value" at the visits one after the other;
    // whether the cache is filled after the last.
    struct Case {
        const char* what;
        std::vector<double> values;
        bool cached;
    };
    const Case cases[] = {
        {"moved before a visit", {10}, false},  {"moved before every visit", {10, 20, 30}, false},
        {"still after a move", {10, 10}, true}, {"moved again after standing", {10, 10, 20}, false},
        {"still, cached", {10, 10, 10}, true},
    };
    // Take {10, 10}: the first write moves the joint from 0, and the visit returns the right
    // transform but leaves the cache out of date. The second write changes nothing, so the next
    // visit finds the joint still and fills the cache. A further 20 marks it again. A joint that
    // moves at every visit is thus never cached.
    for (const Case& c : cases) {
        // Back to 0 with a filled cache; as each case begins with 10, its first visit finds a
        // moved joint.
        rev->getStateValue().set(Step(), 0.0);
        k.getMat12();
        M scratch;
        for (double v : c.values) {
            rev->getStateValue().set(Step(), v);
            const M& got = k.getMat12ForwKin(scratch);
            EXPECT_EQ(k.getMatBody1() * rev->getJntMat() * k.getInvMatBody2(), got) << c.what << " at " << v;
        }
        EXPECT_EQ(c.cached ? 0 : dirty, k.getFlags() & dirty) << c.what;
        // Each visit takes the moved mark away, which is how the next one can tell a joint that
        // stood still.
        EXPECT_EQ(0, k.getFlags() & Kin::Joint::FlagMoved) << c.what;
        // What others read is the same either way.
        EXPECT_EQ(k.getMatBody1() * rev->getJntMat() * k.getInvMatBody2(), k.getMat12()) << c.what;
    }
}

TEST_F(KinJoints, ActivePassiveAndJacobianColumns) {
    RefT<JointAttach> attach = joint<JointAttach>("A", b1, b2);
    RefT<Track> t = track("t");
    RefT<JointTrack> onTrack = joint<JointTrack>("T", t, at("C", M()));
    RefT<JointTrack> onBody = joint<JointTrack>("U", b1, at("D", M()));
    RefT<JointPrismatic> pri = jointAt<JointPrismatic>("P", turnZ(90), b1, b2, Vector3T<double>(2, 0, 0));
    buildKin();
    // An attach joint counts as neither active nor passive. A track joint is passive only while
    // body 1 is a track and it is not active itself.
    EXPECT_FALSE(attach->getKinJoint()->isActive());
    EXPECT_FALSE(attach->getKinJoint()->isPassive());
    EXPECT_TRUE(onTrack->getKinJoint()->isPassive());
    EXPECT_FALSE(onBody->getKinJoint()->isPassive()) << "body 1 is no track";
    onTrack->getStateActive().set(Step(), true);
    EXPECT_TRUE(onTrack->getKinJoint()->isActive());
    EXPECT_FALSE(onTrack->getKinJoint()->isPassive());
    EXPECT_TRUE(kin()->isPassive());

    double out[6] = {7, 7, 7, 7, 7, 7};
    // A sliding joint turns nothing, so its three rotation rows are 0. The 7s behind them show
    // that no more rows are written than the flags ask for.
    pri->getKinJoint()->makeJacobian(out, M(), 2);
    EXPECT_EQ((std::vector<double>{0, 0, 0, 7, 7, 7}), std::vector<double>(out, out + 6)) << "rotation rows only";
    pri->getKinJoint()->makeJacobian(out, M(), 3);
    // The joint's frame is turned by 90 degrees about z, so its x axis points along the world's y.
    // The entry is 1 and not 2, as the axis is normalised.
    EXPECT_NEAR(1, out[1], 1e-15) << "the axis turned into the world";
    // Revolute about z at (1.5, 0, 0), lever to (1.5, 1, 0): −x, then z.
    kin()->makeJacobian(out, M::makeTranslation({1.5, 1, 0}), 3);
    const double want[6] = {-1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(want[i], out[i], 1e-15) << i;
    // A zero axis has no direction to build a column from, so this throws rather than writing
    // zeros.
    rev->getStateAxis().set(Step(), {0, 0, 0});
    EXPECT_THROW(kin()->makeJacobian(out, M(), 1), Ko::ErrorBadNullVector);
}

TEST_F(KinJoints, EveryKindLendsItsOwnPointerToItsKinematicJoint) {
    RefT<JointAttach> attach = joint<JointAttach>("A", b1, b2);
    RefT<JointTrack> onTrack = joint<JointTrack>("T", track("t"), at("C", M()));
    RefT<JointPrismatic> pri = jointAt<JointPrismatic>("P", M(), b1, b2, Vector3T<double>(1, 0, 0));
    RefT<Joint> fix = joint<JointFix>("F", at("F1", M()), at("F2", M()));
    buildKin();
    struct Case {
        const char* what;
        const Joint* joint;
        const PtrT<Kin::Joint>* own; // the kind's member; null for none
    };
    const Case cases[] = {
        {"attach", attach.get(), &attach->getKinJointPtr()},
        {"track", onTrack.get(), &onTrack->getKinJointPtr()},
        {"prismatic", pri.get(), &pri->getKinJointPtr()},
        {"revolute", rev.get(), &rev->getKinJointPtr()},
        {"fix", fix.get(), nullptr},
    };
    // The reference lent through the base class must be the very member of the joint's kind, so
    // addresses are compared and not just what the pointers hold.
    for (const Case& c : cases) {
        const PtrT<Kin::Joint>& lent = c.joint->getKinJointPtr();
        EXPECT_EQ(lent.get(), c.joint->getKinJoint().get()) << c.what;
        if (!c.own) {
            // A fix joint has no kinematic joint, but still lends a pointer that can be read, an
            // empty one.
            EXPECT_FALSE(lent) << c.what;
            continue;
        }
        // The member itself: a reader that keeps the reference sees the
        // kinematic joint go when it goes.
        EXPECT_EQ(c.own, &lent) << c.what;
        ASSERT_TRUE(lent) << c.what;
        EXPECT_EQ(c.joint, lent->getSimJoint().get()) << c.what;
    }
}

TEST_F(KinJoints, ATrackJointAtValue0HasTheIdentity) {
    // A track turned and moved, the joint a little off the track.
    RefT<Track> t =
        track("t", {Track::Line}, {Track::Vtx{}, Track::Vtx{{4, 0, 0}}}, {}, M::makeTranslation({1, 2, 0}) * turnZ(30));
    RefT<JointTrack> j = jointAt<JointTrack>("J", M::makeTranslation({2, 3, 0.5}) * turnZ(10), t, at("C", M()), 3.0);
    buildKin();
    // The joint matrix is measured from where the joint stood at value0. Its offset from the track
    // and the track's own frame must therefore cancel out, which leaves the identity.
    expectNear(M(), j->getJntMat(), 1e-12, "at value0");
    EXPECT_EQ(project.getTrackGroup(t).get(), j->getGroup().get());
}

struct TrackValues : KinGraph {
    RefT<Track> t = track("t", {Track::Line}, {Track::Vtx{}, Track::Vtx{{10, 0, 0}}});
    RefT<JointTrack> j = joint<JointTrack>("J", t, at("C", M()), 5.0);
    std::ostringstream debug;
    // The destructor's body runs before the members are destroyed, so the former stream is back in
    // place before "debug" goes.
    std::ostream* old = setDebugStream(&debug);
    ~TrackValues() override { setDebugStream(old); }

    // Writes through the kinematic joint, which clamps or wraps, and returns the value that was
    // kept.
    double set(double x) {
        j->getKinJoint()->setValue(Step(1), x);
        return j->getTrackGroupValue();
    }
};

TEST_F(TrackValues, ClampedOnOpenGroupsWrappedOnLoops) {
    buildKin();
    TrackGroup& g = *project.getTrackGroup(t);
    ASSERT_EQ(10.0, g.getLength());
    // The open track is 10 long, so 12 is held at its end and -1 below at its start.
    EXPECT_EQ(10.0, set(12));
    EXPECT_EQ(10.0, j->getStateValue().getValue());
    EXPECT_EQ(0.0, set(-1));
    // The group has a single track, so the joint enters element 0 at the first write and the
    // second write has nothing to report.
    EXPECT_EQ("new index in track group: iTrack = 0\n", debug.str()) << "once, when the element changes";
    g.setLoop(true);
    // On a loop the values lie in [0, 10): 12 - 10 = 2, -1 + 10 = 9, and 20 ends at 0 because the
    // length itself is excluded. -1e-20 + 10 rounds to 10 exactly and so has to be taken down once
    // more to 0.
    const double wraps[][2] = {{12, 2}, {-1, 9}, {20, 0}, {-1e-20, 0}, {1e12, 0}, {7.5, 7.5}};
    for (const auto& w : wraps) EXPECT_EQ(w[1], set(w[0])) << w[0];
    EXPECT_EQ(7.5, j->getStateValue().getValue());
    // Too far out for one subtraction to change it: wrapped all the same.
    const double far = set(1e300);
    EXPECT_TRUE(far >= 0 && far < 10) << far;
    set(4);
    // Neither value has a place on the loop; the write is dropped and the 4 from before stays.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(4.0, set(bad)) << bad;
        EXPECT_EQ(4.0, j->getStateValue().getValue());
    }
    // Body 1 off the track: the loop leaves the value as it is.
    j->getStateBody1().set(Step(), PtrT<Body>(at("B", M())));
    // The group is set by hand so that the joint still has a loop to wrap on. Since body 1 is no
    // track, 14 stays 14 instead of becoming 4.
    j->setGroup(PtrT<TrackGroup>(&g));
    EXPECT_EQ(14.0, set(14));
}

TEST_F(TrackValues, ALoopWithoutLengthClamps) {
    // Both vertices lie at the origin, so the group's length is 0. There is nothing to wrap by
    // even with the loop set, and each value is clamped to 0.
    RefT<Track> dot = track("dot", {Track::Line}, {Track::Vtx{}, Track::Vtx{}});
    RefT<JointTrack> k = joint<JointTrack>("K", dot, at("D", M()));
    buildKin();
    project.getTrackGroup(dot)->setLoop(true);
    for (double x : {12.0, -1.0, 0.0}) {
        k->getKinJoint()->setValue(Step(1), x);
        EXPECT_EQ(0.0, k->getTrackGroupValue()) << x;
    }
}

TEST(WrapRepeated, AgreesWithTheRepeatedForm) {
    // A fixed seed gives the same values in every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    const double lengths[] = {10, 0.1, 0.7, 3, 1e-3, 123.456};
    std::uniform_real_distribution<double> turns(-3e4, 3e4);
    for (double len : lengths) {
        for (int n = 0; n < 200; ++n) {
            // Odd rounds reach up to 30000 lengths to either side, even rounds only 30, so both
            // long and short ways back into the range are covered.
            const double x = turns(rng) * len * (n % 2 ? 1 : 1e-3);
            double slow = x;
            while (slow < 0) slow += len;
            while (slow >= len) slow -= len;
            double fast = x;
            ASSERT_TRUE(detail::wrapRepeated(fast, len));
            // Compared exactly. Lengths such as 0.1 are not exact in binary, so each addition or
            // subtraction may round, and the fast form has to end on the same double as the loops.
            ASSERT_EQ(slow, fast) << x << " on " << len;
        }
    }
    // 1e300 - 1 is 1e300 again, so repeated subtraction would never end. The function reports
    // false and leaves the value alone, and the caller has to deal with it.
    double huge = 1e300;
    EXPECT_FALSE(detail::wrapRepeated(huge, 1)) << "a subtraction no longer changes it";
    EXPECT_EQ(1e300, huge);
    double any = 5;
    // Steps of length 0 lead nowhere, and an infinite length offers no finite step; both are
    // refused through the return value.
    EXPECT_FALSE(detail::wrapRepeated(any, 0));
    EXPECT_FALSE(detail::wrapRepeated(any, std::numeric_limits<double>::infinity()));
}

} // namespace
} // namespace Ko::Tesu::Sim
