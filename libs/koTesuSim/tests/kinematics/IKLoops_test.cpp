// Kinematic loops, where they are cut and whether they can be, and the
// inverse-kinematics models built from loops and targets.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/IK.h>
#include <koTesuSim/kinematics/IKModel.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koUtil/Numeric.h>

#include "support/KinCell.h"

#include <cmath>
#include <functional>

namespace Ko::Tesu::Sim {
namespace {

using M = Matrix4x4T<double>;
using V = Vector3T<double>;

struct IKLoops : TestSupport::KinCell {
    static Kin::Joint& kin(const RefT<JointRevolute>& j) { return *j->getKinJoint(); }
    static Kin::Body& kin(const RefT<Body>& b) { return *b->getKinBody(); }

    /// A parallelogram on the static ground g: crank a from (0,0,0) to
    /// (0,1,0), coupler b to (2,1,0), rocker c back to (2,0,0). j1 (g to a)
    /// and j4 (g to c) start from the ground, j2 joins a to b, j3 b to c.
    struct FourBar {
        RefT<Body> g, a, b, c;
        RefT<JointRevolute> j1, j2, j3, j4;
    };
    /// Joint `active` is driven, joint `split` marked split (0: none); the
    /// names start with `p`. The kinematic bodies are left to buildKin.
    FourBar fourBar(int active, int split = 0, const std::string& p = "") {
        FourBar f;
        f.g = fixed(p + "g");
        f.a = body(p + "a");
        f.b = body(p + "b", RoleResource, M::makeTranslation({0, 1, 0}));
        f.c = body(p + "c", RoleResource, M::makeTranslation({2, 0, 0}));
        f.j1 = rev(p + "j1", {0, 0, 0}, f.g, f.a, active == 1, split == 1);
        f.j2 = rev(p + "j2", {0, 1, 0}, f.a, f.b, active == 2, split == 2);
        f.j3 = rev(p + "j3", {2, 1, 0}, f.b, f.c, active == 3, split == 3);
        f.j4 = rev(p + "j4", {2, 0, 0}, f.g, f.c, active == 4, split == 4);
        return f;
    }
};

TEST_F(IKLoops, WhereAFourBarIsCut) {
    struct Case {
        const char* what;
        int active, split;
        int cut; // the joint that cuts the loop after the pass
    };
    const Case cases[] = {
        {"the passive closing joint stays the cut", 1, 0, 4},
        {"an active closing joint hands the cut to the first passive joint above the far body", 4, 0, 3},
        {"a split joint on the far side takes the cut", 1, 2, 2},
        {"the closing joint marked split keeps it", 1, 4, 4},
    };
    // One scene each, side by side in one project: every static body grows
    // its own tree.
    std::vector<FourBar> bars;
    for (const Case& c : cases) bars.push_back(fourBar(c.active, c.split, std::to_string(bars.size())));
    buildKin();
    manager.step();
    for (std::size_t k = 0; k < bars.size(); ++k) {
        const FourBar& f = bars[k];
        const RefT<JointRevolute> joints[] = {f.j1, f.j2, f.j3, f.j4};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(i + 1 == cases[k].cut, kin(joints[i]).isLoopJoint()) << cases[k].what << ": j" << i + 1;
    }
    // The closing joint's body 1, the ground, is the loop's lowest common
    // ancestor.
    Kin::Joint& j4 = kin(bars[0].j4);
    IK::Loop loop(&j4, false);
    loop.findEnds();
    EXPECT_EQ(&kin(bars[0].g), loop.getTop1());
    EXPECT_EQ(&kin(bars[0].g), loop.getTop2());
    EXPECT_EQ(&kin(bars[0].g), loop.getRoot2().first);
    EXPECT_EQ(&kin(bars[0].j1), loop.getRoot2().second) << "the last joint walked from c";
    EXPECT_EQ(nullptr, loop.getRoot1().second) << "body 1 is static itself";
}

TEST_F(IKLoops, AFourBarCloses) {
    FourBar f = fourBar(1);
    buildKin();
    manager.step();
    f.j1->getStateValue().set(manager.getStep(), 10.0);
    manager.step();
    double error[6];
    kin(f.j4).getLoopError(error);
    double norm2 = 0;
    for (double e : error) norm2 += e * e;
    EXPECT_LT(norm2, 1e-8);
    // A parallelogram: the rocker follows the crank, the coupler keeps its
    // direction.
    EXPECT_NEAR(10.0, f.j4->getStateValue().getValue(), 1e-2);
    EXPECT_NEAR(-10.0, f.j2->getStateValue().getValue(), 1e-2);
    EXPECT_NEAR(10.0, f.j3->getStateValue().getValue(), 1e-2);
    const M c = f.c->getStateMat().getValue();
    EXPECT_NEAR(2.0, c.m[3], 1e-12) << "the rocker turns about its ground joint";
    const M b = f.b->getStateMat().getValue();
    EXPECT_NEAR(-std::sin(10 * Ko::DegToRad), b.m[3], 1e-4);
}

TEST_F(IKLoops, LoopsThatNoJointCanCut) {
    // All active between two static bodies.
    RefT<Body> g1 = fixed("G1"), a = body("A"), g2 = fixed("G2");
    rev("J1", {0, 0, 0}, g1, a, true);
    rev("J2", {1, 0, 0}, a, g2, true);
    buildKin();
    EXPECT_EQ(
        "Invalid kinematic chain between static bodies 'G1' and 'G2'. There must be at least one active joint "
        "and one passive joint",
        errorOfStep());
}

TEST_F(IKLoops, ALoopOfAttachJointsIsInvalid) {
    RefT<Body> g = fixed("G"), a = body("A"), b = body("B");
    rev("J0", {0, 0, 0}, g, a, true);
    joint<JointAttach>("a1", a, b);
    joint<JointAttach>("a2", a, b);
    buildKin();
    EXPECT_EQ(
        "The kinematic loop containing joint 'a2' is invalid! There must be at least one active joint and one "
        "passive joint",
        errorOfStep());
}

struct IKModels : IKLoops {
    // A chain g - j1 - a - j2 - b - j3 - c whose tree the pass lays.
    RefT<Body> g = fixed("g"), a = body("a"), b = body("b"), c = body("c");
    RefT<JointRevolute> j1 = rev("j1", {0, 0, 0}, g, a);
    RefT<JointRevolute> j2 = rev("j2", {1, 0, 0}, a, b);
    RefT<JointRevolute> j3 = rev("j3", {2, 0, 0}, b, c);

    void SetUp() override {
        buildKin();
        manager.step();
    }
    RefT<IK::Loop> loopAt(const RefT<JointRevolute>& j) {
        RefT<IK::Loop> loop(new IK::Loop(&kin(j), false));
        loop->findEnds();
        return loop;
    }
};

TEST_F(IKModels, RowsOfLoopsAndTargets) {
    IK::Model model(manager, {&kin(g), &kin(j1)});
    for (const auto& j : {j1, j2, j3}) model.insertJoint(kin(j));
    model.addLoop(loopAt(j3));
    model.addLoop(loopAt(j2));
    c->getStateFlagsTarget().set(manager.getStep(), 3);
    model.addTargetBody(kin(c));
    model.setUp();
    ASSERT_EQ(3u, model.getVars().size());
    ASSERT_EQ(2u, model.getTasks().size());
    EXPECT_EQ((std::vector<std::uint8_t>{6, 6}), model.getTasks()[0]->getDims());
    EXPECT_EQ(12, model.getTasks()[0]->getJacobian().rows());
    EXPECT_EQ(3, model.getTasks()[0]->getJacobian().cols());
    EXPECT_EQ(6, model.getTasks()[1]->getJacobian().rows());
    EXPECT_EQ(3, model.getTasks()[1]->getJacobian().cols());

    // A body without target flags keeps its place and adds no rows.
    IK::Model two(manager, {&kin(g), &kin(j1)});
    two.insertJoint(kin(j1));
    c->getStateFlagsTarget().set(manager.getStep(), 1);
    c->getStateTarget().set(manager.getStep(), M::makeTranslation({1, 2, 3}));
    two.addTargetBody(kin(b));
    two.addTargetBody(kin(c));
    two.setUp();
    ASSERT_EQ(1u, two.getTasks().size());
    EXPECT_EQ((std::vector<std::uint8_t>{0, 3}), two.getTasks()[0]->getDims());
    EXPECT_EQ(1 * 1 + 2 * 2 + 3 * 3, two.getError()) << "c at the origin";
    EXPECT_EQ(1.0, two.getTasks()[0]->getError()[0]);
}

TEST_F(IKModels, PropagationFollowsMarkedJointsOnly) {
    IK::Model model(manager, {&kin(g), &kin(j1)});
    const M away = M::makeTranslation({9, 9, 9});
    kin(a).setMat(away);
    kin(b).setMat(away);
    model.propagate({&kin(g), &kin(j1)});
    EXPECT_EQ(away, kin(a).getMat()) << "j1 is not marked for update";
    kin(j1).setIKUpdateFlag(true);
    model.propagate({&kin(g), &kin(j1)});
    EXPECT_EQ(M(), kin(a).getMat());
    EXPECT_EQ(away, kin(b).getMat()) << "j2 is not marked";
    kin(j2).setIKUpdateFlag(true);
    kin(j2).setLoopJoint(true);
    kin(j2).setMat(away);
    model.propagate({&kin(g), &kin(j1)});
    EXPECT_EQ(away, kin(b).getMat()) << "a loop joint is not crossed";
    EXPECT_EQ(M::makeTranslation({1, 0, 0}), kin(j2).getMat()) << "but placed from its parent";
}

TEST_F(IKModels, MergeReindexesTheJointsItTakes) {
    IK::Model first(manager, {&kin(g), &kin(j1)}), second(manager, {&kin(g), &kin(j1)});
    first.insertJoint(kin(j1));
    kin(j1).setIKModel(0);
    for (const auto& j : {j2, j3}) {
        second.insertJoint(kin(j));
        kin(j).setIKModel(1);
    }
    second.insertRoot({&kin(b), nullptr});
    second.addTargetBody(kin(c));
    second.addLoop(loopAt(j3));
    first.merge(second, 0);
    EXPECT_EQ(3u, first.getJoints().size());
    for (const auto& j : {j1, j2, j3}) EXPECT_EQ(0u, kin(j).getIKModel()) << j->getStateName().getValue();
    EXPECT_EQ(2u, first.getRoots().size());
    EXPECT_EQ(1u, first.getTargetBodies().size());
    EXPECT_EQ(1u, first.getLoops().size());
    // The joints in the order of their creation.
    std::vector<const Kin::Joint*> order(first.getJoints().begin(), first.getJoints().end());
    EXPECT_EQ((std::vector<const Kin::Joint*>{&kin(j1), &kin(j2), &kin(j3)}), order);
}

} // namespace
} // namespace Ko::Tesu::Sim
