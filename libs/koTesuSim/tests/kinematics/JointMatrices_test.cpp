// The joint matrices of fix, attach, prismatic and revolute joints, and when
// they are computed again.
#include <koTesuSim/kinematics/KinJoint.h>

#include "support/Cell.h"

#include <cmath>

namespace Ko::Tesu::Sim {
namespace {

using M = Matrix4x4T<double>;
using V = Vector3T<double>;

// The joints are built without bodies, since these tests only write a joint's own states and read
// its matrices. Both factories fix the limits at -1 and 1, so most values written below lie
// outside them.
struct JointMatrices : TestSupport::Cell {
    RefT<JointPrismatic> prismatic(const V& axis, double value0) {
        return joint<JointPrismatic>("p", RefT<Body>(), RefT<Body>(), axis, -1.0, 1.0, value0);
    }
    RefT<JointRevolute> revolute(const V& axis, double value0) {
        return joint<JointRevolute>("r", RefT<Body>(), RefT<Body>(), axis, -1.0, 1.0, value0);
    }
};

void expectNear(const M& expected, const M& actual, const char* what) {
    EXPECT_TRUE(expected.isEqual(actual, 1e-12)) << what;
}

TEST_F(JointMatrices, AxisJointsMoveByValueMinusValue0) {
    RefT<JointPrismatic> p = prismatic({0, 0, 2}, 5);
    p->getStateValue().set(Step(), 8);
    // The move is value minus value0, 8 - 5 = 3, along the unit axis. With the raw axis of length
    // 2 it would come out as 6.
    EXPECT_EQ(M::makeTranslation({0, 0, 3}), p->getJntMat()) << "the axis is normalised";
    EXPECT_EQ(M::makeTranslation({0, 0, -3}), p->getInvJntMat());

    RefT<JointRevolute> r = revolute({0, 0, 1}, 10);
    r->getStateValue().set(Step(), 100);
    // 100 - 10 gives a quarter turn about z, which takes the x direction to y.
    const V y = r->getJntMat().transformAffDir({1, 0, 0});
    EXPECT_NEAR(0.0, y.x, 1e-15);
    EXPECT_NEAR(1.0, y.y, 1e-15);
    expectNear(r->getJntMat().getTransposed(), r->getInvJntMat(), "inverse");

    // A value beyond the limits is used as it is.
    r->getStateValue().set(Step(), 190);
    // 190 - 10 = 180 degrees; clamping the value to the maximum of 1 would give -9 degrees
    // instead.
    expectNear(M::makeRotation({0, 0, 1}, DegreeT<double>(180)), r->getJntMat(), "beyond max");

    // No axis, no turn.
    RefT<JointRevolute> zero = revolute({0, 0, 0}, 0);
    zero->getStateValue().set(Step(), 45);
    EXPECT_EQ(M(), zero->getJntMat());
    EXPECT_FALSE(zero->isAxisValid());
    // An axis set later is normalised and used.
    zero->getStateAxis().set(Step(), {0, 3, 0});
    expectNear(M::makeRotation({0, 1, 0}, DegreeT<double>(45)), zero->getJntMat(), "new axis");
}

TEST_F(JointMatrices, OnlyARealChangeMarksTheMatrices) {
    RefT<JointPrismatic> p = prismatic({1, 0, 0}, 0);
    // The kinematic joint is made and attached by hand, so that the marks on the joint and those
    // on its kinematic joint can be watched side by side.
    RefT<Kin::Joint> kin(new Kin::Joint(*p));
    p->setKinJoint(PtrT<Kin::Joint>(kin));
    // Reading both matrices clears their marks, so each mark seen further down comes from a write
    // made in between.
    p->getJntMat();
    p->getInvJntMat();
    ASSERT_EQ(0, p->getDirty());
    p->getStateValue().set(Step(), 0.0);
    EXPECT_EQ(0, p->getDirty()) << "an equal write";
    EXPECT_EQ(0, kin->getFlags());
    p->getStateValue0().set(Step(), -0.0);
    EXPECT_EQ(0, p->getDirty()) << "-0 signals but equals 0";
    p->getStateValue().set(Step(), 2.0);
    EXPECT_EQ(JointAxis::DirtyJntMat | JointAxis::DirtyInvJntMat, p->getDirty());
    EXPECT_EQ(Kin::Joint::FlagMat12Dirty | Kin::Joint::FlagMat21Dirty | Kin::Joint::FlagMoved, kin->getFlags());
    EXPECT_EQ(M::makeTranslation({2, 0, 0}), p->getJntMat());
    // Reading one matrix clears only its own mark; the inverse stays out of date until it is asked
    // for.
    EXPECT_EQ(JointAxis::DirtyInvJntMat, p->getDirty());
}

TEST_F(JointMatrices, ACopyTurnsAtOnce) {
    RefT<JointRevolute> r = revolute({1, 0, 0}, 0);
    r->getStateValue().set(Step(), 90);
    // Nothing is written to the copy before its matrix is read, so the turn must follow from the
    // axis and value it was cloned with.
    const RefT<JointRevolute> copy(r->clone());
    expectNear(M::makeRotation({1, 0, 0}, DegreeT<double>(90)), copy->getJntMat(), "copy");
    EXPECT_TRUE(copy->isActive() == r->isActive());
}

TEST_F(JointMatrices, FixAndAttachJointsNeverMove) {
    RefT<JointFix> f = joint<JointFix>("f", RefT<Body>(), RefT<Body>());
    RefT<JointAttach> a = joint<JointAttach>("a", RefT<Body>(), RefT<Body>());
    f->getStateMat().set(Step(), M::makeTranslation({1, 2, 3}));
    // Neither kind has a value to move by. Even the matrix written to the fix joint, its place in
    // the world, must not show up in the joint matrix.
    for (Joint* j : {static_cast<Joint*>(f.get()), static_cast<Joint*>(a.get())}) {
        EXPECT_EQ(M(), j->getJntMat());
        EXPECT_EQ(M(), j->getInvJntMat());
        EXPECT_TRUE(j->isActive());
        EXPECT_FALSE(j->getKinJoint());
    }
    EXPECT_FALSE(a->getKinBody());
}

TEST_F(JointMatrices, NoBodyTakesAnAxisJointForSnapping) {
    RefT<Body> all(new Body(project, SrcRef(), "b", "b", RoleResource, M(), V(0, 0, 0), false, false,
                            Vector3T<float>(0, 0, 0), 1.0f, 0.0f, RefT<Ko::Tesu::Kest::BodyProto>(), -1, false, false,
                            true, true));
    RefT<Body> res = body("res");
    // Body 1 is left empty in both joints and body 2 is set, so it is not a lack of a free end
    // that makes canSnap refuse them.
    EXPECT_FALSE(all->canSnap(RefT<Joint>(joint<JointPrismatic>("p", RefT<Body>(), res))));
    EXPECT_FALSE(all->canSnap(RefT<Joint>(joint<JointRevolute>("r", RefT<Body>(), res))));
}

} // namespace
} // namespace Ko::Tesu::Sim
