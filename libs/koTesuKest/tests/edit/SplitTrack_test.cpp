// Cutting tracks apart: the track split keeps every point where it was and
// re-homes frames and track joints; the segment split keeps the shape.
#include "CopyFixtures.h"

#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/edit/SplitTrack.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/Object.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using namespace CopyTest;
using V = Ko::Vector3T<double>;
using M = Ko::Matrix4x4T<double>;

// Copies the sixteen stored values in index order. Elements 3, 7 and 11 hold the translation,
// which JoinModesAndTracksWithoutProject reads directly.
M matOf(const CoordSys& cs) {
    M m;
    for (int i = 0; i < 16; ++i) m.m[i] = cs.mat.get(std::uint64_t(i));
    return m;
}

// getPos answers in the track's own coordinates. Points of the old and the new track can only be
// compared after each went through its own matrix; the fourth component 1 lets the translation
// take part.
V world(Track& t, std::uint64_t seg, double u) {
    const V p = t.getPos(seg, u);
    const Ko::Vector4T<double> w = matOf(t) * Ko::Vector4T<double>(p.x, p.y, p.z, 1.0);
    return V(w.x, w.y, w.z);
}

// The tolerance is absolute and applies to each axis on its own. A failure is reported at these
// lines, so callers in loops rely on SCOPED_TRACE to tell the cases apart.
void expectNear(const V& a, const V& b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

template <class S>
void append(Track& t, S* seg) {
    t.segments.add(ref(RefT<S>(seg)));
}

// A track of every segment kind, placed away from the origin and turned.
RefT<Track> makeTrack() {
    RefT<Track> t(new Track());
    // The rotation stands on the right, so a point is turned about z first and moved afterwards.
    const M pose = M::makeTranslation(V(10, -3, 1)) * M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(30));
    t->mat.set(std::vector<double>(pose.m, pose.m + 16));
    append(*t, new TrackLine(V(2, 0, 0)));
    append(*t, new TrackArc(V(0, 0, 1), V(2, 1, 0), V(0, 0, 1), Ko::DegreeT<double>(90), 0.5));
    // The Bezier points below are built from the arc's end, so the first two segments are brought
    // up to date before getPos is asked for it.
    t->update();
    const V end = t->getPos(1, 1.0);
    append(*t, new TrackBezier2(end + V(-1, 2, 0), V(0, 0, 1), end + V(0, 1, 0)));
    // Repeats the end point given to the quadratic Bezier, where the cubic one starts.
    const V end2 = end + V(-1, 2, 0);
    append(*t, new TrackBezier3(end2 + V(-2, 0, 0.5), V(0, 0, 1), end2 + V(-0.5, 0.5, 0), end2 + V(-1.5, 0, 0.5)));
    return t;
}

// Cuts behind segment 1, so old segments 2 and 3 become segments 0 and 1 of the new track.
// Everything compared later is sampled or created before the cut, as the split changes the old
// track itself.
TEST(SplitTrack, TailKeepsItsPlaceAndThingsAtTheEndFollowIt) {
    RefT<Project> p(new Project());
    RefT<Object> o(new Object());
    p->objects.add(ref(o));
    RefT<Body> before(new Body()), after(new Body());
    p->bodies.add(ref(before));
    RefT<Track> t = makeTrack();
    p->bodies.add(ref(t));
    p->bodies.add(ref(after));
    t->object.set(ptr(o));
    t->fix.set(true);
    // Two segments at three parameters give six world points; the check after the cut walks them
    // in the same order with k.
    std::vector<V> tailPoints;
    for (std::uint64_t s = 2; s < 4; ++s)
        for (double u : {0.0, 0.3, 1.0}) tailPoints.push_back(world(*t, s, u));
    // Track length up to the end of segment 1, the place of the cut. The joint values below are
    // set relative to it.
    const double cutLength = t->getLength(1, 1.0);
    RefT<Frame> atBody(new Frame()), atStart(new Frame()), atEnd(new Frame());
    atStart->refCSMode.set(Frame::RefTrackStart);
    atEnd->refCSMode.set(Frame::RefTrackEnd);
    // The end frame is added before the start frame on purpose: the checks below show that its
    // copy takes over index 1 rather than being appended.
    for (const auto& f : {atBody, atEnd, atStart}) t->frames.add(ref(f));
    RefT<Body> rider(new Body());
    p->bodies.add(ref(rider));
    RefT<JointTrack> beyond(new JointTrack()), onCut(new JointTrack()), other(new JointTrack());
    for (const auto& j : {beyond, onCut, other}) p->joints.add(ref(j));
    beyond->body1.set(ptr(t));
    beyond->body2.set(ptr(rider));
    beyond->value0.set(cutLength + 0.25);
    onCut->body1.set(ptr(t));
    onCut->body2.set(ptr(rider));
    // Exactly at the cut is not beyond it, so this joint has to stay on the old track.
    onCut->value0.set(cutLength);
    other->body1.set(ptr(rider));
    other->body2.set(ptr(t));
    // Here the track is body2. Although the value lies 5 past the cut, the joint must not move,
    // since only joints with the track as body1 are re-homed.
    other->value0.set(cutLength + 5);

    // The index names the last segment that stays, not the first that goes.
    RefT<Track> fresh = splitTrack(*t, 1, SplitTrack::Fix);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(t->segments.getNum(), 2u);
    ASSERT_EQ(fresh->segments.getNum(), 2u);
    std::size_t k = 0;
    for (std::uint64_t s = 0; s < 2; ++s)
        for (double u : {0.0, 0.3, 1.0}) expectNear(world(*fresh, s, u), tailPoints[k++]);
    expectNear(world(*fresh, 0, 0.0), world(*t, 1, 1.0));

    // Frames: the end frame itself moves, the old track keeps a copy in its
    // place; the start frame is copied.
    ASSERT_EQ(t->frames.getNum(), 3u);
    // Pointers are compared, not contents, to tell a moved frame from a copied one. The frame with
    // the default mode stays and gets no copy on the new track.
    EXPECT_EQ(t->frames.get(0).get(), atBody.get());
    EXPECT_NE(t->frames.get(1).get(), atEnd.get());
    EXPECT_EQ(t->frames.get(1)->refCSMode.get(), Frame::RefTrackEnd);
    EXPECT_EQ(t->frames.get(2).get(), atStart.get());
    ASSERT_EQ(fresh->frames.getNum(), 2u);
    EXPECT_EQ(fresh->frames.get(0).get(), atEnd.get());
    // Moving the end frame also has to redirect its reference, or it would still follow the old
    // track.
    EXPECT_EQ(atEnd->refCS.get().getClass(), fresh.get());
    EXPECT_NE(fresh->frames.get(1).get(), atStart.get());

    // Track joints beyond the cut ride on the new track.
    EXPECT_EQ(beyond->body1.get().getClass(), fresh.get());
    // The value is counted from the start of the new track: (cutLength + 0.25) - cutLength = 0.25.
    EXPECT_NEAR(beyond->value0.get(), 0.25, 1e-9);
    EXPECT_EQ(onCut->body1.get().getClass(), t.get());
    EXPECT_EQ(other->body2.get().getClass(), t.get());

    // Joined by a fixed joint; placed right behind the old track.
    EXPECT_FALSE(fresh->fix.get());
    // Three track joints from above plus the one made by the split, which is appended at index 3.
    ASSERT_EQ(p->joints.getNum(), 4u);
    RefT<JointFix> join{p->joints.get(3)};
    ASSERT_TRUE(join);
    EXPECT_EQ(join->body1.get().getClass(), t.get());
    EXPECT_EQ(join->body2.get().getClass(), fresh.get());
    EXPECT_EQ(join->mat.get(), fresh->mat.get());
    // The bodies were before, t, after; the new track goes in at index 2 and pushes after to 3.
    EXPECT_EQ(p->bodies.get(2).get(), fresh.get());
    EXPECT_EQ(p->bodies.get(3).get(), after.get());
    ASSERT_EQ(o->bodies.getNum(), 2u);
    EXPECT_EQ(o->bodies.get(1).get(), fresh.get());
}

// The old track is always fixed here, so the "fix" column shows when the new one takes that over.
TEST(SplitTrack, JoinModesAndTracksWithoutProject) {
    struct Case {
        SplitTrack::JoinMode mode;
        bool inProject;
        bool fixed; // "fix" of the new track
        int joints; // joints made
    };
    // Only None hands "fix" on. The other modes clear it, even where no joint results: without a
    // project there is no list to put one in, and the unknown mode 7 makes none.
    const Case cases[] = {
        {SplitTrack::None, true, true, 0},
        {SplitTrack::Attach, true, false, 1},
        {SplitTrack::Fix, false, false, 0},
        {SplitTrack::JoinMode(7), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        RefT<Project> p(new Project());
        RefT<Track> t = makeTrack();
        t->fix.set(true);
        // Without this the project stays empty, which is why the body count below is 0 rather than
        // 2.
        if (c.inProject) p->bodies.add(ref(t));
        // Behind the last segment: a new track without segments at the end.
        RefT<Track> fresh = splitTrack(*t, 3, c.mode);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(t->segments.getNum(), 4u);
        EXPECT_EQ(fresh->segments.getNum(), 0u);
        EXPECT_EQ(bool(fresh->fix.get()), c.fixed);
        EXPECT_EQ(p->joints.getNum(), std::uint64_t(c.joints));
        EXPECT_EQ(p->bodies.getNum(), c.inProject ? 2u : 0u);
        if (c.mode == SplitTrack::Attach) {
            EXPECT_TRUE(RefT<JointAttach>(p->joints.get(0)));
        }
        // The new track has no segments to sample, so its origin is read from the matrix; it must
        // sit at the end of the old track.
        expectNear(V(fresh->mat.get(3), fresh->mat.get(7), fresh->mat.get(11)), world(*t, 3, 1.0));
    }
}

// Four segments have indices 0 to 3. Index 3 still gives an empty new track, as tested above; 4
// gives null and changes nothing.
TEST(SplitTrack, NothingPastTheLastSegment) {
    RefT<Track> t = makeTrack();
    EXPECT_FALSE(splitTrack(*t, 4, SplitTrack::Fix));
    EXPECT_EQ(t->segments.getNum(), 4u);
}

// Each segment kind is cut in a fresh track. Parameter u of the first half is u * t of the old
// segment, and u of the second is t + u * (1 - t): for u = 0.5 these are 0.175 and 0.675.
TEST(SplitTrackSegment, HalvesFollowTheOldShape) {
    const double t = 0.35;
    for (std::uint64_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        RefT<Track> track = makeTrack();
        const ClassId kind = track->segments.get(index)->getClassId();
        std::vector<V> firstHalf, secondHalf;
        for (double u : {0.0, 0.25, 0.5, 1.0}) {
            firstHalf.push_back(track->getPos(index, u * t));
            secondHalf.push_back(track->getPos(index, t + u * (1 - t)));
        }
        // Taken before the cut, since afterwards the index names only the first half.
        const V tanAtCut = track->getTan(index, t);
        const V oldEnd = track->getPos(index, 1.0);
        ASSERT_TRUE(splitTrackSegment(*track, index, t));
        ASSERT_EQ(track->segments.getNum(), 5u);
        EXPECT_EQ(track->segments.get(index)->getClassId(), kind);
        EXPECT_EQ(track->segments.get(index + 1)->getClassId(), kind);
        std::size_t k = 0;
        for (double u : {0.0, 0.25, 0.5, 1.0}) {
            expectNear(track->getPos(index, u), firstHalf[k]);
            expectNear(track->getPos(index + 1, u), secondHalf[k]);
            ++k;
        }
        expectNear(track->getPos(index + 1, 1.0), oldEnd);
        const V a = track->getTan(index, 1.0), b = tanAtCut;
        // Compares directions only. Each half covers a shorter parameter range, so the tangent's
        // length may differ; a cosine of 1 means the same direction.
        const double cos = (a.x * b.x + a.y * b.y + a.z * b.z) /
                           std::sqrt((a.x * a.x + a.y * a.y + a.z * a.z) * (b.x * b.x + b.y * b.y + b.z * b.z));
        EXPECT_NEAR(cos, 1.0, 1e-9);
        // The halves share out the 90 degrees and the height 0.5 given in makeTrack; neither may
        // be copied whole into both.
        if (kind == ClassId::TrackArc) {
            RefT<TrackArc> a1{track->segments.get(index)}, a2{track->segments.get(index + 1)};
            EXPECT_NEAR(a1->angle.get() + a2->angle.get(), 90.0, 1e-12);
            EXPECT_NEAR(a1->height.get() + a2->height.get(), 0.5, 1e-12);
        }
    }
}

// Both ends are excluded, as a cut there would leave a half without length. NaN is listed because
// every ordered comparison with it is false, so a test for t <= 0 or t >= 1 alone would let it
// pass.
TEST(SplitTrackSegment, RefusesOutsideTheOpenRange) {
    RefT<Track> track = makeTrack();
    for (double t : {0.0, 1.0, -0.5, 2.0, std::nan("")}) EXPECT_FALSE(splitTrackSegment(*track, 0, t));
    EXPECT_FALSE(splitTrackSegment(*track, 4, 0.5));
    EXPECT_EQ(track->segments.getNum(), 4u);
}

} // namespace
