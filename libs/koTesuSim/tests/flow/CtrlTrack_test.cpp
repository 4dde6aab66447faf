// The controllers that move track joints from track to track: the attach
// controller, and the hand-over, gate and tilt that the matching and switch
// controllers share, with the switch's choice of its pair.
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/TrackGroups.h"

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;
using M = Matrix4x4T<double>;
using Mode = Ko::Tesu::Kest::CtrlTrackConnect::RevertMode;

// Compares only the upper left 3 by 3 part, the rotation, so a wrong translation passes unnoticed.
// The message ends in the row and column digits, such as (02).
void expectMatNear(const M& expected, const M& actual, const std::string& what) {
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_NEAR(expected(r, c), actual(r, c), 1e-9) << what << " (" << r << c << ")";
}

/// A switch that shows its protected rules.
class ProbeSwitch : public CtrlTrackSwitch {
public:
    using CtrlTrackConnect::adjustReverse;
    using CtrlTrackConnect::getTiltMatrix;
    using CtrlTrackSwitch::CtrlTrackSwitch;
};

// Cell for the controller tests: it puts product joints on tracks, queues them at track ends and
// builds switches. The helpers only set up state; a test advances the step and calls exec()
// itself.
struct CtrlTrack : TestSupport::GroupCell {
    // Incremented before use, so the products are named p1, p2 and so on across all tracks of one
    // test.
    unsigned numNodes = 0;

    /// A product's track joint on `t` at `value`.
    RefT<JointTrack> on(const RefT<Track>& t, double value) {
        // Built once because the joint and its body share the name; a second increment would give
        // them different ones.
        const std::string name = "p" + std::to_string(++numNodes);
        return joint<JointTrack>(name, t, body(name, RoleProduct), value, true);
    }
    /// A joint waiting at an end of `t`, as a motion controller leaves it.
    RefT<JointTrack> waiting(const RefT<Track>& t, bool end, double travel = 0.5) {
        // The value and the set have to agree: a joint in the end set sits at the track's length,
        // one in the begin set at 0.
        RefT<JointTrack> j = on(t, end ? t->getLength() : 0.0);
        (end ? t->getEndJoints() : t->getBeginJoints()).emplace(*j);
        // A travel other than zero marks the joint as having moved. A hand-over clears it, and a
        // joint without travel is not passed twice in one step.
        j->setTravel(travel);
        return j;
    }
    // `i1` and `i2` are indices into `ends`. The tilt angle is 15 degrees, so smaller turns
    // between two ends add no tilt unless a test changes the state.
    RefT<ProbeSwitch> makeSwitch(const CtrlTrackConnect::TrackEnds& ends, unsigned i1, unsigned i2,
                                 bool separate = false, Mode mode = Kest::CtrlTrackConnect::Revert0) {
        return RefT<ProbeSwitch>(
            new ProbeSwitch(project, SrcRef(), "s", "s", ends, mode, DegreeT<double>(15), false, separate, i1, i2));
    }
    /// The text of the Ko::Error that `f` raises; empty for none.
    template <class F>
    static std::string refusal(F f) {
        // Only Ko::Error is turned into text; any other exception leaves the helper and fails the
        // test.
        try {
            f();
        } catch (const Ko::Error& e) {
            return e.text;
        }
        return std::string();
    }
    static TrackEnd end(const RefT<Track>& t, bool e) { return TrackEnd{ptr(t), e}; }
    // The sets are keyed by creation number, which is also why the oldest waiting joint is the
    // first to pass a separating switch.
    static bool in(const Track::Joints& set, const JointTrack& j) {
        return set.find(j.getCreationNumber()) != set.end();
    }
    // The cast gives null when the joint's first body is no track, so a comparison with a track
    // fails instead of crashing.
    const Track* on(const RefT<JointTrack>& j) const {
        return dynamic_cast<const Track*>(j->getStateBody1().getValue().get());
    }
};

// ---- attach --------------------------------------------------------------

TEST_F(CtrlTrack, AttachPutsJointsAtTheNearestValueOfItsTrack) {
    // The tracks are parallel and one unit apart. The joint at value 3 lies at (3, 0, 0), the
    // nearest point of `to` is (3, 1, 0), and that is again value 3.
    RefT<Track> from = straight("from", {0, 0, 0}, {4, 0, 0});
    RefT<Track> to = straight("to", {0, 1, 0}, {10, 1, 0});
    RefT<JointTrack> moved = on(from, 3);
    // Queued although its value is not the track's length: attaching has to take the joint out of
    // the old track's set, or that track would still offer a joint it no longer carries.
    from->getEndJoints().emplace(*moved);
    moved->setReversed(true);
    RefT<JointTrack> there = on(to, 7);
    there->setReversed(true);
    // This joint starts on a plain body, so there is no old track to give a tangent. Its position
    // comes from its own matrix: x = 5.5 on a track that begins at x = 0 gives value 5.5.
    RefT<JointTrack> free = joint<JointTrack>("free", body("holder"), body("free", RoleProduct));
    free->getStateMat().set(Step(), M::makeTranslation({5.5, -2, 0}));
    const M tilt = M::makeRotation(V(1, 0, 0), DegreeT<double>(30));
    free->setTilt(tilt);
    RefT<CtrlTrackAttach> c(new CtrlTrackAttach(project, SrcRef(), "c", "c", *to, Kest::CtrlTrackAttach::RevertInvert,
                                                DegreeT<double>(10), false));
    c->getStateJoints().set(Step(), {PtrT<Joint>(moved), PtrT<Joint>(there), PtrT<Joint>(free)});
    manager.incStep();
    // Attaching reports no change although it has moved two joints, so it does not cause another
    // walk over the controllers.
    EXPECT_FALSE(c->exec());
    EXPECT_EQ(to.get(), on(moved));
    EXPECT_NEAR(3, moved->getStateValue().getValue(), 1e-12);
    EXPECT_FALSE(moved->isReversed());
    EXPECT_FALSE(in(from->getEndJoints(), *moved));
    expectMatNear(M(), moved->getTilt(), "parallel tracks keep the tilt");
    EXPECT_NEAR(7, there->getStateValue().getValue(), 0) << "a joint on the track is left alone";
    EXPECT_TRUE(there->isReversed());
    EXPECT_EQ(to.get(), on(free));
    EXPECT_NEAR(5.5, free->getStateValue().getValue(), 1e-12) << "the translation of its own mat";
    EXPECT_TRUE(free->isReversed());
    expectMatNear(tilt, free->getTilt(), "a joint from no track keeps its tilt");
    // Later walks change nothing; "revertMode" 1 twice, off and back on,
    // flips twice.
    EXPECT_FALSE(c->exec());
    // The joint lies on the target track now and is skipped. Without that, inverting would flip
    // its direction again on each walk.
    EXPECT_FALSE(moved->isReversed());
    RefT<CtrlTrackAttach> back(new CtrlTrackAttach(project, SrcRef(), "b", "b", *from,
                                                   Kest::CtrlTrackAttach::RevertInvert, DegreeT<double>(10), false));
    back->getStateJoints().set(Step(), {PtrT<Joint>(moved)});
    back->exec();
    EXPECT_EQ(from.get(), on(moved));
    EXPECT_TRUE(moved->isReversed());
}

TEST_F(CtrlTrack, AttachRevertModes) {
    struct Case {
        std::int8_t mode;
        bool before, after;
    };
    // Mode 0 keeps the flag, 1 flips it, 2 clears it and 3 sets it. The values 7 and -1 lie
    // outside the modes and leave the flag as it was.
    const Case cases[] = {{0, false, false}, {0, true, true},  {1, false, true}, {1, true, false}, {2, true, false},
                          {2, false, false}, {3, false, true}, {3, true, true},  {7, true, true},  {-1, false, false}};
    RefT<Track> t = straight("t", {0, 0, 0}, {4, 0, 0});
    manager.incStep();
    for (const Case& cs : cases) {
        RefT<CtrlTrackAttach> c(new CtrlTrackAttach(project, SrcRef(), "c", "c", *t, Kest::CtrlTrackAttach::RevertKeep,
                                                    DegreeT<double>(0), false));
        // Replaces the mode given to the constructor. Writing the state allows numbers that have
        // no enumerator, and exec() reads the new value within the same step.
        c->getStateRevertMode().set(manager.getStep(), cs.mode);
        // Each case needs a new joint, since one that is already on the track would be left alone.
        RefT<JointTrack> j = joint<JointTrack>("j", body("h"), body("j", RoleProduct));
        j->setReversed(cs.before);
        c->getStateJoints().set(manager.getStep(), {PtrT<Joint>(j)});
        c->exec();
        EXPECT_EQ(cs.after, j->isReversed()) << int(cs.mode) << " " << cs.before;
    }
}

TEST_F(CtrlTrack, AttachTiltsByTheTurnOfTheTangents) {
    struct Case {
        const char* what;
        V toEnd;
        double tiltAngle;
        bool reset;
        M tilt;
    };
    // The tilt undoes the turn of the tangents: from +x to +y is +90 degrees about z, so the tilt
    // is -90. An angle of 91 is more than that turn and suppresses it. The slight turn is
    // atan2(0.5, 5), about 5.7 degrees, and passes the limit of 1.
    const Case cases[] = {
        {"a quarter turn", {0, 5, 0}, 10, false, M::makeRotation(V(0, 0, 1), DegreeT<double>(-90))},
        {"below the tilt angle", {0, 5, 0}, 91, false, M()},
        {"reset", {0, 5, 0}, 10, true, M()},
        {"a slight turn",
         {5, 0.5, 0},
         1,
         false,
         M::makeRotation(V(0, 0, 1), DegreeT<double>(-std::atan2(0.5, 5) * Ko::RadToDeg))},
    };
    for (const Case& cs : cases) {
        RefT<Track> from = straight("from", {0, 0, 0}, {4, 0, 0});
        RefT<Track> to = straight("to", {0, 0, 0}, cs.toEnd);
        RefT<JointTrack> j = on(from, 0);
        // Starting from a tilt about x shows the order of the product, because rotations about x
        // and z do not commute.
        j->setTilt(M::makeRotation(V(1, 0, 0), DegreeT<double>(90)));
        RefT<CtrlTrackAttach> c(new CtrlTrackAttach(project, SrcRef(), "c", "c", *to, Kest::CtrlTrackAttach::RevertKeep,
                                                    DegreeT<double>(cs.tiltAngle), cs.reset));
        c->getStateJoints().set(manager.getStep(), {PtrT<Joint>(j)});
        c->exec();
        // The new turn is multiplied on the right of the old tilt. A reset drops both the old tilt
        // and the turn.
        const M expected = cs.reset ? M() : M::makeRotation(V(1, 0, 0), DegreeT<double>(90)) * cs.tilt;
        expectMatNear(expected, j->getTilt(), cs.what);
    }
}

// ---- the connection rules -------------------------------------------------

TEST_F(CtrlTrack, ConnectRevertModes) {
    struct Case {
        std::int8_t mode;
        bool reversed, fromEnd, toEnd, result;
    };
    // In these rows modes 0 and 2 give a reversed joint exactly when it enters at the end of a
    // track, from where it has to run towards the begin. Modes 1 and 3 give the opposite, and 5
    // and -3 act like 0. The rows for 2 and 3 start with a direction that points away from the end
    // being left: forward from begin to end still becomes reversed in mode 2.
    const Case cases[] = {
        {0, false, true, false, false},  {0, false, true, true, true},  {0, true, false, false, false},
        {0, true, false, true, true},    {1, false, true, false, true}, {1, false, true, true, false},
        {1, true, false, true, false},   {2, false, false, true, true}, {2, true, true, false, false},
        {3, false, false, true, false},  {3, true, true, false, true},  {5, false, true, true, true},
        {-3, false, true, false, false},
    };
    // The rule works on its arguments and the mode alone, so the switch needs no track ends here.
    RefT<ProbeSwitch> s = makeSwitch({}, 0, 1);
    for (const Case& cs : cases) {
        s->getStateRevertMode().set(Step(), cs.mode);
        EXPECT_EQ(cs.result, s->adjustReverse(cs.reversed, cs.fromEnd, cs.toEnd))
            << int(cs.mode) << cs.reversed << cs.fromEnd << cs.toEnd;
    }
}

// The turn is taken between the direction of leaving one track and the direction of entering the
// next. Entering at an end runs against the track, so a track that goes straight on gives a half
// turn when it is entered from its far end.
TEST_F(CtrlTrack, TiltMatrixOfTheTurnBetweenTwoEnds) {
    RefT<Track> a = straight("a", {0, 0, 0}, {1, 0, 0});
    RefT<Track> b = straight("b", {1, 0, 0}, {2, 0, 0});
    RefT<Track> back = straight("back", {1, 1, 0}, {0, 1, 0});
    RefT<Track> up = straight("up", {1, 0, 0}, {1, 1, 0});
    RefT<Track> tilted = track("tilted", {Track::Line}, {vtx({1, 0, 0}), vtx({2, 0, 0})}, {},
                               M::makeRotation(V(0, 0, 1), DegreeT<double>(150)));
    RefT<ProbeSwitch> s = makeSwitch({}, 0, 1);
    // At a half turn the two tangents are opposite and their cross product is zero, so it yields
    // no axis; the expected axis is z. The sign does not matter, as -180 and 180 degrees are the
    // same rotation.
    const DegreeT<double> half(-180);
    struct Case {
        const char* what;
        RefT<Track> to;
        bool toEnd;
        M tilt;
    };
    const Case cases[] = {
        {"straight on", b, false, M()},
        {"straight on, entering at the end", b, true, M::makeRotation(V(0, 0, 1), half)},
        {"a U-turn", back, false, M::makeRotation(V(0, 0, 1), half)},
        {"a left turn", up, false, M::makeRotation(V(0, 0, 1), DegreeT<double>(-90))},
        // Rotated by its mat: enters pointing at 150°, more than a right
        // angle away, where the sine alone would give 30°.
        {"a sharp turn by mat", tilted, false, M::makeRotation(V(0, 0, 1), DegreeT<double>(-150))},
    };
    for (const Case& cs : cases) expectMatNear(cs.tilt, s->getTiltMatrix(*a, true, *cs.to, cs.toEnd), cs.what);
    // Leaving at the begin runs against the track.
    expectMatNear(M(), s->getTiltMatrix(*b, false, *a, true), "backwards straight on");
    // A turn is at most 180 degrees, so a limit of 181 suppresses even the U-turn that was tilted
    // above.
    s->getStateTiltAngle().set(Step(), 181);
    expectMatNear(M(), s->getTiltMatrix(*a, true, *back, false), "below the tilt angle");
}

// ---- the switch, its hand-over and its gate -------------------------------

struct Switch : CtrlTrack {
    // Has to be declared before a, b and c, which are initialised from it in declaration order.
    std::vector<RefT<Track>> t = row(3);
    RefT<Track> a = t[0], b = t[1], c = t[2];

    // Tracks are joined when they belong to the same group; the test does not look at which ends
    // are connected.
    bool joined(const RefT<Track>& x, const RefT<Track>& y) const { return groupOf(x) == groupOf(y); }
    bool exec(CtrlTrackSwitch& s) { return s.exec(); }
};

TEST_F(Switch, TheFirstStepJoinsAndHandsOverBothWays) {
    // One joint waits on each side of the connection, so a single call has to pass both in
    // opposite directions without sending either back.
    RefT<JointTrack> ja = waiting(a, true), jb = waiting(b, false);
    // A joint that waits at a begin got there by running backwards. Going from a begin to an end
    // keeps that direction in mode 0.
    jb->setReversed(true);
    RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false)}, 0, 1);
    manager.incStep();
    // A hand-over counts as a change, so the controllers are walked again and can react to the
    // joint's new track.
    EXPECT_TRUE(s->exec());
    EXPECT_TRUE(joined(a, b));
    EXPECT_FALSE(groupOf(a)->isOnesidedEnd());
    checkInvariants("joined");
    EXPECT_EQ(b.get(), on(ja));
    EXPECT_EQ(0, ja->getStateValue().getValue());
    EXPECT_EQ(0, ja->getStateValue0().getValue());
    EXPECT_FALSE(ja->isReversed()) << "end to begin keeps the direction";
    // The cleared travel and the recorded step work together: they keep the joint from being
    // passed straight back while it stands at the connection.
    EXPECT_EQ(0, ja->getTravel());
    EXPECT_EQ(manager.getStep().get(), ja->getConnectStep());
    EXPECT_EQ(a.get(), on(jb));
    // `jb` enters at the end of `a`, so its value is that track's length of 1.5, where `ja`
    // entered `b` at its begin and got 0.
    EXPECT_EQ(1.5, jb->getStateValue().getValue());
    EXPECT_EQ(1.5, jb->getStateValue0().getValue());
    EXPECT_TRUE(jb->isReversed());
    EXPECT_TRUE(a->getEndJoints().empty());
    EXPECT_TRUE(b->getBeginJoints().empty());
    EXPECT_FALSE(s->exec()) << "nothing left to pass";
}

TEST_F(Switch, AJointHandedOverInThisStepPassesAgainOnlyAfterMoving) {
    RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false)}, 0, 1);
    manager.incStep();
    RefT<JointTrack> j = waiting(a, true);
    EXPECT_TRUE(s->exec());
    EXPECT_EQ(b.get(), on(j));
    // Back at b's begin without having moved: it stays.
    b->getBeginJoints().emplace(*j);
    // Without this guard two joined ends could pass a standing joint back and forth, report a
    // change each time and keep the controller pass from ending.
    EXPECT_FALSE(s->exec());
    EXPECT_EQ(b.get(), on(j));
    // A joint that is held back stays in the waiting set and is not lost for a later call.
    EXPECT_TRUE(in(b->getBeginJoints(), *j));
    // Once it has moved, it passes again.
    j->setTravel(0.1);
    EXPECT_TRUE(s->exec());
    EXPECT_EQ(a.get(), on(j));
    // The next step passes it whatever its travel.
    manager.incStep();
    // The last hand-over cleared the travel again, so it is the new step alone that lets the joint
    // pass.
    a->getEndJoints().emplace(*j);
    EXPECT_TRUE(s->exec());
    EXPECT_EQ(b.get(), on(j));
}

TEST_F(Switch, SeparatePassesOneJointPerRisingCondition) {
    RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false)}, 0, 1, true);
    RefT<JointTrack> j1 = waiting(a, true), j2 = waiting(a, true), j3 = waiting(a, true);
    manager.incStep();
    // The condition holds from construction, and that counts as the first rising edge.
    EXPECT_TRUE(s->exec());
    EXPECT_EQ(b.get(), on(j1)) << "the first in creation order";
    EXPECT_EQ(a.get(), on(j2));
    EXPECT_FALSE(s->exec());
    for (int i = 0; i < 3; ++i) {
        manager.incStep();
        EXPECT_FALSE(s->exec()) << "still the same rising edge";
    }
    EXPECT_EQ(a.get(), on(j2));
    // Takes effect in the next step, where the switch splits its tracks and arms itself for one
    // more joint.
    s->getStateCondition().set(manager.getStep(), false);
    manager.incStep();
    EXPECT_FALSE(s->exec());
    EXPECT_FALSE(joined(a, b)) << "no pair splits the connection";
    EXPECT_TRUE(s->isArmed());
    s->getStateCondition().set(manager.getStep(), true);
    manager.incStep();
    EXPECT_TRUE(s->exec());
    EXPECT_TRUE(joined(a, b));
    EXPECT_EQ(b.get(), on(j2));
    EXPECT_EQ(a.get(), on(j3));
    // The one joint allowed by this edge has passed, so `j3` stays until the condition has gone
    // off and on again.
    EXPECT_FALSE(s->exec());
    checkInvariants("separate");
}

TEST_F(Switch, WithoutSeparateEveryJointPassesWhileTheConditionHolds) {
    RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false)}, 0, 1);
    // Set before the first step, so the switch has not joined anything when its condition is first
    // checked.
    s->getStateCondition().set(Step(), false);
    RefT<JointTrack> j1 = waiting(a, true), j2 = waiting(a, true);
    manager.incStep();
    EXPECT_FALSE(s->exec());
    EXPECT_FALSE(joined(a, b));
    EXPECT_EQ(a.get(), on(j1));
    s->getStateCondition().set(manager.getStep(), true);
    manager.incStep();
    // One call passes all the joints that wait, where a separating switch would have stopped after
    // `j1`.
    EXPECT_TRUE(s->exec());
    EXPECT_EQ(b.get(), on(j1));
    EXPECT_EQ(b.get(), on(j2));
}

TEST_F(Switch, ANewPairSplitsTheOldOne) {
    RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false), end(c, false)}, 0, 1);
    manager.incStep();
    s->exec();
    EXPECT_TRUE(joined(a, b));
    s->getStateI2().set(manager.getStep(), 2);
    EXPECT_FALSE(s->exec()) << "takes effect in the next step";
    EXPECT_TRUE(joined(a, b));
    manager.incStep();
    // The old pair has to be split before the new one is joined: both use the end of `a`, and a
    // connected end refuses a second track.
    s->exec();
    EXPECT_FALSE(joined(a, b));
    EXPECT_TRUE(joined(a, c));
    EXPECT_EQ(0u, s->getCurI1());
    EXPECT_EQ(2u, s->getCurI2());
    checkInvariants("switched");
}

TEST_F(Switch, InvalidPairsJoinNothing) {
    struct Case {
        unsigned i1, i2;
    };
    // Two equal indices, one index past the three ends on either side, and both past them.
    const Case cases[] = {{0, 0}, {1, 1}, {0, 3}, {3, 0}, {7, 9}};
    for (const Case& cs : cases) {
        RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false), end(a, true)}, 0, 1);
        manager.incStep();
        s->exec();
        // Stops the test here if nothing was joined, since the split checked below would then
        // prove nothing.
        ASSERT_TRUE(joined(a, b));
        s->getStateI1().set(manager.getStep(), cs.i1);
        s->getStateI2().set(manager.getStep(), cs.i2);
        manager.incStep();
        EXPECT_FALSE(s->exec()) << cs.i1 << " " << cs.i2;
        EXPECT_FALSE(joined(a, b)) << "the old pair is split";
        EXPECT_EQ(1u, groupOf(a)->getTrackIdcs().size());
        manager.incStep();
        EXPECT_FALSE(s->exec());
        EXPECT_FALSE(joined(a, b));
        s->getStateCondition().set(manager.getStep(), false);
        manager.incStep();
        s->exec();
    }
    // Two entries naming one end are no pair either.
    RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false), end(a, true)}, 0, 2);
    manager.incStep();
    // The indices 0 and 2 differ but name the same end of `a`, so comparing indices is not enough
    // to recognise a pair.
    EXPECT_FALSE(s->exec());
    EXPECT_EQ(1u, groupOf(a)->getTrackIdcs().size());
    checkInvariants("invalid pairs");
}

TEST_F(Switch, TheGapFollowsMovesAboveTheTolerance) {
    RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false)}, 0, 1);
    manager.incStep();
    s->exec();
    // The group's length covers both tracks and the gap between them, so it changes when `b` moves
    // although neither track does.
    const double length = groupOf(a)->getLength();
    EXPECT_NEAR(3.5, length, 1e-12);
    b->getStateMat().set(manager.getStep(), M::makeTranslation({5e-5, 0, 0}));
    manager.incStep();
    s->exec();
    // Compared exactly: below the tolerance the stored gap is kept and not measured again.
    EXPECT_EQ(length, groupOf(a)->getLength()) << "a move of 5e-5 is ignored";
    // Replaces the earlier matrix and does not add to it, so the gap grows by 0.25 over the first
    // one: 3.5 becomes 3.75.
    b->getStateMat().set(manager.getStep(), M::makeTranslation({0.25, 0, 0}));
    manager.incStep();
    s->exec();
    EXPECT_NEAR(3.75, groupOf(a)->getLength(), 1e-9);
    checkInvariants("moved", false);
}

TEST_F(Switch, ARefusedJoinIsTriedAgainInTheNextStep) {
    // Connects `a` to `c` outside the switch, so the switch finds the end it needs already taken.
    joinTracks(Step(1), ptr(a), true, ptr(c), false, false);
    RefT<ProbeSwitch> s = makeSwitch({end(a, true), end(b, false)}, 0, 1);
    RefT<JointTrack> j = waiting(b, false);
    for (int i = 0; i < 2; ++i) {
        manager.incStep();
        EXPECT_EQ("Begin of track 'a' already connected to another track!", refusal([&] { s->exec(); }));
        // A refused join leaves no current pair. That makes the switch try again in the next step,
        // while a second call in the same step neither raises nor moves a joint.
        EXPECT_EQ(CtrlTrackSwitch::NoEnd, s->getCurI1());
        EXPECT_EQ(CtrlTrackSwitch::NoEnd, s->getCurI2());
        EXPECT_FALSE(s->exec()) << "no pair, nothing to move";
        EXPECT_EQ(b.get(), on(j));
        checkInvariants("refused");
    }
    splitTracks(Step(1), ptr(a), true, ptr(c), false, false);
    manager.incStep();
    // With the end free again the pending pair is joined without any change to the switch, and the
    // joint that waited through both refusals passes in the same call.
    EXPECT_TRUE(s->exec());
    EXPECT_TRUE(joined(a, b));
    EXPECT_EQ(a.get(), on(j));
}

TEST_F(CtrlTrack, EveryControllerHasAnImageOfItsClass) {
    std::vector<RefT<Track>> t = row(2);
    const CtrlTrackConnect::TrackEnds ends = {end(t[0], true), end(t[1], false)};
    RefT<CtrlTrackAttach> attach(new CtrlTrackAttach(project, SrcRef(), "a", "a", *t[0],
                                                     Kest::CtrlTrackAttach::RevertKeep, DegreeT<double>(5), true));
    RefT<CtrlTrackMatch> match(new CtrlTrackMatch(project, SrcRef(), "m", "m", ends, Kest::CtrlTrackConnect::Revert2,
                                                  DegreeT<double>(5), true, false, 0.5, DegreeT<double>(160),
                                                  DegreeT<double>(170)));
    // One end twice: no pair, so that the two controllers do not fight.
    RefT<ProbeSwitch> sw = makeSwitch(ends, 1, 1, true);
    // The controllers run once before there is an image, so the originals hold runtime data that
    // the images must not show.
    manager.step();
    // What changes after the start travels with the next update.
    const Step& n = manager.getStep();
    // The values written here differ from those given to the constructors, so an image can only
    // hold them if the update carried them over.
    attach->getStateRevertMode().set(n, std::int8_t(3));
    match->getStateThreshold().set(n, 0.75);
    match->getStateUpAngleThreshold().set(n, 150.0);
    match->getStateSeparate().set(n, true);
    sw->getStateI1().set(n, 2u);
    ProjectImg image(manager, 0);
    image.update();
    auto* attachImg = dynamic_cast<CtrlTrackAttach*>(attach->getImg(0));
    auto* matchImg = dynamic_cast<CtrlTrackMatch*>(match->getImg(0));
    auto* switchImg = dynamic_cast<CtrlTrackSwitch*>(sw->getImg(0));
    ASSERT_TRUE(attachImg && matchImg && switchImg);
    // The controller classes share one type id, so only the casts above tell whether an image has
    // the right class.
    EXPECT_EQ(TypeIdCtrl, attachImg->getTypeId());
    EXPECT_EQ(TypeIdCtrl, matchImg->getTypeId());
    EXPECT_EQ(3, attachImg->getStateRevertMode().getValue());
    EXPECT_EQ(0.75, matchImg->getStateThreshold().getValue());
    EXPECT_EQ(150, matchImg->getStateUpAngleThreshold().getValue());
    EXPECT_TRUE(matchImg->getStateSeparate().getValue());
    EXPECT_EQ(2u, switchImg->getStateI1().getValue());
    EXPECT_TRUE(matchImg->getTrackEnds().empty()) << "images run nothing";
    EXPECT_TRUE(matchImg->getMatches().empty());
    EXPECT_TRUE(switchImg->getTrackEnds().empty());
    EXPECT_FALSE(matchImg->isArmed());
}

TEST_F(CtrlTrack, DecodedControllersStartEmptyAndDoNothing) {
    RefT<CtrlTrackAttach> attach(new CtrlTrackAttach(project, SrcRef()));
    RefT<CtrlTrackMatch> match(new CtrlTrackMatch(project, SrcRef()));
    RefT<CtrlTrackSwitch> sw(new CtrlTrackSwitch(project, SrcRef()));
    // A decoded controller has no track and its condition is off, unlike one built with its
    // arguments, whose condition starts on.
    EXPECT_FALSE(attach->getStateTrack().getValue().get());
    EXPECT_FALSE(match->getStateCondition().getValue());
    EXPECT_FALSE(match->isArmed());
    EXPECT_TRUE(match->getMatches().empty());
    EXPECT_EQ(CtrlTrackSwitch::NoEnd, sw->getCurI1());
    manager.incStep();
    EXPECT_FALSE(attach->exec());
    // The first call in a step reports a change even with nothing to match. The second does not,
    // so the controller pass still ends.
    EXPECT_TRUE(match->exec()) << "the matching of the step";
    EXPECT_FALSE(match->exec());
    EXPECT_FALSE(sw->exec());
}

} // namespace
} // namespace Ko::Tesu::Sim
