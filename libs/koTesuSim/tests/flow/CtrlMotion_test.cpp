// The controllers that move joints: the conveyor, the axis-joint and
// track-joint drives with their speed step, and the joint attach and joint
// value controllers that write joints directly.
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>

#include "support/FlowCell.h"
#include "support/TestNodes.h"
#include "support/TrackGroups.h"
#include "support/VCDShapes.h"

#include <cmath>
#include <limits>
#include <string>

namespace Ko::Tesu::Sim {
namespace {

using M = Matrix4x4T<double>;

// Drives the joint-moving controllers by hand, one exec() at a time, and checks joint values,
// travel, what remains of a move and the waiting sets at the track ends. The fixture's helpers
// build tracks, products and conveyors from one shared counter, so the names of tracks and
// products never repeat within a test. A test calls manager.incStep() to open a simulation step,
// and each exec() after that is one walk of the step. The difference between the first and a later
// walk is what many of the tests are about. Expected positions follow from speed times step
// length, 10 × 0.1 = 1 by default.
struct CtrlMotion : TestSupport::GroupCell {
    unsigned numNodes = 0;

    /// A straight track of length `length` along x.
    RefT<Track> line(double length = 10) {
        return straight("t" + std::to_string(++numNodes), {0, 0, 0}, {length, 0, 0});
    }
    /// A product's track joint on `t` at `value`.
    RefT<JointTrack> on(const RefT<Track>& t, double value, bool active = true) {
        const std::string name = "p" + std::to_string(++numNodes);
        return joint<JointTrack>(name, t, body(name, RoleProduct), value, active);
    }
    /// A conveyor of `t` already running at `v`, which covers v × 0.1 in a
    /// step of the default length.
    RefT<CtrlConveyor> conveyor(const RefT<Track>& t, double v, bool loop = false) {
        // The speed is given twice, as the limit in the constructor and as the current "v", so
        // that a test's first walk already covers the full distance with no ramp before it.
        RefT<CtrlConveyor> c(new CtrlConveyor(project, SrcRef(), "c", "c", *t, loop, v, 0, false));
        c->getStateV().set(Step(), v);
        return c;
    }
    // The end sets are searched by a joint's creation number, not by its address or name.
    static bool in(const Track::Joints& set, const JointTrack& j) {
        return set.find(j.getCreationNumber()) != set.end();
    }
    double value(const RefT<JointTrack>& j) const { return j->getStateValue().getValue(); }
};

TEST_F(CtrlMotion, TheConveyorStopsAtOpenEndsAndWrapsOnLoops) {
    struct Case {
        const char* what;
        bool loop;
        double h, v;
        double value, remaining, travel;
        bool inBegin, inEnd, result;
    };
    // Each move is 10 × 0.1 = 1 long. From 9.5 an open track stops at 10, having travelled 0.5
    // with 0.5 remaining, while a loop goes on to 10.5 - 10 = 0.5. Backwards from 0.3 the loop
    // lands on -0.7 + 10 = 9.3. Travel and remainder are positive in both directions. The last
    // case reaches 10 with nothing remaining, so the joint does not count as waiting and exec()
    // returns false.
    const Case cases[] = {
        {"past the end", false, 9.5, 10, 10, 0.5, 0.5, false, true, true},
        {"past the end of a loop", true, 9.5, 10, 0.5, 0, 0, false, false, false},
        {"past the begin of a loop", true, 0.3, -10, 9.3, 0, 0, false, false, false},
        {"past the begin", false, 0.3, -10, 0, 0.7, 0.3, true, false, true},
        {"inside", false, 5, 10, 6, 0, 1, false, false, false},
        {"onto the end", false, 9, 10, 10, 0, 1, false, false, false},
    };
    // One step serves all the cases, because each one builds its own track, joint and conveyor and
    // so gets a first walk of its own.
    manager.incStep();
    for (const Case& c : cases) {
        RefT<Track> t = line();
        RefT<JointTrack> j = on(t, c.h);
        RefT<CtrlConveyor> ctrl = conveyor(t, c.v, c.loop);
        EXPECT_EQ(c.result, ctrl->exec()) << c.what;
        EXPECT_NEAR(c.value, value(j), 1e-12) << c.what;
        EXPECT_NEAR(c.remaining, j->getMoveRemaining(), 1e-12) << c.what;
        EXPECT_NEAR(c.travel, j->getTravel(), 1e-12) << c.what;
        EXPECT_EQ(c.inBegin, in(t->getBeginJoints(), *j)) << c.what;
        EXPECT_EQ(c.inEnd, in(t->getEndJoints(), *j)) << c.what;
        // A second walk of the same step moves only what remains, which an
        // end holds back.
        EXPECT_FALSE(ctrl->exec()) << c.what;
        EXPECT_NEAR(c.value, value(j), 1e-12) << c.what;
        EXPECT_NEAR(c.remaining, j->getMoveRemaining(), 1e-12) << c.what;
        EXPECT_NEAR(c.travel, j->getTravel(), 1e-12) << c.what;
    }
}

TEST_F(CtrlMotion, AJointBackInTheTrackLeavesBothEndSets) {
    RefT<Track> t = line();
    RefT<JointTrack> j = on(t, 9.5);
    RefT<CtrlConveyor> ctrl = conveyor(t, 10);
    manager.incStep();
    ASSERT_TRUE(ctrl->exec());
    // The walk before left the joint in the end set only. It is put into the begin set by hand, so
    // that the next move has to clear both sets and not just the one it is leaving.
    t->getBeginJoints().emplace(*j);
    // Limit and current speed are turned together, so the next step moves the full -1, from 10 to
    // 9, without slowing down through zero first.
    ctrl->getStateVMax().set(Step(), -10);
    ctrl->getStateV().set(Step(), -10);
    manager.incStep();
    EXPECT_FALSE(ctrl->exec());
    EXPECT_NEAR(9, value(j), 1e-12);
    EXPECT_FALSE(in(t->getBeginJoints(), *j));
    EXPECT_FALSE(in(t->getEndJoints(), *j));
}

TEST_F(CtrlMotion, TheConveyorMovesOnlyItsActiveTrackJoints) {
    RefT<Track> t = line(), other = line();
    RefT<JointTrack> inactive = on(t, 1, false);
    RefT<JointTrack> elsewhere = on(other, 1);
    // On t's "joints", but hanging from the other track.
    t->getStateJoints().set(Step(), {PtrT<Joint>(inactive), PtrT<Joint>(elsewhere)});
    // This joint and the next are created after "joints" was overwritten, so they add themselves
    // to the new list. Created earlier, they would be lost from it.
    RefT<JointAttach> attached = joint<JointAttach>("attached", t, body("a", RoleProduct));
    RefT<JointTrack> moved = on(t, 1);
    // These two guard the setup. Listing a joint must not have moved it over to t, and the list
    // must hold the two set by hand plus the two created since. Otherwise the checks below could
    // pass without testing anything.
    ASSERT_EQ(other.get(), elsewhere->getStateBody1().getValue().get());
    ASSERT_EQ(4u, t->getStateJoints().getValues().size());
    RefT<CtrlConveyor> ctrl = conveyor(t, 10);
    manager.incStep();
    ctrl->exec();
    EXPECT_EQ(1, value(inactive));
    EXPECT_EQ(1, value(elsewhere));
    EXPECT_EQ(t.get(), attached->getStateBody1().getValue().get());
    EXPECT_NEAR(2, value(moved), 1e-12);
}

TEST_F(CtrlMotion, AccumulationWaitsBehindATouchInTheDirectionOfTheSpeedBeforeTheCall) {
    struct Case {
        const char* what;
        double v, vMax, aMax;
        bool accumulate;
        std::vector<double> touchesAt; // x of each touch hint; the product's middle is at 5
        bool moves;
    };
    // In the turning cases "v" starts at 1 or -1 and may change by 100 × 0.1 = 10 in the walk, so
    // 1 becomes -9 and the product would go backwards. It is still held by a touch at 7, ahead of
    // the old speed, and not by one at 3, ahead of the new one. With touches on both sides, the
    // one ahead is enough to hold it.
    const Case cases[] = {
        {"no touch", 10, 10, 0, true, {}, true},
        {"a touch ahead", 10, 10, 0, true, {7}, false},
        {"a touch behind", 10, 10, 0, true, {3}, true},
        {"backwards, a touch ahead", -10, -10, 0, true, {3}, false},
        {"backwards, a touch behind", -10, -10, 0, true, {7}, true},
        {"turning back, a touch ahead of before", 1, -10, 100, true, {7}, false},
        {"turning back, a touch ahead of after", 1, -10, 100, true, {3}, true},
        {"turning forward, a touch ahead of before", -1, 10, 100, true, {3}, false},
        {"a touch behind and one ahead", 10, 10, 0, true, {3, 7}, false},
        {"not accumulating", 10, 10, 0, false, {7}, true},
    };
    const TestSupport::ProtoRef cube = TestSupport::makeCube();
    manager.incStep();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefT<Track> t = line();
        const std::string name = "p" + std::to_string(++numNodes);
        // The product stands at x = 5 and its joint has the value 5 on a track that starts at 0,
        // so the hints at 3 and 7 lie 2 behind and 2 ahead of its middle.
        RefT<Body> product(new Body(project, SrcRef(), name, name, RoleProduct, M::makeTranslation({5, 0, 0}),
                                    Vector3T<double>(0, 0, 0), false, false, Vector3T<float>(0, 0, 0), 1.0f, 0.0f,
                                    cube));
        RefT<JointTrack> j = joint<JointTrack>(name + "j", t, product, 5.0, true);
        std::vector<PtrT<Body>> others;
        std::vector<Vector3T<double>> hints;
        // Each touch adds one body and one hint, which keeps both lists equally long and in the
        // same order.
        for (double x : c.touchesAt) {
            others.emplace_back(body("o" + std::to_string(++numNodes)));
            hints.emplace_back(x, 0, 0);
        }
        product->getStateCollisions().set(Step(), others);
        product->getStateCollisionHints().set(Step(), hints);
        RefT<CtrlConveyor> ctrl(new CtrlConveyor(project, SrcRef(), "c", "c", *t, false, c.vMax, c.aMax, c.accumulate));
        // Set apart from the limit, so that the turning cases begin with a speed that points
        // against it.
        ctrl->getStateV().set(Step(), c.v);
        ctrl->exec();
        EXPECT_EQ(c.moves, value(j) != 5);
    }
}

TEST_F(CtrlMotion, ALoopConveyorMarksItsGroupAsALoop) {
    RefT<Track> open = line(), loop = line();
    // Nothing is executed and no step is taken: building the conveyor must be enough to mark the
    // track's group.
    conveyor(open, 1);
    conveyor(loop, 1, true);
    EXPECT_FALSE(project.getTrackGroup(open)->isLoop());
    EXPECT_TRUE(project.getTrackGroup(loop)->isLoop());
}

TEST_F(CtrlMotion, WritesIntoStatesBoundToExpressionsAreRefused) {
    manager.incStep();
    RefT<Track> t = line();
    RefT<JointTrack> j = on(t, 1);
    // From a standstill, 100 × 0.1 = 10 brings the speed to its limit within the first walk. That
    // is why "v" reads 10 below although the joint then refused its value.
    RefT<CtrlConveyor> ctrl(new CtrlConveyor(project, SrcRef(), "c", "c", *t, false, 10, 100, false));
    // The joint refuses: the speed written before stays.
    j->getStateValue().bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>(new TestSupport::LeafT<TypeIdDouble>(1.0)));
    EXPECT_EQ("Illegal write access to a state 'value' bound to expression!",
              TestSupport::errorText([&] { ctrl->exec(); }));
    EXPECT_EQ(10, ctrl->getStateV().getValue());
    EXPECT_EQ(1, value(j));
    // The speed refuses: nothing moves.
    j->getStateValue().bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>());
    manager.incStep();
    // With the limit at 20 the speed has to leave 10, so the walk has something to write into "v".
    // That write comes before the joints are moved, so its error leaves them where they were.
    ctrl->getStateVMax().set(Step(), 20.0);
    ctrl->getStateV().bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>(new TestSupport::LeafT<TypeIdDouble>(10.0)));
    EXPECT_EQ("Illegal write access to a state 'v' bound to expression!",
              TestSupport::errorText([&] { ctrl->exec(); }));
    EXPECT_EQ(1, value(j));
}

TEST_F(CtrlMotion, NoStepOrNoSpeedMovesNothing) {
    struct Case {
        const char* what;
        Time dt;
        double v;
        bool loop;
        double length;
    };
    // A NaN that leaked into the joint's value would fail the check below, since NaN is equal to
    // nothing, not even to itself.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"step length 0", Time(), 10, false, 10},        {"step length below 0", Time(-0.1), 10, false, 10},
        {"standing", Time(0.1), 0, false, 10},           {"loop of length 0", Time(0.1), 10, true, 0},
        {"loop of no length", Time(0.1), 10, true, nan},
    };
    for (const Case& c : cases) {
        manager.incStep();
        // The step length outlasts the case that sets it, so every case sets its own.
        manager.dtSimStep.set(c.dt);
        RefT<Track> t = line();
        // The length state is overwritten after the track was built 10 long, which is how a loop
        // gets a length of 0 or NaN to wrap by.
        t->getStateLength().set(Step(), c.length);
        RefT<JointTrack> j = on(t, 0);
        RefT<CtrlConveyor> ctrl = conveyor(t, c.v, c.loop);
        EXPECT_FALSE(ctrl->exec()) << c.what;
        EXPECT_EQ(0, value(j)) << c.what;
        EXPECT_EQ(0, j->getTravel()) << c.what;
    }
}

TEST_F(CtrlMotion, EveryWalkTakesASpeedStep) {
    RefT<Track> t = line();
    RefT<JointTrack> j1 = on(t, 1);
    RefT<CtrlConveyor> conv(new CtrlConveyor(project, SrcRef(), "c", "c", *t, false, 10, 10, false));
    // The drive gets a track of its own, so the conveyor does not carry its joint along.
    RefT<Track> t2 = line();
    RefT<JointTrack> j2 = on(t2, 1);
    RefT<CtrlJointTrack> drive(new CtrlJointTrack(project, SrcRef(), "d", "d", *j2, 10, 10, false));
    manager.incStep();
    // Both walks fall into the same step, yet the speed grows by 10 × 0.1 = 1 in each: 1 after the
    // first, 2 after the second. The acceleration reads 10 both times.
    for (int walk = 1; walk <= 2; ++walk) {
        conv->exec();
        drive->exec();
        EXPECT_NEAR(walk, conv->getStateV().getValue(), 1e-12);
        EXPECT_NEAR(walk, drive->getStateV().getValue(), 1e-12);
        EXPECT_NEAR(10, drive->getStateA().getValue(), 1e-12);
    }
}

TEST_F(CtrlMotion, TheAxisDriveStopsAtTheLimitsOncePerStep) {
    // The second round hands over the limits swapped, 100 first and 0 second. The joint must still
    // stop at 100, so the range may be given in either order.
    for (double lo : {0.0, 100.0}) {
        RefT<JointPrismatic> j = joint<JointPrismatic>("j" + std::to_string(++numNodes), body("b1"), body("b2"),
                                                       Vector3T<double>(1, 0, 0), lo, 100 - lo, 99.0, true);
        RefT<CtrlJointAxis> ctrl(new CtrlJointAxis(project, SrcRef(), "d", "d", *j, 10, 10));
        ctrl->getStateV().set(Step(), 10);
        manager.dtSimStep.set(Time(0.5));
        manager.incStep();
        // 99 + 10 × 0.5 = 104 is cut to 100. Unlike a track's end, an axis limit is not reported:
        // exec() returns false, and the speed stays at 10.
        EXPECT_FALSE(ctrl->exec());
        EXPECT_EQ(100, j->getStateValue().getValue());
        EXPECT_EQ(10, ctrl->getStateV().getValue());
        EXPECT_EQ(0, ctrl->getStateA().getValue());
        // The second walk of the step leaves everything alone.
        j->getStateValue().set(Step(), 50);
        EXPECT_FALSE(ctrl->exec());
        EXPECT_EQ(50, j->getStateValue().getValue());
        manager.incStep();
        // A new step lets the drive move again, from the 50 written by hand to 50 + 10 × 0.5 = 55.
        // Within one step it moves once, whereas the conveyor and the track drive take a speed
        // step in every walk.
        ctrl->exec();
        EXPECT_EQ(55, j->getStateValue().getValue());
    }
}

TEST_F(CtrlMotion, TheTrackDriveStopsAtTheEnds) {
    RefT<Track> t = line();
    RefT<JointTrack> j = on(t, 9);
    RefT<CtrlJointTrack> ctrl(new CtrlJointTrack(project, SrcRef(), "d", "d", *j, 10, 0, false));
    ctrl->getStateV().set(Step(), 10);
    manager.incStep();
    // Exactly onto the end: not yet waiting there.
    EXPECT_FALSE(ctrl->exec());
    EXPECT_NEAR(10, value(j), 1e-12);
    EXPECT_FALSE(in(t->getEndJoints(), *j));
    // Set back by hand, so that the next move of 1 overshoots: 9.5 + 1 = 10.5 leaves 0.5 beyond
    // the end. Only such a remainder puts the joint into the end set and makes exec() return true.
    j->getStateValue().set(Step(), 9.5);
    manager.incStep();
    EXPECT_TRUE(ctrl->exec());
    EXPECT_NEAR(10, value(j), 1e-12);
    // The drive itself keeps what is left of the move, while for the conveyor the tests read it
    // from the joint.
    EXPECT_NEAR(0.5, ctrl->getRemaining(), 1e-12);
    EXPECT_TRUE(in(t->getEndJoints(), *j));
    // Later walks of the step try the remaining 0.5 again. The end still holds it back, so nothing
    // changes and the result is false.
    EXPECT_FALSE(ctrl->exec());
    EXPECT_NEAR(10, value(j), 1e-12);
}

TEST_F(CtrlMotion, AReversedJointMovesAgainstTheTrack) {
    RefT<Track> t = line();
    RefT<JointTrack> j = on(t, 5);
    j->setReversed(true);
    RefT<CtrlJointTrack> ctrl(new CtrlJointTrack(project, SrcRef(), "d", "d", *j, 10, 0, false));
    ctrl->getStateV().set(Step(), 10);
    manager.incStep();
    // A speed of +10 takes the joint from 5 down to 4. Its travel still counts +1, as it measures
    // the distance covered and not the direction.
    EXPECT_FALSE(ctrl->exec());
    EXPECT_NEAR(4, value(j), 1e-12);
    EXPECT_NEAR(1, j->getTravel(), 1e-12);
}

TEST_F(CtrlMotion, AttachHangsJointsOnTheBody) {
    RefT<Body> gripper = body("gripper"), holder = body("holder");
    RefT<Track> t = line();
    RefT<JointTrack> onTrack = on(t, 7);
    // Differs from the joint's 7, so the check below can tell whether the value was put back
    // before the joint changed its parent.
    onTrack->getStateValue0().set(Step(), 2);
    RefT<JointAttach> inactive = joint<JointAttach>("inactive", holder, body("a", RoleProduct));
    RefT<JointPrismatic> axis =
        joint<JointPrismatic>("axis", holder, body("x"), Vector3T<double>(1, 0, 0), 0.0, 10.0, 0.0, true);
    // Without a body the controller has nowhere to hang the joints, so the first walk leaves them
    // all in place.
    RefT<CtrlJointAttach> ctrl(new CtrlJointAttach(project, SrcRef(), "c", "c", PtrT<Body>()));
    ctrl->getStateJoints().set(Step(), {PtrT<Joint>(onTrack), PtrT<Joint>(), PtrT<Joint>(inactive), PtrT<Joint>(axis)});
    manager.incStep();
    EXPECT_FALSE(ctrl->exec());
    EXPECT_EQ(t.get(), onTrack->getStateBody1().getValue().get());

    // The track joint is back at "value0" when its parent changes.
    double valueAtMove = -1;
    Ko::Signal::Connection watch =
        onTrack->getStateBody1().sigSet.connect([&](const auto&) { valueAtMove = value(onTrack); });
    ctrl->getStateBody().set(Step(), PtrT<Body>(gripper));
    EXPECT_FALSE(ctrl->exec());
    watch.disconnect();
    EXPECT_EQ(2, valueAtMove);
    EXPECT_EQ(gripper.get(), onTrack->getStateBody1().getValue().get());
    // An inactive joint is moved over as well, and the null entry ahead of it in the list does not
    // end the walk.
    EXPECT_EQ(gripper.get(), inactive->getStateBody1().getValue().get());
    // An axis joint stays on its holder, even though it is in the list and active.
    EXPECT_EQ(holder.get(), axis->getStateBody1().getValue().get());
    // Once attached, a joint keeps its value.
    onTrack->getStateValue().set(Step(), 5);
    EXPECT_FALSE(ctrl->exec());
    EXPECT_EQ(5, value(onTrack));
}

TEST_F(CtrlMotion, JointValueWritesWithinEachRangeOncePerStep) {
    // The limits are given as 100 and 0, highest first, and the results must still lie between 0
    // and 100.
    RefT<JointPrismatic> axis =
        joint<JointPrismatic>("axis", body("b1"), body("b2"), Vector3T<double>(1, 0, 0), 100.0, 0.0, 0.0, true);
    RefT<JointPrismatic> inactive =
        joint<JointPrismatic>("off", body("b3"), body("b4"), Vector3T<double>(1, 0, 0), 0.0, 100.0, 1.0, false);
    // A fixed joint in the list must not keep the ones after it from being written, such as the
    // track joint.
    RefT<JointFix> fix = joint<JointFix>("fix", body("b5"), body("b6"));
    RefT<Track> t = line(20);
    RefT<JointTrack> onTrack = on(t, 1);
    RefT<CtrlJointValue> ctrl(
        new CtrlJointValue(project, SrcRef(), "c", "c",
                           {PtrT<Joint>(axis), PtrT<Joint>(inactive), PtrT<Joint>(fix), PtrT<Joint>(onTrack)}, 150));
    struct Case {
        double w, axis, track;
    };
    // 150 is cut to 100 on the axis and to 20 on the track, which is 20 long. -5 becomes 0 on
    // both, and 12 fits both ranges unchanged.
    for (const Case& c : {Case{150, 100, 20}, Case{-5, 0, 0}, Case{12, 12, 12}}) {
        ctrl->getStateValue().set(Step(), c.w);
        manager.incStep();
        EXPECT_FALSE(ctrl->exec());
        EXPECT_EQ(c.axis, axis->getStateValue().getValue()) << c.w;
        EXPECT_EQ(c.track, value(onTrack)) << c.w;
        EXPECT_EQ(1, inactive->getStateValue().getValue()) << c.w;
        // Later walks of the step write nothing.
        axis->getStateValue().set(Step(), 50);
        // Even a changed "value" is not picked up before the next step, so the axis stays at 50.
        ctrl->getStateValue().set(Step(), 60);
        EXPECT_FALSE(ctrl->exec());
        EXPECT_EQ(50, axis->getStateValue().getValue()) << c.w;
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
