// What the handlers of bodies and joints tell the kinematic graph: joint
// lists, fix joints, fixed members, targets and members that die.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>

#include "support/Cell.h"
#include "support/TestNodes.h"

namespace Ko::Tesu::Sim {
namespace {

struct KinSteps : TestSupport::Cell {
    /// A body that is the only member of a kinematic body made by hand.
    std::pair<RefT<Body>, RefT<Kin::Body>> member(const std::string& name) {
        RefT<Body> b = body(name);
        RefT<Kin::Body> kin(new Kin::Body(b->getStateMat().getValue()));
        kin->addSimBody(*b, Matrix4x4T<double>());
        return {b, kin};
    }
};

TEST_F(KinSteps, AFixJointIsRefusedByAMemberOfAKinematicBody) {
    auto [b, kin] = member("B");
    RefT<JointFix> f = joint<JointFix>("F", RefT<Body>(), RefT<Body>());
    try {
        f->getStateBody1().set(Step(), PtrT<Body>(b));
        FAIL() << "attached";
    } catch (const Error& e) {
        EXPECT_EQ("Fix Joint 'F' cannot be attached!", e.text);
    }
    ASSERT_EQ(1u, b->getOutJoints().size()) << "listed before the refusal";
    EXPECT_EQ(f.get(), b->getOutJoints()[0].get());
    EXPECT_FALSE(b->testFlags(Body::GuardJoints));
    EXPECT_FALSE(f->testFlags(Joint::GuardBody1 | Joint::GuardBody2));
}

TEST_F(KinSteps, KinematicJointsFollowTheJointLists) {
    auto [b, kin] = member("B");
    RefT<JointRevolute> j = joint<JointRevolute>("J", RefT<Body>(), RefT<Body>());
    RefT<Kin::Joint> kj(new Kin::Joint(*j));
    j->setKinJoint(PtrT<Kin::Joint>(kj));
    j->getStateBody1().set(Step(), PtrT<Body>(b));
    ASSERT_EQ(1u, kin->getOutJoints().size());
    EXPECT_EQ(kj.get(), kin->getOutJoints()[0].get());
    j->getStateBody2().set(Step(), PtrT<Body>(b));
    ASSERT_EQ(1u, kin->getInJoints().size());
    // Taken out through the body's "joints": both sides go.
    b->getStateJoints().set(Step(), {});
    EXPECT_TRUE(kin->getOutJoints().empty());
    EXPECT_TRUE(kin->getInJoints().empty());
    EXPECT_FALSE(j->getStateBody1().getValue());
    EXPECT_FALSE(j->getStateBody2().getValue());

    // A fix joint merged into the kinematic body leaves its fix joints.
    RefT<Body> c = body("C");
    RefT<JointFix> f = joint<JointFix>("F", c, RefT<Body>());
    RefT<Kin::Body> kinC(new Kin::Body());
    kinC->addSimBody(*c, Matrix4x4T<double>());
    kinC->addSimFixJoint(*f);
    EXPECT_EQ(kinC.get(), f->getKinBody().get());
    f->getStateBody1().set(Step(), PtrT<Body>());
    EXPECT_TRUE(kinC->getSimFixJoints().empty());
}

TEST_F(KinSteps, FixAndTargetsReachTheKinematicBody) {
    auto [b, kin] = member("B");
    b->getStateFix().set(Step(), true);
    EXPECT_EQ(1, kin->getNFixBodies());
    EXPECT_TRUE(kin->isFix());
    b->getStateFix().set(Step(), true);
    EXPECT_EQ(1, kin->getNFixBodies()) << "an equal write changes nothing";
    b->getStateFix().set(Step(), false);
    EXPECT_EQ(0, kin->getNFixBodies());

    EXPECT_FALSE(kin->isTargetDirty());
    b->getStateTarget().set(Step(), Matrix4x4T<double>::makeTranslation({1, 0, 0}));
    EXPECT_TRUE(kin->isTargetDirty());
    auto [c, kinC] = member("C");
    c->getStateFlagsTarget().set(Step(), 1);
    EXPECT_TRUE(kinC->isTargetDirty());

    // A body without a kinematic body has nobody to tell.
    RefT<Body> alone = body("alone");
    alone->getStateFix().set(Step(), true);
    alone->getStateTarget().set(Step(), Matrix4x4T<double>::makeTranslation({1, 0, 0}));
}

TEST_F(KinSteps, ADestroyedBodyLeavesItsKinematicBody) {
    auto [b, kin] = member("B");
    RefT<Body> c = body("C");
    kin->addSimBody(*c, Matrix4x4T<double>());
    ASSERT_EQ(2u, kin->getSimBodies().size());
    TestSupport::destroyNode(b);
    ASSERT_EQ(1u, kin->getSimBodies().size());
    EXPECT_EQ(c.get(), kin->getSimBodies()[0].get());
}

} // namespace
} // namespace Ko::Tesu::Sim
