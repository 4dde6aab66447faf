// Joining and splitting track groups at run time.
#include "support/TrackGroups.h"

#include <functional>

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;

// Joins and splits a row of tracks 1.5 long with gaps of 0.5, and follows what happens to the
// groups and to the joints on them. Tracks take the even element indices of a group and gaps the
// odd ones, so a-b-c has its tracks at 0, 2 and 4. A successful call puts the tracks into a new
// group and renumbers the joints that go with them; a refused one must leave the snapshot as it
// was. The tests build chains with join and split and read them back with groupOf and layout.
struct Join : TestSupport::GroupCell {
    std::vector<RefT<Track>> t = row(4);
    // These four refer into t, so t has to be declared before them and must not be resized
    // afterwards.
    RefT<Track>& a = t[0];
    RefT<Track>& b = t[1];
    RefT<Track>& c = t[2];
    RefT<Track>& d = t[3];

    Join() { buildKin(); }

    // endX and endY say which end of a track takes part: true for its end, false for its begin.
    // The same holds for split.
    void join(const RefT<Track>& x, bool endX, const RefT<Track>& y, bool endY, bool onesided = false) {
        joinTracks(Step(1), ptr(x), endX, ptr(y), endY, onesided);
    }
    void split(const RefT<Track>& x, bool endX, const RefT<Track>& y, bool endY, bool onesided = false) {
        splitTracks(Step(1), ptr(x), endX, ptr(y), endY, onesided);
    }
    /// The tracks of a group's elements by name, "-" for gaps and "~" before
    /// a reversed track.
    static std::string layout(const TrackGroup& g) {
        std::string s;
        // A loop also lists its closing gap, so "a-b-c-" is a ring of three tracks and "a-b-c" an
        // open chain.
        for (const TrackGroup::Element& e : g.getTracks())
            s += e.track.get() ? (e.reverse ? "~" : "") + e.track->getStateName().getValue() : std::string("-");
        return s;
    }
    /// Expects `call` to throw Ko::Error with `text` and to change nothing.
    void expectRefused(const std::function<void()>& call, const std::string& text, bool consistent = true) {
        const Snapshot before = snapshot();
        try {
            call();
            ADD_FAILURE() << "not refused: " << text;
        } catch (const Ko::Error& e) {
            EXPECT_EQ(text, e.text);
        }
        EXPECT_TRUE(before == snapshot()) << text;
        // A caller whose setup already contradicts the project's map passes false, since the
        // invariants are broken before the call is made.
        if (consistent) checkInvariants(text);
    }
};

TEST_F(Join, EndToBegin) {
    // Holding the old groups keeps their addresses from being given to the new group, so the
    // counts by pointer below really speak of the old ones.
    const RefT<TrackGroup> oldA = groupOf(a), oldB = groupOf(b);
    join(a, true, b, false);
    const RefT<TrackGroup> g = groupOf(a);
    EXPECT_EQ(g, groupOf(b));
    EXPECT_EQ("a-b", layout(*g));
    EXPECT_FALSE(g->isLoop());
    EXPECT_EQ(0u, liveGroups().count(oldA.get()));
    EXPECT_EQ(0u, liveGroups().count(oldB.get()));
    // Track, gap and track: 1.5 + 0.5 + 1.5.
    EXPECT_NEAR(3.5, g->getLength(), 1e-12);
    checkInvariants("a end to b begin");
}

TEST_F(Join, BeginToBeginPutsAReversedFirst) {
    // Both begins have to face the gap, so a is run through backwards and the group starts at a's
    // end.
    join(a, false, b, false);
    const RefT<TrackGroup> g = groupOf(a);
    EXPECT_EQ("~a-b", layout(*g));
    // The group frame sits at a's end, facing back along a.
    const Matrix4x4T<double>& m = g->getStateMat().getValue();
    EXPECT_NEAR(0.0, (m.transformAffPos({0, 0, 0}) - V(1.5, 0, 0)).getLength(), 1e-12);
    EXPECT_NEAR(0.0, (m.transformAffDir({1, 0, 0}) - V(-1, 0, 0)).getLength(), 1e-12);
    checkInvariants("a begin to b begin");
}

TEST_F(Join, ClosingALoopAndOpeningIt) {
    join(a, true, b, false);
    join(b, true, c, false);
    // Both ends belong to the same group by now, so this join adds no track but a closing gap
    // behind c.
    join(c, true, a, false);
    const RefT<TrackGroup> loop = groupOf(a);
    EXPECT_TRUE(loop->isLoop());
    EXPECT_EQ("a-b-c-", layout(*loop));
    checkInvariants("closed");
    // A gap joint on the closing gap (element 5) and one on the gap between
    // a and b (element 1).
    const double closing = (loop->getTracks()[5].begin + loop->getTracks()[5].end) / 2;
    RefT<JointTrack> onClosing = gapJoint("onClosing", loop, 5, closing);
    RefT<JointTrack> onFirst = gapJoint("onFirst", loop, 1, 1.75);
    RefT<JointTrack> onC = joint<JointTrack>("onC", c, body("carried"));
    // The joint is put on the group by hand. Its index is 4 because c is the third track, behind
    // two tracks and two gaps.
    onC->setGroup(PtrT<TrackGroup>(loop));
    onC->setGroupIndex(4);
    onC->setElementIndex(4);

    // Opening it between b and c: the open group starts with c.
    split(b, true, c, false);
    const RefT<TrackGroup> open = groupOf(a);
    EXPECT_FALSE(open->isLoop());
    EXPECT_EQ("c-a-b", layout(*open));
    EXPECT_EQ(1u, onClosing->getElementIndex()) << "elements c … nA − 1 move by −c";
    EXPECT_EQ(3u, onFirst->getElementIndex()) << "elements 0 … m move by nA − c";
    EXPECT_EQ(0u, onC->getElementIndex());
    EXPECT_EQ(open.get(), onClosing->getGroup().get()) << "gap joints follow into the new group";
    checkInvariants("opened between b and c");
}

TEST_F(Join, OpeningALoopAtItsClosingGapKeepsTheIndices) {
    join(a, true, b, false);
    join(b, true, c, false);
    join(c, true, a, false);
    RefT<JointTrack> onGap = gapJoint("onGap", groupOf(a), 3, 3.75);
    // The removed gap is the last element, so the chain still starts with a and no index has to
    // move.
    split(c, true, a, false);
    const RefT<TrackGroup> open = groupOf(a);
    EXPECT_EQ("a-b-c", layout(*open));
    EXPECT_EQ(3u, onGap->getElementIndex());
    checkInvariants("opened at the closing gap");
}

TEST_F(Join, IndicesOfJointsAfterAJoinOfTwoGroups) {
    join(a, true, b, false);
    join(c, true, d, false);
    RefT<JointTrack> onAB = gapJoint("onAB", groupOf(a), 1, 1.75);
    // Positions count from the start of the group, so the gap between c and d also runs from 1.5
    // to 2.
    RefT<JointTrack> onCD = gapJoint("onCD", groupOf(c), 1, 1.75);
    RefT<JointTrack> onD = joint<JointTrack>("onD", d, body("carried"));
    // A begin to C begin: GA runs backwards, GB forwards behind it.
    join(a, false, c, false);
    const RefT<TrackGroup> g = groupOf(a);
    EXPECT_EQ("~b-~a-c-d", layout(*g));
    EXPECT_EQ(1u, onAB->getElementIndex()) << "reversed within nA";
    EXPECT_TRUE(onAB->isDirectionFlipped());
    EXPECT_EQ(5u, onCD->getElementIndex()) << "shifted by nA + 1";
    EXPECT_FALSE(onCD->isDirectionFlipped());
    EXPECT_EQ(g.get(), onCD->getGroup().get());
    EXPECT_EQ(2u, g->getGapJoints().size());
    EXPECT_EQ(6u, onD->getElementIndex());
    EXPECT_FALSE(onD->isDirectionFlipped());
    checkInvariants("two groups joined");
}

TEST_F(Join, SplittingThreeTracks) {
    join(a, true, b, false);
    join(b, true, c, false);
    const RefT<TrackGroup> g = groupOf(a);
    RefT<JointTrack> onAB = gapJoint("onAB", g, 1, 1.75);
    RefT<JointTrack> onBC = gapJoint("onBC", g, 3, 3.75);
    // A joint on the gap that the split removes.
    expectRefused([&] { split(b, true, c, false); }, "Error while updating track group!");
    // The link between a gap joint and its group is kept on both sides, in the group's map by
    // creation number and in the joint, so both are undone.
    g->getGapJoints().erase(g->getGapJoints().find(onBC->getCreationNumber()));
    onBC->setGroup(PtrT<TrackGroup>());
    split(b, true, c, false);
    EXPECT_EQ("a-b", layout(*groupOf(a)));
    EXPECT_EQ(groupOf(a), groupOf(b));
    EXPECT_EQ("c", layout(*groupOf(c)));
    // The joint lies before the cut, in the part that keeps its numbering.
    EXPECT_EQ(1u, onAB->getElementIndex());
    EXPECT_EQ(groupOf(a).get(), onAB->getGroup().get());
    checkInvariants("split between b and c");
    // And at the first gap, once its joint has left: the part after it
    // moves by −c.
    join(b, true, c, false);
    RefT<JointTrack> onC = joint<JointTrack>("onC", c, body("carried"));
    expectRefused([&] { split(a, true, b, false); }, "Error while updating track group!");
    groupOf(a)->getGapJoints().clear();
    onAB->setGroup(PtrT<TrackGroup>());
    // The cut gap is element 1, so the rear part starts at element 2 and track c goes from 4 to 2.
    split(a, true, b, false);
    EXPECT_EQ("a", layout(*groupOf(a)));
    EXPECT_EQ("b-c", layout(*groupOf(b)));
    EXPECT_EQ(2u, onC->getElementIndex());
    checkInvariants("split between a and b");
}

TEST_F(Join, RefusedCallsChangeNothing) {
    join(a, true, b, false);
    join(b, true, c, false);
    RefT<JointTrack> onAB = gapJoint("onAB", groupOf(a), 1, 1.75);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string text;
    };
    // The cases share one chain a-b-c, with d alone in its own group. This works because a refused
    // call leaves nothing behind; one that did change something would also upset the cases after
    // it.
    const Case cases[] = {
        {"the end of a is followed by b", [&] { join(a, true, d, false); },
         "Begin of track 'a' already connected to another track!"},
        {"onto a middle track", [&] { join(d, true, b, false); },
         "End of track 'b' already connected to another track!"},
        {"onto a group's last track from behind", [&] { join(d, true, c, false); },
         "End of track 'c' already connected to another track!"},
        {"the end of a group onto itself", [&] { join(c, true, c, true); },
         "End of track 'c' already connected to another track!"},
        {"ends facing the same way", [&] { split(a, true, b, true); }, "Splitting of track 'a' and 'b' not possible!"},
        {"not one gap apart", [&] { split(a, true, c, false); }, "Splitting of track 'a' and 'c' not possible!"},
        {"tracks in different groups", [&] { split(c, true, d, false); }, "Error while updating track group!"},
        {"one-sided split of a middle track", [&] { split(a, true, b, false, true); },
         "Error while updating track group!"},
        {"a null track", [&] { joinTracks(Step(1), PtrT<Track>(), true, ptr(d), false, false); },
         "Error while updating track group!"},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.what);
        expectRefused(refused.call, refused.text);
    }
    EXPECT_EQ(1u, onAB->getElementIndex());
}

TEST_F(Join, ATrackTwiceInTheChainIsRefusedBeforeAnyReindexing) {
    // A group left behind by hand still names b as its member: joining b's
    // own group to it would put b in the chain twice.
    join(a, true, b, false);
    const RefT<TrackGroup> stale = groupOf(a);
    RefT<JointTrack> onStaleGap = gapJoint("onStaleGap", stale, 1, 1.75);
    // Gives b a new group while the old one stays as it is: a still maps to the old group, whose
    // elements still hold b.
    makeTrackGroup(Step(1), project, {{ptr(b), false}}, TrackGroup::GapJoints(), false, false, false);
    ASSERT_NE(stale, groupOf(b));
    expectRefused([&] { join(b, true, a, false); }, "Error while updating track group!", false);
    // The chain would have been b-a-b, with the old group moved by 1 + 1 elements and this joint
    // going from 1 to 3. An index still at 1 shows that the check comes before the renumbering.
    EXPECT_EQ(1u, onStaleGap->getElementIndex()) << "the joints of the old groups keep their indices";
}

TEST_F(Join, OneSidedJoinAndSplit) {
    const RefT<TrackGroup> ownB = groupOf(b);
    RefT<JointTrack> onB = joint<JointTrack>("onB", b, body("onB2"));
    // A one-sided join makes b the last element of a's group without taking it out of its own, so
    // b is then an element of two groups while the project maps it to its own.
    join(a, true, b, false, true);
    const RefT<TrackGroup> g = groupOf(a);
    EXPECT_EQ("a-b", layout(*g));
    EXPECT_TRUE(g->isOnesidedEnd());
    EXPECT_EQ(ownB, groupOf(b)) << "b stays in its own group";
    EXPECT_EQ(2u, g->getTrackIndex(ptr(b))) << "the one-sided end track is found as the last element";
    EXPECT_EQ(0u, g->getTrackIdcs().count(ptr(b)));
    EXPECT_NE(g.get(), onB->getGroup().get()) << "joints of a one-sided end are not put on the group";
    checkInvariants("one-sided join");
    // A moving one-sided pair updates its gap.
    g->updateAuxTrack(Step(1), ptr(a), ptr(b), {1, 0.25, 0});
    EXPECT_NEAR(0.0, (g->getSegVtcs()[2].pos - V(2.5, 0.25, 0)).getLength(), 1e-12);
    EXPECT_THROW(g->updateAuxTrack(Step(1), ptr(a), ptr(c), {1, 0, 0}), Error) << "c is no member";
    // The split undoes the join.
    split(a, true, b, false, true);
    EXPECT_EQ("a", layout(*groupOf(a)));
    EXPECT_EQ(ownB, groupOf(b));
    EXPECT_EQ(0u, liveGroups().count(g.get()));
    checkInvariants("one-sided split");
}

TEST_F(Join, OneSidedSplitThatDropsTheFirstElement) {
    // b one-sided behind a, then the group taken backwards onto c: b is the
    // one-sided first element.
    join(a, true, b, false, true);
    // Joining at a's begin turns the group a-b round, so its one-sided end becomes the one-sided
    // begin of the new group.
    join(a, false, c, false);
    const RefT<TrackGroup> g = groupOf(a);
    ASSERT_EQ("~b-~a-c", layout(*g));
    ASSERT_TRUE(g->isOnesidedBegin());
    EXPECT_EQ(0u, g->getTrackIndex(ptr(b)));
    checkInvariants("one-sided begin");
    // The position is read from the element, as this gap joins two begins and is not one of the
    // row's regular gaps.
    RefT<JointTrack> onAC = gapJoint("onAC", g, 3, (g->getTracks()[3].begin + g->getTracks()[3].end) / 2);
    // b's begin faces a's end across the first gap.
    split(a, true, b, false, true);
    const RefT<TrackGroup> rest = groupOf(a);
    EXPECT_EQ("~a-c", layout(*rest));
    EXPECT_FALSE(rest->isOnesidedBegin());
    EXPECT_EQ(1u, onAC->getElementIndex()) << "elements c … nA − 1 move by −c";
    EXPECT_EQ("b", layout(*groupOf(b)));
    checkInvariants("first element dropped");
}

} // namespace
} // namespace Ko::Tesu::Sim
