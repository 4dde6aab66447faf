// The track value nearest to a world position.
#include "support/Cell.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;
using M = Matrix4x4T<double>;

// Makes a vertex at a position. The helix argument is an index into the track's list of helices
// and belongs to the vertex that ends an arc; other vertices keep NoSeg. Control points are left
// for the caller to set.
Track::Vtx at(const V& pos, std::size_t helix = Track::NoSeg) {
    Track::Vtx v;
    v.pos = pos;
    v.helix = helix;
    return v;
}

struct FindValue : TestSupport::Cell {
    // Values are lengths along the path from its start, so this track runs from 0 to 10. The hook
    // below has the same length, made of 4, 2 and 4.
    RefT<Track> line = track("line", {Track::Line}, {at({0, 0, 0}), at({10, 0, 0})});
    /// (0,0,0) → (4,0,0) → (4,2,0) → (0,2,0).
    RefT<Track> hook = track("hook", {Track::Line, Track::Line, Track::Line},
                             {at({0, 0, 0}), at({4, 0, 0}), at({4, 2, 0}), at({0, 2, 0})});
    /// The quarter circle of radius 1 about z from (1,0,0).
    RefT<Track> quarter = track("quarter", {Track::Arc}, {at({1, 0, 0}), at({0, 1, 0}, 0)},
                                {Track::Helix({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, DegreeT<double>(90), 0)});
};

TEST_F(FindValue, NearestValues) {
    const double pi = std::numbers::pi;
    Track::Vtx b2s = at({0, 0, 0}), b3s = at({0, 0, 0}), b3e = at({3, 0, 0});
    // With the control point halfway between the ends the curve is straight and its position is
    // 10t, so the point (3,4,0) has its foot at x = 3 and the value 3.
    b2s.ctrlOut = {5, 0, 0};
    b3s.ctrlOut = {1, 1, 0};
    b3e.ctrlIn = {2, 1, 0};
    RefT<Track> straight2 = track("b2", {Track::Bezier2}, {b2s, at({10, 0, 0})});
    RefT<Track> cubic = track("b3", {Track::Bezier3}, {b3s, b3e});
    struct Case {
        const char* what;
        RefT<Track> track;
        V p;
        double value;
    };
    // In the tie, (2,1,0) is 1 away from the first segment at value 2 and from the third at value
    // 4 + 2 + 2 = 8; the result is 2. For (1,2.5,0) the foot is (1,2,0), which gives 4 + 2 + 3 =
    // 9. On the arc of radius 1 the value equals the angle in radians.
    const Case cases[] = {
        {"beside a line", line, {4, 3, 0}, 4},
        {"before a line", line, {-5, 0, 0}, 0},
        {"beyond a line", line, {20, 0, 0}, 10},
        {"tie keeps the earlier segment", hook, {2, 1, 0}, 2},
        {"a nearer second segment", hook, {4.5, 0.5, 0}, 4.5},
        {"a nearer third segment", hook, {1, 2.5, 0}, 9},
        {"arc middle", quarter, {2, 2, 0}, pi / 4},
        {"before the arc", quarter, {0, -1, 0}, 0},
        {"beyond the arc", quarter, {-1, 0.1, 0}, pi / 2},
        {"straight quadratic", straight2, {3, 4, 0}, 3},
        {"first control point of a cubic", cubic, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.track->findValue(c.p), 1e-12) << c.what;
    // One vertex and no segment: there is nothing to search, and the value is 0 for a point
    // anywhere.
    RefT<Track> empty(new Track(project, SrcRef(), "e", "e", {}, {Track::Vtx()}, {}));
    EXPECT_EQ(0.0, empty->findValue({1, 2, 3}));
}

TEST_F(FindValue, FollowsTheTrackFrame) {
    const M mat = M::makeTranslation({3, -2, 5}) * M::makeRotation({1, 1, 0}, DegreeT<double>(40));
    RefT<Track> moved = track("moved", {Track::Line, Track::Line, Track::Line},
                              {at({0, 0, 0}), at({4, 0, 0}), at({4, 2, 0}), at({0, 2, 0})}, {}, mat);
    // findValue takes world positions. The moved track has the vertices of the hook, so moving the
    // point by the same matrix must leave the value as it was.
    for (const V& p : {V(2, 1, 0), V(4.5, 0.5, 1), V(1, 2.5, -1), V(-3, 7, 2)})
        EXPECT_NEAR(hook->findValue(p), moved->findValue(mat.transformAffPos(p)), 1e-12);
}

TEST_F(FindValue, AFlatArcOfAngleZeroLetsALaterSegmentWin) {
    // The arc has one point, (1,0,0); the origin lies on its axis, where the
    // angle to the start is 0/0.
    RefT<Track> t = track("zero", {Track::Arc, Track::Line}, {at({1, 0, 0}), at({1, 0, 0}, 0), at({-1, 0.5, 0})},
                          {Track::Helix({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, DegreeT<double>(0), 0)});
    // The line from (1,0,0) to (-1,0.5,0) passes the origin at a distance of about 0.24, while the
    // arc's single point is 1 away. A value above 0 therefore shows that the line won, as the arc
    // has no length.
    const double x = t->findValue({0, 0, 0});
    ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(x, 0.0);
    EXPECT_LT(t->getPos(x).getLength(), 0.5);
}

TEST_F(FindValue, AHelixThatAGroupRunsBackwards) {
    RefT<Track> helix =
        track("helix", {Track::Line, Track::Arc}, {at({-1, 0, 0}), at({1, 0, 0}), at({0, -1, 2}, 0)},
              {Track::Helix({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, DegreeT<double>(270), 2)}, M::makeTranslation({0, 1, 0}));
    // The helix track is the group's only element and runs reversed, so a track value x becomes
    // length - x in the group.
    RefT<TrackGroup> g =
        makeTrackGroup(Step(), project, {{PtrT<Track>(helix), true}}, TrackGroup::GapJoints(), false, false, false);
    const double length = helix->getLength();
    ASSERT_NEAR(length, g->getLength(), 1e-9);
    for (double x : {0.3, 2.5, 4.0, 6.0}) {
        const V onPath = helix->getStateMat().getValue().transformAffPos(helix->getPos(x));
        EXPECT_NEAR(length - x, g->findValue(onPath), 1e-9) << x;
        // Off the path the nearest value isn't known beforehand, so the track's own search
        // supplies the expected number.
        const V off = onPath + V(0.2, -0.1, 0.05);
        EXPECT_NEAR(length - helix->findValue(off), g->findValue(off), 1e-9) << x;
    }
}

TEST_F(FindValue, NeverFartherThanTheNearestSample) {
    // A fixed start value gives the same sequence on each run of a build, so a failing n and k can
    // be found again. The unsigned state wraps round modulo 2^32.
    std::uint32_t state = 2024;
    auto rnd = [&state] {
        state = state * 1664525u + 1013904223u;
        // Keeps the upper 24 bits and scales them to the range from -1 up to, but not including,
        // 1.
        return double(state >> 8) / double(1u << 24) * 2 - 1;
    };
    for (int n = 0; n < 40; ++n) {
        std::vector<Track::SegType> segs;
        std::vector<Track::Vtx> vtcs{at({0, 0, 0})};
        std::vector<Track::Helix> helices;
        for (int i = 0; i < 4; ++i) {
            const V s = vtcs.back().pos;
            const V e = s + V(1 + rnd(), 2 * rnd(), rnd());
            // Four neighbouring numbers modulo 4 give each track all four types once, in an order
            // that turns with n: n = 1 gives 1, 2, 3, 0.
            const Track::SegType type = Track::SegType((n + i) % 4);
            if (type == Track::Arc) {
                const V center = s + V(rnd(), rnd(), rnd());
                const Track::Helix h(s, center, V(rnd(), rnd(), 1), DegreeT<double>(300 * rnd()), i % 2 ? 0.0 : rnd());
                // The end comes from the helix itself, so vertex and arc agree. The size of the
                // list is the index the helix is about to get, hence the vertex goes in first.
                vtcs.push_back(at(h.getPos(1), helices.size()));
                helices.push_back(h);
            } else {
                // This must come before the next push_back, as back() is still the start vertex of
                // the segment here.
                vtcs.back().ctrlOut = s + V(rnd(), 2 * rnd(), rnd());
                vtcs.push_back(at(e));
                vtcs.back().ctrlIn = e + V(rnd(), 2 * rnd(), rnd());
            }
            segs.push_back(type);
        }
        RefT<Track> t = track("random", segs, vtcs, helices, M(), 1e-9);
        for (int k = 0; k < 25; ++k) {
            const V p(rnd() * 4 + 2, rnd() * 3, rnd() * 2);
            double sampled = 1e300;
            for (std::size_t seg = 0; seg < segs.size(); ++seg)
                for (int j = 0; j <= 1000; ++j)
                    sampled = std::min(sampled, (t->getPos(seg, j / 1000.0) - p).getLength());
            const double x = t->findValue(p);
            ASSERT_TRUE(x >= 0 && x <= t->getLength()) << n << " " << k;
            // The bound holds on one side only: the search may come nearer than the 1001 samples
            // of each segment, but not farther off than 1e-6 beyond them.
            EXPECT_LE((t->getPos(x) - p).getLength(), sampled + 1e-6) << n << " " << k;
        }
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
