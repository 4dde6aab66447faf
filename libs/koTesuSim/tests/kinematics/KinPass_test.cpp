// The manager's kinematics pass and the inverse-kinematics solve: targets,
// static bodies, forward kinematics, whole scenes, errors and determinism.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/IK.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/project/Modify.h>
#include <koUtil/Numeric.h>

#include "kinematics/ik/TaskStep.h"
#include "support/KinArm.h"
#include "support/KinCell.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using M = Matrix4x4T<double>;
using V = Vector3T<double>;

double norm2OfTargetError(Kin::Body& k) {
    double e[6] = {0, 0, 0, 0, 0, 0};
    k.getTargetError(e);
    double sum = 0;
    for (std::size_t i = 0; i < k.getTargetDim(); ++i) sum += e[i] * e[i];
    return sum;
}

using KinPass = TestSupport::KinCell;

// The solve

TEST(TaskStep, ALargeStepIsScaledToTheLimit) {
    Eigen::VectorXd delta(3);
    delta << 2, -1, 0.5;
    detail::limitTaskStep(delta);
    EXPECT_DOUBLE_EQ(Ko::Pi / 4, delta[0]);
    EXPECT_DOUBLE_EQ(-Ko::Pi / 8, delta[1]) << "scaled by π/8 like the rest";
    EXPECT_DOUBLE_EQ(Ko::Pi / 16, delta[2]);
    delta << 0.5, -0.7, 0;
    detail::limitTaskStep(delta);
    EXPECT_EQ(-0.7, delta[1]) << "below the limit: unchanged";
}

TEST_F(KinPass, OneRevoluteJointReachesAPositionInDegrees) {
    RefT<Body> g = fixed("g"), arm = body("arm", RoleResource, M::makeTranslation({1, 0, 0}));
    RefT<JointRevolute> j = rev("j", {0, 0, 0}, g, arm);
    buildKin();
    manager.step();
    // Already within the error threshold (5e-9): no iteration runs.
    aim(arm, M::makeTranslation({1, std::sqrt(5e-9), 0}), 1);
    manager.step();
    EXPECT_EQ(0.0, j->getStateValue().getValue());
    EXPECT_EQ(M::makeTranslation({1, 0, 0}), arm->getStateMat().getValue());

    aim(arm, M::makeTranslation({0, 1, 0}), 1);
    manager.step();
    EXPECT_NEAR(90.0, j->getStateValue().getValue(), 1e-3);
    EXPECT_LT(norm2OfTargetError(*arm->getKinBody()), 1e-8);
    EXPECT_NEAR(1.0, arm->getStateMat().getValue().m[7], 1e-4) << "the state follows in the same step";
}

TEST_F(KinPass, ASixAxisArmReachesAPoseNearItsStart) {
    TestSupport::KinArm arm = TestSupport::KinArm::make(project, 6);
    const std::vector<double> start = {10, 30, -40, 15, 25, 5};
    const std::vector<double> goal = {14, 26, -35, 19, 21, 9};
    arm.setValues(manager.getStep(), goal);
    manager.step();
    const M pose = arm.links.back()->getStateMat().getValue();
    arm.setValues(manager.getStep(), start);
    manager.step();
    ASSERT_FALSE(pose.isEqual(arm.links.back()->getStateMat().getValue(), 1e-3));
    aim(arm.links.back(), pose, 3);
    manager.step();
    EXPECT_LT(norm2OfTargetError(*arm.links.back()->getKinBody()), 1e-8);
    const std::vector<double> reached = arm.getValues();
    // The solve stops once the squared error is below 1e-8, a pose within
    // about 1e-4: the values come that close to the goal's.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(goal[i], reached[i], 0.05) << "joint " << i + 1;
    EXPECT_TRUE(pose.isEqual(arm.links.back()->getStateMat().getValue(), 1e-4));
}

TEST_F(KinPass, TwoTargetsOnOneArmAreSolvedTogether) {
    TestSupport::KinArm arm = TestSupport::KinArm::make(project, 6);
    arm.setValues(manager.getStep(), {10, 30, -40, 15, 25, 5});
    manager.step();
    arm.setValues(manager.getStep(), {13, 27, -37, 15, 25, 5});
    manager.step();
    // Targets the arm reaches at once: the poses of these values.
    const M third = arm.links[2]->getStateMat().getValue(), tip = arm.links[5]->getStateMat().getValue();
    arm.setValues(manager.getStep(), {10, 30, -40, 15, 25, 5});
    manager.step();
    aim(arm.links[2], third, 1);
    aim(arm.links[5], tip, 1);
    manager.step();
    // Solved one after the other, the tip's solve would move the third link
    // off its target again.
    EXPECT_LT(norm2OfTargetError(*arm.links[2]->getKinBody()), 1e-8);
    EXPECT_LT(norm2OfTargetError(*arm.links[5]->getKinBody()), 1e-8);
}

TEST_F(KinPass, AnErrorThatGrowsFiveTimesRestoresTheBestValues) {
    // A cart on an L-shaped track aims beyond the corner, where the track
    // bends away from it on both legs: each step of the solve crosses the
    // corner, and every second one makes the error grow. The best values are
    // the start in the first case, a point past the corner in the second.
    struct Case {
        double start;  // the joint's group value; the corner is at 2
        bool restarts; // whether the best values are the starting ones
    };
    const Case cases[] = {{1.99, true}, {1.9, false}};
    struct Scene {
        RefT<Body> cart;
        RefT<JointTrack> joint;
        unsigned sets = 0;
    };
    // Side by side in one project, 10 apart along z.
    std::vector<Scene> scenes(std::size(cases));
    for (std::size_t k = 0; k < scenes.size(); ++k) {
        const double z = 10.0 * double(k), x = cases[k].start;
        const std::string n = std::to_string(k);
        RefT<Track> l =
            track("l" + n, {Track::Line, Track::Line}, {Track::Vtx{}, Track::Vtx{{2, 0, 0}}, Track::Vtx{{2, 3, 0}}}, {},
                  M::makeTranslation({0, 0, z}));
        l->getStateFix().set(Step(), true);
        scenes[k].cart = body("cart" + n, RoleResource, M::makeTranslation({x, 0, z}));
        scenes[k].joint = jointAt<JointTrack>("j" + n, M::makeTranslation({x, 0, z}), l, scenes[k].cart, x);
        makeTrackGroup(Step(), project, {{PtrT<Track>(l), false}}, {}, false, false, false);
    }
    buildKin();
    manager.step();
    for (std::size_t k = 0; k < scenes.size(); ++k) {
        Scene& sc = scenes[k];
        sc.joint->getStateValue().sigSet.connect([&sc](const auto&) { ++sc.sets; });
        aim(sc.cart, M::makeTranslation({5, -3, 10.0 * double(k)}), 1);
    }
    manager.step();
    for (std::size_t k = 0; k < scenes.size(); ++k) {
        SCOPED_TRACE(cases[k].start);
        const Scene& sc = scenes[k];
        EXPECT_LT(sc.sets, 20u) << "ended by the growths, not by the 50 iterations";
        const double v = sc.joint->getTrackGroupValue();
        if (cases[k].restarts)
            EXPECT_EQ(cases[k].start, v);
        else
            EXPECT_GT(v, 2.0) << "the lower error lies past the corner";
        const V at = v < 2 ? V(v, 0, 10.0 * double(k)) : V(2, v - 2, 10.0 * double(k));
        const V got = sc.cart->getStateMat().getValue().getTranslation();
        EXPECT_NEAR(0.0, (got - at).getLength(), 1e-12) << "the cart placed at the values kept";
    }
}

// Static bodies and forward kinematics

TEST_F(KinPass, AStaticBodyMovesOntoItsTargetWithItsMembers) {
    RefT<Body> g = fixed("g", M::makeRotation({0, 0, 1}, DegreeT<double>(90)));
    RefT<Body> h = body("h", RoleResource, M::makeTranslation({0, 1, 0}));
    RefT<JointFix> f = jointAt<JointFix>("f", M::makeTranslation({0, 0.5, 0}), g, h);
    RefT<Body> arm = body("arm", RoleResource, M::makeTranslation({1, 0, 0}));
    rev("j", {0, 0, 0}, g, arm);
    buildKin();
    manager.step();
    aim(g, M::makeTranslation({5, 0, 0}), 1);
    manager.step();
    const Step& now = manager.getStep();
    EXPECT_EQ(M::makeTranslation({5, 0, 0}) * M::makeRotation({0, 0, 1}, DegreeT<double>(90)),
              g->getKinBody()->getMat())
        << "the position only";
    EXPECT_EQ(V(5, 1, 0), h->getStateMat().getValue().getTranslation());
    EXPECT_EQ(now.get(), h->getStateMat().getStep().get());
    EXPECT_EQ(V(5, 0.5, 0), f->getStateMat().getValue().getTranslation());
    EXPECT_EQ(V(6, 0, 0), arm->getStateMat().getValue().getTranslation()) << "the arm hangs from g";
}

TEST_F(KinPass, AStaticMemberMustBeWhereItsClusterPutsIt) {
    // Side by side: the first stays within the tolerance, the second not.
    const double offs[] = {5e-7, 2e-6};
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        RefT<Body> g = fixed("g" + n), h = fixed("h" + n, M::makeTranslation({1, 0, 0}));
        jointAt<JointFix>("f" + n, M(), g, h);
        buildKin();
        manager.step();
        // h has no target of its own; its "target" only gives its position.
        h->getStateTarget().set(manager.getStep(), M::makeTranslation({1, 0, 0}));
        M wrong = h->getStateMat().getValue();
        wrong.m[1] = offs[i];
        h->getStateMat().set(manager.getStep(), wrong);
        aim(g, M(), 1);
        EXPECT_EQ(i ? "Static Body 'h1' has wrong position!" : "", errorOfStep()) << offs[i];
    }
}

TEST_F(KinPass, NothingWithoutStaticBodiesAndNoWriteWithoutMotion) {
    RefT<Body> a = body("a", RoleResource, M::makeTranslation({1, 2, 3}));
    RefT<Body> b = body("b", RoleResource, M::makeTranslation({3, 2, 1}));
    RefT<JointRevolute> loose = rev("loose", {0, 0, 0}, a, b);
    buildKin();
    loose->getStateValue().set(Step(), 30.0);
    manager.step();
    EXPECT_EQ(M::makeTranslation({3, 2, 1}), b->getStateMat().getValue()) << "no static body places it";
    EXPECT_EQ(0u, b->getStateMat().getStep().get());

    TestSupport::KinArm arm = TestSupport::KinArm::make(project, 6);
    arm.setValues(manager.getStep(), {10, 30, -40, 15, 25, 5});
    aim(arm.base, M(), 3);
    manager.step();
    unsigned sets = 0;
    auto count = [&](auto& state) { state.sigSet.connect([&](const auto&) { ++sets; }); };
    count(arm.base->getStateMat());
    for (const RefT<Body>& l : arm.links) count(l->getStateMat());
    for (const RefT<JointRevolute>& j : arm.joints) count(j->getStateMat());
    manager.step();
    EXPECT_EQ(0u, sets);
    arm.joints[5]->getStateValue().set(manager.getStep(), 6.0);
    manager.step();
    EXPECT_EQ(1u, sets) << "the last link only";
}

TEST_F(KinPass, TheTimedPassCountsLoops) {
    RefT<Body> g = fixed("g"), a = body("a"), b = body("b", RoleResource, M::makeTranslation({0, 1, 0}));
    RefT<Body> c = body("c", RoleResource, M::makeTranslation({2, 0, 0}));
    rev("j1", {0, 0, 0}, g, a, true);
    rev("j2", {0, 1, 0}, a, b);
    rev("j3", {2, 1, 0}, b, c);
    rev("j4", {2, 0, 0}, g, c);
    buildKin();
    manager.stats.set(true);
    manager.step();
    EXPECT_EQ(1u, manager.getStats().numLoops);
    EXPECT_EQ(1u, manager.getStats().numLoopsSolved);
    // Switching the statistics off would zero the counters.
    manager.solveKin();
    EXPECT_EQ(1u, manager.getStats().numLoops) << "the untimed pass counts nothing";
}

// Track joints as unknowns

TEST_F(KinPass, ATrackJointRunsAlongItsGroup) {
    // Two straight static tracks with a gap of 1 between them.
    RefT<Track> t1 = track("t1", {Track::Line}, {Track::Vtx{}, Track::Vtx{{2, 0, 0}}});
    RefT<Track> t2 = track("t2", {Track::Line}, {Track::Vtx{{3, 0, 0}}, Track::Vtx{{5, 0, 0}}});
    for (const RefT<Track>& t : {t1, t2}) t->getStateFix().set(Step(), true);
    RefT<Body> cart = body("cart", RoleResource, M::makeTranslation({1, 0, 0}));
    RefT<JointTrack> j = jointAt<JointTrack>("j", M::makeTranslation({1, 0, 0}), t1, cart, 1.0);
    // The cart keeps its pose relative to the track it moves onto.
    j->getStateLockMat1().set(Step(), true);
    const RefT<TrackGroup> g =
        makeTrackGroup(Step(), project, {{PtrT<Track>(t1), false}, {PtrT<Track>(t2), false}}, {}, false, false, false);
    buildKin();
    std::ostringstream debug;
    std::ostream* old = setDebugStream(&debug);
    manager.step();
    struct Case {
        double x;           // the target's position along x
        double groupValue;  // where the joint ends
        const Track* body1; // its body 1 then
        bool onGap;         // whether the group lists it on a gap
    };
    // The gap last: a joint on a gap hangs from its track as an unconnected
    // joint, which starts no tree of a static track.
    const Case cases[] = {
        {4, 4, t2.get(), false},
        {7, 5, t2.get(), false},
        {-3, 0, t1.get(), false},
        {2.5, 2.5, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        aim(cart, M::makeTranslation({c.x, 0, 0}), 1);
        manager.step();
        // Within the solve's threshold of a squared error of 1e-8.
        EXPECT_NEAR(c.groupValue, j->getTrackGroupValue(), 1e-4);
        EXPECT_EQ(c.body1, j->getStateBody1().getValue().get());
        EXPECT_EQ(c.onGap, g->getGapJoints().size() == 1);
        EXPECT_NEAR(j->getTrackGroupValue(), cart->getStateMat().getValue().m[3], 1e-12) << "the cart follows";
        const double onTrack = c.groupValue > 3 ? c.groupValue - 3 : c.groupValue > 2 ? c.groupValue - 2 : c.groupValue;
        EXPECT_NEAR(onTrack, j->getStateValue().getValue(), 1e-4) << "\"value\" on the current element";
    }
    setDebugStream(old);
    EXPECT_NE(std::string::npos, debug.str().find("new index in track group: iTrack = 2\n"));
}

TEST_F(KinPass, ATrackJointWrapsAroundALoop) {
    // A square loop of length 16; the cart stands at 15, one before the
    // start, and aims below the first side, one along it: it runs on across
    // the start, where its group value wraps, neither clamped at 16 nor
    // taken the long way back, and stops over the target.
    RefT<Track> square =
        track("square", {Track::Line, Track::Line, Track::Line, Track::Line},
              {Track::Vtx{}, Track::Vtx{{4, 0, 0}}, Track::Vtx{{4, 4, 0}}, Track::Vtx{{0, 4, 0}}, Track::Vtx{}});
    square->getStateFix().set(Step(), true);
    RefT<Body> cart = body("cart", RoleResource, M::makeTranslation({0, 1, 0}));
    RefT<JointTrack> j = jointAt<JointTrack>("j", M::makeTranslation({0, 1, 0}), square, cart, 15.0);
    makeTrackGroup(Step(), project, {{PtrT<Track>(square), false}}, {}, true, false, false);
    buildKin();
    manager.step();
    aim(cart, M::makeTranslation({1, -1, 0}), 1);
    manager.step();
    EXPECT_NEAR(1.0, j->getTrackGroupValue(), 1e-4);
    EXPECT_NEAR(1.0, j->getStateValue().getValue(), 1e-4);
    const V c = cart->getStateMat().getValue().getTranslation();
    EXPECT_NEAR(1.0, c.x, 1e-4);
    EXPECT_NEAR(0.0, c.y, 1e-12) << "on the first side";
    EXPECT_EQ(square.get(), j->getStateBody1().getValue().get());
}

// Errors

TEST_F(KinPass, EveryErrorOfThePass) {
    struct Case {
        const char* text;
        std::function<void(KinPass&)> build;
    };
    const Case cases[] = {
        {"Targets of Body 'm' and Body 'n' are incompatible!",
         [](KinPass& t) {
             RefT<Body> m = t.fixed("m"), n = t.fixed("n");
             t.joint<JointFix>("f", m, n);
             t.buildKin();
             t.aim(m, M::makeTranslation({1, 0, 0}), 1);
             t.aim(n, M::makeTranslation({2, 0, 0}), 1);
         }},
        {"Joint 's' has split flag but is not used to split a kinematic loop!",
         [](KinPass& t) {
             t.rev("s", {0, 0, 0}, t.fixed("g"), t.body("a"), false, true);
             t.buildKin();
         }},
        {"The kinematic loop containing joint 'b' is invalid! There must be at least one active joint and one passive "
         "joint",
         [](KinPass& t) {
             RefT<Body> g = t.fixed("g"), a = t.body("a");
             t.rev("a", {0, 0, 0}, g, a, true);
             t.rev("b", {0, 0, 0}, g, a, true);
             t.buildKin();
         }},
        {"Invalid kinematic chain between static bodies 'G1' and 'G2'. There must be at least one active joint and "
         "one passive joint",
         [](KinPass& t) {
             RefT<Body> a = t.body("a");
             t.rev("J1", {0, 0, 0}, t.fixed("G1"), a, true);
             t.rev("J2", {0, 0, 0}, a, t.fixed("G2"), true);
             t.buildKin();
         }},
        {"Static Body 'h' has wrong position!",
         [](KinPass& t) {
             RefT<Body> g = t.fixed("g"), h = t.fixed("h");
             t.joint<JointFix>("f", g, h);
             t.buildKin();
             h->getStateMat().set(Step(), M::makeRotation({0, 0, 1}, DegreeT<double>(1)));
             t.aim(g, M(), 1);
         }},
    };
    for (const Case& c : cases) {
        // Each scene in a cell of its own.
        struct Fresh : KinPass {
            void TestBody() override {}
        } fresh;
        c.build(fresh);
        EXPECT_EQ(c.text, fresh.errorOfStep());
    }
    // A loop whose tree is broken.
    RefT<Body> a = body("a"), b = body("b");
    RefT<JointRevolute> j = rev("j", {0, 0, 0}, a, b);
    buildKin();
    IK::Loop loop(j->getKinJoint().get(), false);
    try {
        loop.findEnds();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ("Internal error in inverse kinematics near joint 'j'!", e.text);
    }
}

// Determinism

/// The arm and a driven four-bar, built in `project` with heap blocks of
/// `noise` bytes allocated between the nodes so that their addresses fall
/// in another order.
struct Scene {
    TestSupport::KinArm arm;
    std::vector<RefT<JointRevolute>> bar;
    std::vector<std::unique_ptr<char[]>> noise;

    Scene(Project& project, std::size_t noiseSize) {
        auto stir = [&] {
            if (noiseSize) noise.emplace_back(new char[noiseSize * (noise.size() % 5 + 1)]);
            if (noise.size() % 3 == 2) noise.erase(noise.begin());
        };
        stir();
        arm = TestSupport::KinArm::make(project, 6);
        std::vector<RefT<Body>> bodies;
        const V at[] = {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {2, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            stir();
            bodies.emplace_back(new Body(project, SrcRef(), "b" + std::to_string(i), "b", RoleResource,
                                         M::makeTranslation({at[i].x, at[i].y, 5})));
        }
        bodies[0]->getStateFix().set(Step(), true);
        const int ends[][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
        const V jointAt[] = {{0, 0, 5}, {0, 1, 5}, {2, 1, 5}, {2, 0, 5}};
        for (int i = 0; i < 4; ++i) {
            stir();
            bar.emplace_back(new JointRevolute(project, SrcRef(), "j", "j", M::makeTranslation(jointAt[i]),
                                               PtrT<Body>(bodies[std::size_t(ends[i][0])]),
                                               PtrT<Body>(bodies[std::size_t(ends[i][1])]), false, false, V(0, 0, 1),
                                               0.0, 0.0, 0.0, i == 0));
        }
        for (const RefT<Body>& b : bodies) project.addKinBody(RefT<Kin::Body>(new Kin::Body(*b)));
    }
    void drive(Manager& m, int k) {
        bar[0]->getStateValue().set(m.getStep(), 3.0 * k);
        std::vector<double> v = {10, 30, -40, 15, 25, 5};
        for (double& x : v) x += 0.7 * k;
        arm.setValues(m.getStep(), v);
        m.step();
        const M pose = arm.links.back()->getStateMat().getValue();
        arm.setValues(m.getStep(), {10, 30, -40, 15, 25, 5});
        arm.links.back()->getStateTarget().set(m.getStep(), pose);
        arm.links.back()->getStateFlagsTarget().set(m.getStep(), 3);
        m.step();
    }
    /// Every "value" and "mat" as bytes.
    std::string image() const {
        std::string bytes;
        auto add = [&](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
        for (const RefT<JointRevolute>& j : arm.joints) {
            add(&j->getStateValue().getValue(), sizeof(double));
            add(j->getStateMat().getValue().m, sizeof(double) * 16);
        }
        for (const RefT<Body>& b : arm.links) add(b->getStateMat().getValue().m, sizeof(double) * 16);
        for (const RefT<JointRevolute>& j : bar) {
            add(&j->getStateValue().getValue(), sizeof(double));
            add(j->getStateMat().getValue().m, sizeof(double) * 16);
        }
        return bytes;
    }
};

TEST(KinDeterminism, TwoManagersGiveTheSameBits) {
    TestSupport::TestManager first(1), second(1);
    Scene a(first.getProject(), 0), b(second.getProject(), 200);
    for (int k = 1; k <= 10; ++k) {
        a.drive(first, k);
        b.drive(second, k);
    }
    EXPECT_EQ(a.image(), b.image());
    EXPECT_NE(0.0, a.bar[3]->getStateValue().getValue()) << "the four-bar moved";
}

} // namespace
} // namespace Ko::Tesu::Sim
