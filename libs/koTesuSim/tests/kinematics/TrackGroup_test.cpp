// Track groups: building them from chains, group values, the moving gap, the
// re-indexing of joints, and the joint matrices of track joints on tracks and
// groups.
#include <koMath3d/Error.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/Cell.h"

#include <cmath>
#include <limits>

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;
using M = Matrix4x4T<double>;
// The index that stands for no element, returned for values outside the group.
constexpr std::size_t None = TrackGroup::NoIndex;

// Compares each coordinate by itself, so the tolerance holds per axis and not for the distance.
void expectNear(const V& expected, const V& actual, double tol, const std::string& what) {
    EXPECT_NEAR(expected.x, actual.x, tol) << what;
    EXPECT_NEAR(expected.y, actual.y, tol) << what;
    EXPECT_NEAR(expected.z, actual.z, tol) << what;
}

Track::Vtx vtx(const V& pos, std::size_t helix = Track::NoSeg) {
    Track::Vtx v;
    v.pos = pos;
    v.helix = helix;
    return v;
}

struct Groups : TestSupport::Cell {
    /// A straight track from `from` to `to`.
    RefT<Track> straight(const std::string& name, const V& from, const V& to) {
        return track(name, {Track::Line}, {vtx(from), vtx(to)});
    }
    // Builds a group from pairs of a track and its reverse flag, in the order of the path, with no
    // joints on the gaps. Building has side effects: the tracks then belong to the new group in
    // the project, and idle track joints on them join it.
    RefT<TrackGroup> group(const TrackChain& chain, bool loop = false) {
        return makeTrackGroup(Step(), project, chain, TrackGroup::GapJoints(), loop, false, false);
    }
    static TrackChain::value_type entry(const RefT<Track>& t, bool reverse) { return {PtrT<Track>(t), reverse}; }
};

TEST_F(Groups, ACompiledTrackIsAloneInItsGroup) {
    RefT<Track> t = straight("t", {0, 0, 0}, {4, 0, 0});
    // Nobody builds this group in the test: creating the track already gave it one, with the track
    // as its only element and the same frame, so that group values and track values agree.
    const RefT<TrackGroup>& g = project.getTrackGroup(t);
    ASSERT_TRUE(g);
    ASSERT_EQ(1u, g->getTracks().size());
    EXPECT_EQ(t.get(), g->getTrack(0).get());
    EXPECT_EQ(0u, g->getTrackIndex(PtrT<Track>(t)));
    EXPECT_EQ(4.0, g->getLength());
    EXPECT_EQ(t->getStateMat().getValue(), g->getStateMat().getValue());
    for (double x : {0.0, 1.5, 4.0}) {
        EXPECT_EQ(0u, g->findTrackByLength(x)) << x;
        EXPECT_EQ(x, g->getTrackGroupValue(0, x)) << x;
        EXPECT_EQ(x, g->getTrackValue(x)) << x;
    }
    EXPECT_EQ(None, g->findTrackByLength(4.5));
    EXPECT_FALSE(g->getProto());
    EXPECT_EQ(-1, g->getVCDMatIndex());
}

TEST_F(Groups, GroupValuesOfAReversedSecondTrack) {
    RefT<Track> a = straight("a", {0, 0, 0}, {3, 0, 0});
    // b is drawn from 5.5 to 3.5 and used reversed, so the path enters it at 3.5. That leaves a
    // gap of 0.5 after the end of a at 3.
    RefT<Track> b = straight("b", {5.5, 0, 0}, {3.5, 0, 0});
    const std::uint64_t bodiesBefore = std::as_const(project).getBodies().getNum();
    RefT<TrackGroup> g = group({entry(a, false), entry(b, true)});
    EXPECT_EQ(bodiesBefore + 1, std::as_const(project).getBodies().getNum());
    ASSERT_EQ(3u, g->getTracks().size());
    struct Row {
        const void* track;
        bool reverse;
        double begin, end;
        std::size_t firstSeg;
    };
    // The gap is an element too, with an empty track. Each element begins where the one before it
    // ends, and with one segment apiece the first segment equals the index.
    const Row rows[] = {{a.get(), false, 0, 3, 0}, {nullptr, false, 3, 3.5, 1}, {b.get(), true, 3.5, 5.5, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        const TrackGroup::Element& e = g->getTracks()[i];
        EXPECT_EQ(rows[i].track, e.track.get()) << i;
        EXPECT_EQ(rows[i].reverse, e.reverse) << i;
        EXPECT_EQ(rows[i].begin, e.begin) << i;
        EXPECT_EQ(rows[i].end, e.end) << i;
        EXPECT_EQ(rows[i].firstSeg, e.firstSeg) << i;
    }
    // b is 2 long and reversed, so its own value 0.5 lies 1.5 after its beginning in the group:
    // 3.5 + 1.5 = 5. The next line goes the same way back.
    EXPECT_EQ(5.0, g->getTrackGroupValue(2, 0.5));
    EXPECT_EQ(0.5, g->getTrackValue(5.0));
    EXPECT_EQ(1u, g->findTrackByLength(3.5)) << "the earlier element wins";
    // 3.5 is both the end of the gap and the beginning of b. As the gap wins, the answer is 3.5 -
    // 3 = 0.5 on the gap, and not 2, the value of b at that place.
    EXPECT_EQ(0.5, g->getTrackValue(3.5));
    EXPECT_EQ(g.get(), project.getTrackGroup(a).get());
    EXPECT_EQ(g.get(), project.getTrackGroup(b).get());
    EXPECT_EQ(2u, g->getTrackIndex(PtrT<Track>(b)));
    // Values the group refuses.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(None, g->findTrackByLength(nan));
    EXPECT_TRUE(std::isnan(g->getTrackValue(nan)));
    EXPECT_TRUE(std::isnan(g->getTrackValue(6.0)));
    // The elements are 0 to 2. An index past them gives NaN like a value past the end, so callers
    // have to test for it.
    EXPECT_TRUE(std::isnan(g->getTrackGroupValue(3, 0.0)));
    // A track twice in a chain.
    EXPECT_THROW(group({entry(a, false), entry(a, true)}), Ko::Error);
    EXPECT_EQ(g.get(), project.getTrackGroup(a).get()) << "nothing registered";
}

TEST_F(Groups, AReversedFirstTrackPutsTheFrameAtItsEnd) {
    RefT<Track> a = straight("a", {0, 0, 0}, {3, 0, 0});
    RefT<Track> b = straight("b", {-1, 0, 0}, {-2, 0, 0});
    RefT<TrackGroup> g = group({entry(a, true), entry(b, false)});
    const M frame = g->getStateMat().getValue();
    // The path leaves from the end of a towards negative x, so the group's frame is turned by half
    // a turn about z: x and y change sign and z stays up.
    EXPECT_EQ(V(3, 0, 0), frame.getTranslation());
    EXPECT_EQ(V(-1, 0, 0), frame.getColumn(0));
    EXPECT_EQ(V(0, -1, 0), frame.getColumn(1));
    // In the group's coordinates the path starts at the origin and runs
    // along x: a from its end, then the gap, then b.
    EXPECT_EQ(V(0, 0, 0), g->getPos(0.0));
    EXPECT_EQ(V(3, 0, 0), g->getPos(3.0));
    // 3 for a, 1 for the gap from 0 to -1 and 1 for b. World position -2 is thus 5 along the path.
    EXPECT_EQ(V(5, 0, 0), g->getPos(g->getLength()));
    EXPECT_EQ(5.0, g->getLength());
}

TEST_F(Groups, ReversedCurvesKeepTheirShape) {
    const double pi = std::acos(-1.0);
    RefT<Track> a = straight("a", {-1, 0, 0}, {0, 0, 0});
    // The quadratic uses the control point of vertex 0, the cubic those leaving vertex 1 and
    // entering vertex 2, and the last vertex names helix 0 as the arc that ends there.
    std::vector<Track::Vtx> v = {vtx({0, 0, 0}), vtx({2, 0, 0}), vtx({4, 0, 0}), vtx({4, 2, 0.5}, 0)};
    v[0].ctrlOut = {1, 1, 0};
    v[1].ctrlOut = {2.5, -1, 0};
    v[2].ctrlIn = {3.5, 1, 0};
    const M place = M::makeTranslation({0, 5, 0});
    RefT<Track> c = track("c", {Track::Bezier2, Track::Bezier3, Track::Arc}, v,
                          {Track::Helix({4, 0, 0}, {4, 1, 0}, {0, 0, 1}, DegreeT<double>(180), 0.5)}, place);
    RefT<TrackGroup> g = group({entry(a, false), entry(c, true)});
    const TrackGroup::Element& e = g->getTracks()[2];
    ASSERT_EQ(c.get(), e.track.get());
    ASSERT_EQ(std::vector<Track::SegType>({Track::Line, Track::Line, Track::Arc, Track::Bezier3, Track::Bezier2}),
              g->getSegments());
    ASSERT_EQ(1u, g->getHelices().size());
    // Running the arc backwards negates both its angle and its height, so it winds back down from
    // its old end to its old start.
    EXPECT_EQ(-180.0, g->getHelices()[0].angle.value);
    EXPECT_EQ(-0.5, g->getHelices()[0].height);
    // The first vertex of a reversed track carries no helix; the arc's
    // helix moves to the vertex that ends it.
    EXPECT_EQ(Track::NoSeg, g->getSegVtcs()[e.firstSeg].helix);
    EXPECT_EQ(0u, g->getSegVtcs()[e.firstSeg + 1].helix);
    // Every place of c lies on the group's path at the mirrored value,
    // seen through the element's matrix.
    const double len = c->getLength();
    EXPECT_NEAR(len, e.end - e.begin, 1e-12);
    for (double x : {0.1, 0.5, 1.7, 2.9, 3.5, len - 0.2}) {
        // getTrackGroupValue mirrors x within the reversed element, and getPos answers in the
        // group's coordinates. The element's matrix leads from there to the track's own, where
        // c->getPos can be compared.
        const V onGroup = g->getPos(g->getTrackGroupValue(2, x));
        const V onTrack = e.mat.transformAffPos(onGroup);
        expectNear(c->getPos(x), onTrack, 1e-9, "value " + std::to_string(x));
    }
    // The arc is half a turn of radius 1 that climbs 0.5, so its length is the root of pi squared
    // plus 0.25. The last entry of the segment's length table must reach it.
    EXPECT_NEAR(pi * std::sqrt(1 + 0.25 / (pi * pi)), c->getLengths()[2].second.back(), 1e-12);
}

TEST_F(Groups, TheGapMovesWithTheTrackAfterIt) {
    RefT<Track> a = straight("a", {0, 0, 0}, {2, 0, 0});
    std::vector<Track::Vtx> v = {vtx({3, 0, 0}), vtx({5, 0, 0})};
    v[0].ctrlOut = {4, 1, 0};
    RefT<Track> b = track("b", {Track::Bezier2}, v);
    RefT<TrackGroup> g = group({entry(a, false), entry(b, false)});
    const std::vector<Track::Vtx> before = g->getSegVtcs();
    const double lengthB = g->getTracks()[2].end - g->getTracks()[2].begin;
    const V middle = g->getPos(g->getTrackGroupValue(2, lengthB / 2));

    // The present gap vector changes no place.
    g->updateAuxTrack(Step(), PtrT<Track>(a), PtrT<Track>(b), {1, 0, 0});
    EXPECT_EQ(before.size(), g->getSegVtcs().size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].pos, g->getSegVtcs()[i].pos) << i;

    // The vector is the whole new gap, not a shift. Going from (1,0,0) to (1,2,0) moves b by
    // (0,2,0), and the gap grows from 1 to the root of 5.
    g->updateAuxTrack(Step(), PtrT<Track>(a), PtrT<Track>(b), {1, 2, 0});
    const V delta(0, 2, 0);
    EXPECT_EQ(before[2].pos + delta, g->getSegVtcs()[2].pos);
    EXPECT_EQ(before[2].ctrlOut + delta, g->getSegVtcs()[2].ctrlOut) << "the curve keeps its shape";
    EXPECT_NEAR(lengthB, g->getTracks()[2].end - g->getTracks()[2].begin, 1e-12);
    expectNear(middle + delta, g->getPos(g->getTrackGroupValue(2, lengthB / 2)), 1e-12, "middle of b");
    EXPECT_NEAR(std::sqrt(5.0), g->getTracks()[1].end - g->getTracks()[1].begin, 1e-12);
    // The track itself stays where it is, so the element's matrix must take the shift out again:
    // the moved vertex (3,2,0) still maps to (3,0,0) on b.
    expectNear(V(3, 0, 0), g->getTracks()[2].mat.transformAffPos(g->getSegVtcs()[2].pos), 1e-12, "b's own frame");
    EXPECT_EQ(g->getLength(), g->getStateLength().getValue());

    // Not while a joint stands on the gap.
    RefT<JointTrack> onGap = joint<JointTrack>("gap", RefT<Body>(), body("load"));
    onGap->setGroupIndex(1);
    // Element 1 is the gap. The entry in the group's gap joints makes the update refuse, and it
    // does so before it touches a vertex, as the comparison after the catch shows.
    g->getGapJoints().emplace(*onGap);
    const std::vector<Track::Vtx> held = g->getSegVtcs();
    try {
        g->updateAuxTrack(Step(), PtrT<Track>(a), PtrT<Track>(b), {5, 0, 0});
        FAIL() << "moved";
    } catch (const Error& error) {
        EXPECT_EQ("Error while updating track group!", error.text);
    }
    EXPECT_EQ(held.size(), g->getSegVtcs().size());
    EXPECT_EQ(held[2].pos, g->getSegVtcs()[2].pos);
}

TEST_F(Groups, JointsJoinTheGroupAndAreReindexed) {
    RefT<Track> a = straight("a", {0, 0, 0}, {2, 0, 0});
    RefT<Track> b = straight("b", {3, 0, 0}, {5, 0, 0});
    RefT<JointTrack> idle = joint<JointTrack>("idle", a, body("x"));
    RefT<JointTrack> driven = joint<JointTrack>("driven", a, body("y"), 0.0, true);
    // The joints must exist before the group is built, because building it is what gives the idle
    // ones their group, index and direction. The driven joint is passed over.
    RefT<JointTrack> onB = joint<JointTrack>("onB", b, body("z"));
    EXPECT_FALSE(idle->getGroup()) << "the track's own group was built before the joint";
    EXPECT_TRUE(std::isnan(idle->getTrackGroupValue()));
    RefT<TrackGroup> g = group({entry(a, false), entry(b, true)});
    EXPECT_EQ(g.get(), idle->getGroup().get());
    EXPECT_EQ(0u, idle->getGroupIndex());
    EXPECT_EQ(0u, idle->getElementIndex());
    EXPECT_FALSE(idle->isDirectionFlipped());
    EXPECT_FALSE(driven->getGroup()) << "a driven joint keeps to its track";
    EXPECT_EQ(2u, onB->getElementIndex());
    EXPECT_TRUE(onB->isDirectionFlipped()) << "its element runs reversed";

    g->updateTrackIdcs(0, 3, 0, false);
    EXPECT_EQ(0u, idle->getGroupIndex()) << "offset 0 without reversal";
    // Reversal mirrors the indices within the range, so of the three elements 0 becomes 2 and 2
    // becomes 0, and the direction of each joint flips. The group's own elements keep their order.
    g->updateTrackIdcs(0, 3, 0, true);
    EXPECT_EQ(2u, idle->getGroupIndex());
    EXPECT_EQ(0u, onB->getElementIndex());
    EXPECT_TRUE(idle->isDirectionFlipped());
    EXPECT_FALSE(onB->isDirectionFlipped());
    // The range picks elements of the group, not indices stored in joints. Element 2 holds b,
    // whose joint has index 0 by now and goes to 0 + 4; idle stores a 2 but stands on a and is
    // left alone.
    g->updateTrackIdcs(2, 3, 4, false);
    EXPECT_EQ(4u, onB->getElementIndex()) << "the joints of element 2's track";
    EXPECT_EQ(2u, idle->getGroupIndex()) << "element 0's track lies outside the range";
    g->updateTrackIdcs(2, 3, -10, false);
    EXPECT_EQ(std::size_t(-6), onB->getGroupIndex()) << "32-bit arithmetic, widened";
}

TEST_F(Groups, KinematicParentsAndMaps) {
    RefT<Track> a = straight("a", {0, 0, 0}, {2, 0, 0});
    RefT<Track> b = straight("b", {3, 0, 0}, {5, 0, 0});
    RefT<Kin::Body> kin(new Kin::Body());
    kin->addSimBody(*a, M());
    const RefT<TrackGroup> own = project.getTrackGroup(a);
    // Enters the track's own group into the map. When the new group takes the track over, this
    // entry must change its key to it and not stay beside a second one.
    kin->setTrackGroup(PtrT<Track>(a), PtrT<TrackGroup>(own), PtrT<TrackGroup>());
    RefT<TrackGroup> g = group({entry(a, false), entry(b, false)});
    ASSERT_EQ(1u, kin->getMapTrackGroups().size());
    EXPECT_EQ(g.get(), kin->getMapTrackGroups().begin()->first.get());
    EXPECT_EQ(a.get(), kin->getMapTrackGroups().begin()->second.get());

    RefT<Kin::Body> first(new Kin::Body()), second(new Kin::Body());
    EXPECT_FALSE(g->setKinParent(Step(0), *first)) << "no step before the first";
    // A parent is taken only with a step later than the last one taken. The second call at step 1
    // returns false and leaves the first body in place, until step 2 replaces it.
    EXPECT_TRUE(g->setKinParent(Step(1), *first));
    EXPECT_FALSE(g->setKinParent(Step(1), *second));
    EXPECT_EQ(first.get(), g->getKinParent());
    EXPECT_TRUE(g->setKinParent(Step(2), *second));
    EXPECT_EQ(second.get(), g->getKinParent());
}

struct TrackJoints : Groups {
    // The track runs along x from the origin, so a value on it is also the x coordinate of the
    // place.
    RefT<Track> t = straight("t", {0, 0, 0}, {10, 0, 0});
};

TEST_F(TrackJoints, MatricesOnTracksAndBodies) {
    // On a plain body: the identity.
    RefT<JointTrack> plain = joint<JointTrack>("plain", body("b"), body("c"), 2.0);
    EXPECT_EQ(M(), plain->getJntMat());

    RefT<JointTrack> j = joint<JointTrack>("j", t, body("d"), 2.0, true);
    EXPECT_EQ(M::makeTranslation({2, 0, 0}), j->getPlacement()) << "the track's frame at the value";
    // With the graph's offset the joint matrix is the identity at value0.
    j->setTrackOffset(t->getTransform(2.0).invertTR() * j->getInvPlacement());
    // The joint matrix is kept between calls. After the offset, placement or direction is set by
    // hand, this mark makes the next read compute it afresh.
    j->setJntDirty();
    EXPECT_TRUE(M().isEqual(j->getJntMat(), 1e-15));
    // Writing the value state marks the matrix by itself, so no call to setJntDirty is needed. The
    // joint started at 2, hence the shift of 5 - 2 = 3.
    j->getStateValue().set(Step(), 5.0);
    EXPECT_TRUE(M::makeTranslation({3, 0, 0}).isEqual(j->getJntMat(), 1e-15));
    EXPECT_TRUE(M::makeTranslation({-3, 0, 0}).isEqual(j->getInvJntMat(), 1e-15));
    const std::uint8_t clean = j->getDirty();
    j->getStateValue().set(Step(), 5.0);
    EXPECT_EQ(clean, j->getDirty()) << "an equal write";

    // Reversal turns the body about the track's up axis.
    j->setPlacement(M());
    j->setTrackOffset(M());
    j->setJntDirty();
    const M forward = j->getJntMat();
    j->setReversed(true);
    j->setJntDirty();
    const M reversed = j->getJntMat();
    EXPECT_EQ(forward.getColumn(0) * -1.0, reversed.getColumn(0));
    EXPECT_EQ(forward.getColumn(1) * -1.0, reversed.getColumn(1));
    EXPECT_EQ(forward.getColumn(2), reversed.getColumn(2));
    EXPECT_EQ(forward.getTranslation(), reversed.getTranslation());
}

TEST_F(TrackJoints, AnIdleJointFollowsItsGroup) {
    RefT<Track> u = straight("u", {11, 0, 0}, {15, 0, 0});
    RefT<JointTrack> idle = joint<JointTrack>("idle", t, body("d"), 1.0);
    RefT<JointTrack> driven = joint<JointTrack>("driven", t, body("e"), 1.0, true);
    RefT<TrackGroup> g = group({entry(t, false), entry(u, false)});
    // Building the group skips driven joints, so this one is put into it by hand, to show that
    // even then it reads its own value on its track.
    driven->setGroup(PtrT<TrackGroup>(g));
    driven->setElementIndex(0);
    for (const RefT<JointTrack>& j : {idle, driven}) {
        j->setPlacement(M());
        // 12.5 lies on u, behind the gap from 10 to 11, although body 1 of the joint is still t.
        // An idle joint can thus stand on another element than its track.
        j->setTrackGroupValue(12.5);
        j->setJntDirty();
    }
    EXPECT_EQ(V(12.5, 0, 0), idle->getJntMat().getTranslation()) << "the group value";
    EXPECT_EQ(V(1, 0, 0), driven->getJntMat().getTranslation()) << "its own track";
    idle->getStateValue().set(Step(), 7.0);
    EXPECT_EQ(V(12.5, 0, 0), idle->getJntMat().getTranslation()) << "value is not read";
    // On the gap it has no body 1: the tilt alone turns it.
    idle->getStateBody1().set(Step(), PtrT<Body>());
    idle->setTrackGroupValue(10.5);
    idle->setJntDirty();
    EXPECT_EQ(V(10.5, 0, 0), idle->getJntMat().getTranslation());
    // A group value that is no number places it at the group's start.
    idle->setTrackGroupValue(std::numeric_limits<double>::quiet_NaN());
    idle->setJntDirty();
    EXPECT_EQ(V(0, 0, 0), idle->getJntMat().getTranslation());
}

TEST_F(TrackJoints, ASingularFrameLeavesTheMatrixOutOfDate) {
    RefT<JointTrack> j = joint<JointTrack>("j", t, body("d"), 1.0, true);
    M squashed;
    // A zero on the diagonal makes the determinant zero, so the track's frame has no inverse.
    squashed(2, 2) = 0;
    t->getStateMat().set(Step(), squashed);
    j->setJntDirty();
    EXPECT_THROW(j->getJntMat(), Ko::ErrorSingularMatrix);
    // The flag may be cleared only after the matrix is computed. Since it is still set after the
    // throw, the next read tries again and doesn't hand out an old matrix.
    EXPECT_TRUE(j->getDirty() & JointTrack::DirtyJntMat);
}

TEST_F(TrackJoints, ImagesPlaceThemselvesAndCopiesStartAfresh) {
    RefT<JointTrack> j = joint<JointTrack>("j", t, body("d"), 1.0);
    j->setReversed(true);
    j->setTravel(3);
    // The clone keeps the value but not what belongs to the joint's present place: body 1, the
    // direction and the travel go back to their defaults.
    const RefT<JointTrack> copy(j->clone());
    EXPECT_FALSE(copy->isReversed());
    EXPECT_EQ(0.0, copy->getTravel());
    EXPECT_FALSE(copy->getStateBody1().getValue());
    EXPECT_EQ(1.0, copy->getStateValue().getValue());
    ProjectImg image(manager, 0);
    const RefT<JointTrack> img(j->cloneImg(image, 0));
    EXPECT_EQ(JointTypeTrack, img->getType());
    // Reading the matrix first brings it up to date, so the mark seen below must come from the
    // write to the value.
    img->getJntMat();
    img->getStateValue().set(Step(), 4.0);
    EXPECT_TRUE(img->getDirty() & JointTrack::DirtyJntMat) << "the image's handler runs";
}

} // namespace
} // namespace Ko::Tesu::Sim
