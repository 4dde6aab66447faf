// The matching controller: which ends pair up, when their groups join, split
// and move their gaps, and what a refused join leaves behind.
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>

#include "support/TrackGroups.h"

#include <cmath>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;
using M = Matrix4x4T<double>;

// Checks a controller that looks for the nearest fitting partner of each track end and joins or
// splits the track groups accordingly. The work is spread over the walks of a step: the first
// exec() matches the ends and splits pairs that no longer hold, the second joins pairs and hands
// waiting products over. step() runs both, so a test that looks at the state in between calls
// exec() itself. Results are read from the partner indices, from the groups the tracks belong to
// and from the group lengths, which include the gaps.
struct Match : TestSupport::GroupCell {
    /// A straight track from `from` along `dir` (a unit vector) of length 1.5.
    RefT<Track> along(const std::string& name, const V& from, const V& dir) {
        return straight(name, from, from + dir * 1.5);
    }
    // In a TrackEnd, true is the end of the track and false its begin.
    static TrackEnd end(const RefT<Track>& t, bool e) { return TrackEnd{ptr(t), e}; }
    RefT<CtrlTrackMatch> match(const CtrlTrackConnect::TrackEnds& ends, double threshold = 1, double tan = 170,
                               double up = 170) {
        return RefT<CtrlTrackMatch>(new CtrlTrackMatch(project, SrcRef(), "m", "m", ends,
                                                       Kest::CtrlTrackConnect::Revert0, DegreeT<double>(15), false,
                                                       false, threshold, DegreeT<double>(tan), DegreeT<double>(up)));
    }
    // A partner is an index into the list of ends handed to the controller, or -1 for none. It
    // need not be mutual.
    static std::vector<std::int64_t> partners(const CtrlTrackMatch& m) {
        std::vector<std::int64_t> p;
        for (const CtrlTrackMatch::TrackEndMatch& e : m.getMatches()) p.push_back(e.partner);
        return p;
    }
    /// The text of the Ko::Error that `f` raises; empty for none.
    template <class F>
    static std::string refusal(F f) {
        try {
            f();
        } catch (const Ko::Error& e) {
            return e.text;
        }
        return std::string();
    }
    /// One step of the controller alone: the matching, then the joins.
    void step(CtrlTrackMatch& m) {
        // The matching runs once per step, so without a new step the controller would not notice
        // tracks that have moved.
        manager.incStep();
        EXPECT_TRUE(m.exec());
        m.exec();
    }
    void moveTo(const RefT<Track>& t, const V& offset) {
        // The matrix is replaced and not added to. Offsets count from where the track was built,
        // and a second call does not add up with the first.
        t->getStateMat().set(manager.getStep(), M::makeTranslation(offset));
    }
    bool joined(const RefT<Track>& x, const RefT<Track>& y) const { return groupOf(x) == groupOf(y); }
};

TEST_F(Match, TwoFacingEndsJoinOnceTwoSided) {
    std::vector<RefT<Track>> t = row(2);
    RefT<JointTrack> j = joint<JointTrack>("j", t[0], body("j", RoleProduct), 1.5, true);
    // The product is at 1.5, the end of its track, and is entered as waiting there by hand, so
    // that the join has something to hand over.
    t[0]->getEndJoints().emplace(*j);
    RefT<CtrlTrackMatch> m = match({end(t[0], true), end(t[1], false)});
    manager.incStep();
    EXPECT_TRUE(m->exec());
    EXPECT_EQ((std::vector<std::int64_t>{1, 0}), partners(*m));
    EXPECT_NEAR(0.5, m->getMatches()[0].offset.x, 1e-12);
    EXPECT_FALSE(joined(t[0], t[1])) << "the first call only matches";
    EXPECT_TRUE(m->exec()) << "joins and hands over";
    const RefT<TrackGroup> g = groupOf(t[0]);
    EXPECT_TRUE(joined(t[0], t[1]));
    EXPECT_FALSE(g->isOnesidedEnd());
    EXPECT_EQ(t[1].get(), j->getStateBody1().getValue().get());
    EXPECT_FALSE(m->exec());
    step(*m);
    EXPECT_EQ(g, groupOf(t[0])) << "no second join";
    checkInvariants("joined");
}

// End 0 is nearest to end 1, but end 1 is nearer to end 2.
struct ThreeEnds : Match {
    // a ends at (0, 0), b begins at (0.6, 0) and c ends at (0.6, 0.3). From a to b it is 0.6, from
    // b to c 0.3. So end 0 chooses 1, while 1 and 2 choose each other. a and c are about 0.67
    // apart, but both run out along +x and do not face each other.
    RefT<Track> a = along("a", {-1.5, 0, 0}, {1, 0, 0});
    RefT<Track> b = along("b", {0.6, 0, 0}, {1, 0, 0});
    RefT<Track> c = along("c", {-0.9, 0.3, 0}, {1, 0, 0});
    RefT<CtrlTrackMatch> m = match({end(a, true), end(b, false), end(c, true)});
};

TEST_F(ThreeEnds, TheNearestPartnerAndOneJoinPerPair) {
    step(*m);
    EXPECT_EQ((std::vector<std::int64_t>{1, 2, 1}), partners(*m));
    EXPECT_TRUE(groupOf(a)->isOnesidedEnd()) << "(0, 1) one-sided";
    // The one-sided join appends b to the group of a, while b's own group is the one it shares
    // with c.
    EXPECT_EQ(b.get(), groupOf(a)->getTracks().back().track.get());
    EXPECT_TRUE(joined(b, c)) << "(1, 2) two-sided";
    EXPECT_FALSE(joined(a, b));
    EXPECT_FALSE(groupOf(b)->isOnesidedBegin() || groupOf(b)->isOnesidedEnd());
    checkInvariants("three ends");
    const RefT<TrackGroup> gb = groupOf(b);
    step(*m);
    EXPECT_EQ(gb, groupOf(b)) << "end 2 does not join again";
}

TEST_F(ThreeEnds, AMovingOnesidedPairMovesItsGap) {
    step(*m);
    const double la = groupOf(a)->getLength(), lb = groupOf(b)->getLength();
    // 1.5 for a, 0.6 of gap and 1.5 for b.
    EXPECT_NEAR(3.6, la, 1e-12);
    // The gap to a grows from 0.6 to 0.7, and the distance from b to c from 0.3 to about 0.316.
    // Both stay below the threshold of 1, so the pairs last and only their gaps change.
    moveTo(b, {0.1, 0, 0});
    step(*m);
    EXPECT_EQ((std::vector<std::int64_t>{1, 2, 1}), partners(*m));
    EXPECT_NEAR(la + 0.1, groupOf(a)->getLength(), 1e-9) << "through the one-sided end track";
    EXPECT_NE(lb, groupOf(b)->getLength());
    checkInvariants("moved", false);
}

TEST_F(ThreeEnds, AOnesidedConnectionSplitsCleanly) {
    step(*m);
    // Far beyond the threshold for both partners of b. The ends of a and c are still near each
    // other but do not face, so they do not pair up instead.
    moveTo(b, {0, 10, 0});
    manager.incStep();
    // The split already happens in this matching call, unlike a join, which waits for the next
    // one. That leaves the later call with nothing to do.
    EXPECT_TRUE(m->exec());
    EXPECT_EQ((std::vector<std::int64_t>{-1, -1, -1}), partners(*m));
    EXPECT_FALSE(groupOf(a)->isOnesidedEnd());
    EXPECT_EQ(1u, groupOf(a)->getTracks().size());
    EXPECT_FALSE(joined(b, c));
    checkInvariants("split");
    EXPECT_FALSE(m->exec());
}

TEST_F(Match, EqualDistancesGoToTheMoreOpposedTangents) {
    RefT<Track> a = along("a", {-1.5, 0, 0}, {1, 0, 0});
    // Both candidates are 0.5 away from the end of a. Turned by 5 degrees, skew reaches 175 and b
    // the full 180, and both pass the 170 asked for. b wins although it comes later in the list.
    const double r = 5 * Ko::DegToRad;
    RefT<Track> skew = along("skew", {0, 0.5, 0}, {std::cos(r), std::sin(r), 0});
    RefT<Track> b = along("b", {0.5, 0, 0}, {1, 0, 0});
    RefT<CtrlTrackMatch> m = match({end(a, true), end(skew, false), end(b, false)});
    manager.incStep();
    m->exec();
    EXPECT_EQ(2, m->getMatches()[0].partner);
}

TEST_F(Match, AnEndExactlyAtTheThresholdsIsNotTaken) {
    std::vector<RefT<Track>> t = row(2);
    struct Case {
        double threshold, tan, up;
        std::int64_t partner;
    };
    // The ends are 0.5 apart and exactly opposed. On all limits at once the pair is refused, and
    // slack in either the distance or the angles is enough to take it. A distance above its
    // threshold is refused in spite of slack in the angles.
    const Case cases[] = {
        {0.5, 180, 180, -1},
        {0.5000001, 180, 180, 1},
        {0.4999999, 170, 170, -1},
        {0.5, 170, 170, 1},
    };
    for (const Case& cs : cases) {
        RefT<CtrlTrackMatch> m = match({end(t[0], true), end(t[1], false)}, cs.threshold, cs.tan, cs.up);
        manager.incStep();
        // Only the matching call is made, so nothing is joined and the next case finds the tracks
        // as they were.
        m->exec();
        EXPECT_EQ(cs.partner, m->getMatches()[0].partner) << cs.threshold << " " << cs.tan;
    }
}

TEST_F(Match, UpVectorsMustAgree) {
    std::vector<RefT<Track>> t = row(1);
    std::vector<Track::Vtx> vtcs = {vtx({2, 0, 0}), vtx({3.5, 0, 0})};
    // Rolls the track by 30 degrees about its own direction, leaving the tangents opposed. Against
    // a full 180, the up vectors then reach 180 - 30 = 150, which passes a limit of 149.5 and
    // fails one of 150.5.
    for (Track::Vtx& v : vtcs) v.up = V(0, std::sin(30 * Ko::DegToRad), std::cos(30 * Ko::DegToRad));
    RefT<Track> rolled = track("rolled", {Track::Line}, vtcs);
    for (double up : {150.5, 149.5}) {
        RefT<CtrlTrackMatch> m = match({end(t[0], true), end(rolled, false)}, 1, 170, up);
        manager.incStep();
        m->exec();
        EXPECT_EQ(up < 150 ? 1 : -1, m->getMatches()[0].partner) << up;
    }
}

TEST_F(Match, TheGapMovesOnlyAboveTheTolerance) {
    std::vector<RefT<Track>> t = row(2);
    RefT<CtrlTrackMatch> m = match({end(t[0], true), end(t[1], false)});
    step(*m);
    const RefT<TrackGroup> g = groupOf(t[0]);
    moveTo(t[1], {5e-5, 0, 0});
    step(*m);
    EXPECT_NEAR(3.5, g->getLength(), 1e-12) << "a move of 5e-5 is ignored";
    moveTo(t[1], {0.2, 0, 0});
    step(*m);
    // 1.5 + 0.7 + 1.5 = 3.7. The group is kept and only its gap changes, so pointers to it stay
    // valid.
    EXPECT_NEAR(3.7, g->getLength(), 1e-9);
    EXPECT_EQ(g, groupOf(t[1]));
    checkInvariants("moved", false);
}

TEST_F(Match, AFalseConditionJoinsNothingButStillMatchesEveryStep) {
    std::vector<RefT<Track>> t = row(2);
    RefT<JointTrack> j = joint<JointTrack>("j", t[0], body("j", RoleProduct), 1.5, true);
    t[0]->getEndJoints().emplace(*j);
    RefT<CtrlTrackMatch> m = match({end(t[0], true), end(t[1], false)});
    m->getStateCondition().set(Step(), false);
    // Repeated over several steps, since a false condition must neither stop the matching nor let
    // a join through later. The product keeps waiting on its own track.
    for (int i = 0; i < 3; ++i) {
        manager.incStep();
        EXPECT_TRUE(m->exec());
        EXPECT_FALSE(m->exec());
        EXPECT_FALSE(joined(t[0], t[1]));
        EXPECT_EQ(t[0].get(), j->getStateBody1().getValue().get());
    }
    // Turned on, the pair joins; turned off again, it splits.
    m->getStateCondition().set(manager.getStep(), true);
    step(*m);
    EXPECT_TRUE(joined(t[0], t[1]));
    EXPECT_EQ(t[1].get(), j->getStateBody1().getValue().get());
    m->getStateCondition().set(manager.getStep(), false);
    step(*m);
    EXPECT_FALSE(joined(t[0], t[1]));
    checkInvariants("condition");
}

TEST_F(Match, ARefusedJoinIsTriedAgainInTheNextStep) {
    std::vector<RefT<Track>> t = row(3);
    // Occupies the end of the first track by hand, outside the controller, so that its own join
    // has to be refused.
    joinTracks(Step(1), ptr(t[0]), true, ptr(t[2]), false, false);
    RefT<CtrlTrackMatch> m = match({end(t[0], true), end(t[1], false)});
    const Snapshot before = snapshot();
    for (int i = 0; i < 2; ++i) {
        manager.incStep();
        EXPECT_TRUE(m->exec());
        EXPECT_EQ("Begin of track 'a' already connected to another track!", refusal([&] { m->exec(); }));
        // The refused pair is forgotten, so the next call in this step does nothing. The second
        // round then raises the same error, which shows that a new step matches and tries again.
        EXPECT_EQ((std::vector<std::int64_t>{-1, -1}), partners(*m));
        EXPECT_FALSE(m->exec());
        EXPECT_TRUE(before == snapshot());
        checkInvariants("refused");
    }
    // Undoes the join made by hand with the same ends and flags. The end is then free, and the
    // next step joins without any reset of the controller.
    splitTracks(Step(1), ptr(t[0]), true, ptr(t[2]), false, false);
    step(*m);
    EXPECT_TRUE(joined(t[0], t[1]));
    checkInvariants("joined at last");
}

} // namespace
} // namespace Ko::Tesu::Sim
