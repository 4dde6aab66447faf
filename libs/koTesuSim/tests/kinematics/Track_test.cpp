// Straight tracks: lengths, segment positions and tangents.
#include "support/Cell.h"

#include <cmath>
#include <limits>

namespace Ko::Tesu::Sim {
namespace {

// Checks how a track turns a length, or a segment and a parameter from 0 to 1, into positions,
// tangents, frames and osculating circles. The first fixture uses a bent path of two lines with
// exact results; the second builds lines, arcs, helices and Bezier curves from vertices and
// compares them with values worked out by hand. Lookups of a segment report lengths off the track
// as NoSeg, while positions and tangents are clamped to its ends. The last tests feed in
// degenerate paths, values that are no numbers and unusable tolerances.
struct Tracks : TestSupport::Cell {
    RefT<Track> t = track(); // (0,0,0) -> (2,0,0) -> (2,3,0)
};

TEST_F(Tracks, LengthsAndSegmentPositions) {
    EXPECT_EQ(5.0, t->getLength());
    EXPECT_EQ(5.0, t->getStateLength().getValue());
    EXPECT_EQ(0u, t->getStateLength().getStep().get());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t none = std::size_t(-1);
    struct Case {
        double x;
        std::size_t seg;
        double t;
    };
    // The second segment covers lengths 2 to 5, so 3.5 gives (3.5 − 2) / 3 = 0.5. A length right
    // on the vertex, 2.0, belongs to the segment that ends there. Lengths off the track and NaN
    // give no segment and the parameter 0.
    const Case cases[] = {
        {0.0, 0, 0.0}, {1.0, 0, 0.5},    {2.0, 0, 1.0},     {3.5, 1, 0.5},
        {5.0, 1, 1.0}, {5.5, none, 0.0}, {-1.0, none, 0.0}, {nan, none, 0.0},
    };
    for (const Case& c : cases) {
        const std::pair<std::size_t, double> p = t->findSegByLen(c.x);
        EXPECT_EQ(c.seg, p.first) << c.x;
        EXPECT_EQ(c.t, p.second) << c.x;
        if (c.seg != none) {
            // The way back must give the same length exactly, which the chosen values allow as
            // they have no rounding error.
            EXPECT_EQ(c.x, t->getLength(p.first, p.second)) << c.x;
        }
    }
}

TEST_F(Tracks, TangentsAreUnitVectorsClampedToTheTrack) {
    struct Case {
        double x;
        Vector3T<double> tan;
    };
    // Lengths before the start take the direction of the first segment, and those past the end,
    // such as 9 on a track of length 5, that of the last.
    const Case cases[] = {
        {-1.0, {1, 0, 0}},
        {1.0, {1, 0, 0}},
        {2.5, {0, 1, 0}},
        {9.0, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const Vector3T<double> tan = t->getTan(c.x);
        EXPECT_EQ(c.tan.x, tan.x) << c.x;
        EXPECT_EQ(c.tan.y, tan.y) << c.x;
        EXPECT_EQ(c.tan.z, tan.z) << c.x;
    }
    // A segment of no length keeps its zero tangent.
    RefT<Track> point(new Track(project, SrcRef(), "p", "p", {Track::Line}, {Track::Vtx(), Track::Vtx()}, {}));
    EXPECT_EQ(0.0, point->getTan(0.0).getLength());
    EXPECT_EQ(0.0, point->getLength());
}

TEST_F(Tracks, TooFewVerticesEndThePath) {
    // Two segments need three vertices. With a single one no segment can be formed, and the
    // queries below answer zero instead of reading past the vertices.
    RefT<Track> shortTrack(new Track(project, SrcRef(), "s", "s", {Track::Line, Track::Line}, {Track::Vtx()}, {}));
    EXPECT_EQ(0u, shortTrack->getNumSegs());
    EXPECT_EQ(0.0, shortTrack->getLength());
    EXPECT_EQ(0.0, shortTrack->getTan(1.0).getLength());
}

} // namespace
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;
using M = Matrix4x4T<double>;

void expectNear(const V& expected, const V& actual, double tol, const std::string& what) {
    EXPECT_NEAR(expected.x, actual.x, tol) << what;
    EXPECT_NEAR(expected.y, actual.y, tol) << what;
    EXPECT_NEAR(expected.z, actual.z, tol) << what;
}

// helix is an index into the track's list of helices; NoSeg stands for none, as on lines and
// Bezier curves.
Track::Vtx vtx(const V& pos, std::size_t helix = Track::NoSeg) {
    Track::Vtx v;
    v.pos = pos;
    v.helix = helix;
    return v;
}

struct Geometry : TestSupport::Cell {
    RefT<Track> line = track("line", {Track::Line}, {vtx({0, 0, 0}), vtx({10, 0, 0})});
    /// A segment of type `type` from (0,0,0) to `end` along the helix of
    /// `start`, `center`, axis z, `angle` and `height`.
    RefT<Track> arc(const V& start, const V& center, double angle, double height, const V& end) {
        // An arc takes its helix from the vertex it ends at, hence the index 0 on the second
        // vertex and none on the first.
        return track("arc", {Track::Arc}, {vtx(start), vtx(end, 0)},
                     {Track::Helix(start, center, {0, 0, 1}, DegreeT<double>(angle), height)});
    }
};

TEST_F(Geometry, ALineOfLength10) {
    const std::size_t none = Track::NoSeg;
    struct Case {
        double x;
        std::size_t seg;
        double t;
        V pos;
    };
    // At 10.5 the two queries differ on purpose: findSegByLen reports no segment, while getPos
    // stays at the end of the line.
    const Case cases[] = {
        {2.5, 0, 0.25, {2.5, 0, 0}}, {10, 0, 1, {10, 0, 0}},    {10.5, none, 0, {10, 0, 0}},
        {-1, none, 0, {0, 0, 0}},    {12, none, 0, {10, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::make_pair(c.seg, c.t), line->findSegByLen(c.x)) << c.x;
        EXPECT_EQ(c.pos, line->getPos(c.x)) << c.x;
    }
    EXPECT_EQ(0.0, line->getArcAngle(0).value);
    Vector3T<double> center, axis;
    double radius = 0;
    // The return value is the number of circles found, so a line gives 0.
    EXPECT_EQ(0, line->getOsculatingCircle(5.0, center, axis, radius, 0.0));
}

TEST_F(Geometry, ArcsAndHelices) {
    const double pi = std::acos(-1.0);
    // A helix of radius 0 is a line, as long as its rise.
    RefT<Track> flat = arc({0, 0, 0}, {0, 0, 0}, 90, 3, {1, 0, 0});
    EXPECT_EQ(3.0, flat->getLength());
    EXPECT_EQ(V(0.5, 0, 0), flat->getPos(0, 0.5));
    EXPECT_EQ(V(1, 0, 0), flat->getTan(0, 0.2));

    RefT<Track> quarter = arc({1, 0, 0}, {0, 0, 0}, 90, 0, {0, 1, 0});
    EXPECT_NEAR(pi / 2, quarter->getLength(), 1e-15);
    EXPECT_EQ(90.0, quarter->getArcAngle(0).value);
    expectNear({0, 1, 0}, quarter->getTan(0.0), 1e-15, "tangent at the start");
    // On a radius of 1 the length equals the angle, so π/4 is 45 degrees, half of the arc.
    expectNear({std::sqrt(0.5), std::sqrt(0.5), 0}, quarter->getPos(pi / 4), 1e-15, "middle");
    expectNear({0, 1, 0}, quarter->getPos(0, 1.0), 1e-15, "end");
    V center, axis;
    double radius = 0;
    ASSERT_EQ(1, quarter->getOsculatingCircle(0.3, center, axis, radius, 1e9)) << "arcs ignore the minimum";
    EXPECT_NEAR(1.0, radius, 1e-15);
    expectNear({0, 0, 0}, center, 1e-15, "centre");
    expectNear({0, 0, 1}, axis, 1e-15, "axis");

    // Unrolled, one turn of radius 1 that rises by 1 is the long side of a right triangle with
    // legs 2π and 1, about 6.36. The rise per radian, 1/(2π), flattens the curve, so its circle
    // has the radius 1 + 1/(4π²), about 1.025, and not 1.
    RefT<Track> helix = arc({1, 0, 0}, {0, 0, 0}, 360, 1, {1, 0, 1});
    EXPECT_NEAR(std::sqrt(4 * pi * pi + 1), helix->getLength(), 1e-14);
    ASSERT_EQ(1, helix->getOsculatingCircle(1.0, center, axis, radius, 0.0));
    EXPECT_NEAR(1 + 1 / (4 * pi * pi), radius, 1e-14);
    expectNear({1, 0, 1}, helix->getPos(helix->getLength()), 1e-14, "end");
}

TEST_F(Geometry, StraightBeziers) {
    RefT<Track> b2 = track("b2", {Track::Bezier2}, {vtx({0, 0, 0}), vtx({4, 0, 0})});
    RefT<Track> b3 = track("b3", {Track::Bezier3}, {vtx({0, 0, 0}), vtx({6, 0, 0})});
    // Control points evenly spaced on the line.
    std::vector<Track::Vtx> v2 = b2->getSegVtcs(), v3 = b3->getSegVtcs();
    v2[0].ctrlOut = {2, 0, 0};
    v3[0].ctrlOut = {2, 0, 0};
    v3[1].ctrlIn = {4, 0, 0};
    b2 = track("b2", {Track::Bezier2}, v2);
    b3 = track("b3", {Track::Bezier3}, v3);
    for (const RefT<Track>& t : {b2, b3}) {
        const std::vector<double>& table = t->getLengths()[0].second;
        // The table holds the length reached at 17 parameters, k/16 for k from 0 to 16. With
        // evenly spaced control points length grows in proportion to the parameter, so b2 has 4 ·
        // 8 / 16 = 2 at k = 8.
        ASSERT_EQ(17u, table.size());
        for (std::size_t k = 0; k <= 16; ++k) EXPECT_DOUBLE_EQ(t->getLength() * double(k) / 16, table[k]) << k;
        V center, axis;
        double radius = 0;
        EXPECT_EQ(0, t->getOsculatingCircle(1.0, center, axis, radius, 0.0));
        expectNear({1, 0, 0}, t->getTan(0, 0.3), 1e-15, "tangent");
    }
    EXPECT_DOUBLE_EQ(4.0, b2->getLength());
    expectNear({1, 0, 0}, b2->getPos(1.0), 1e-14, "by length");
}

TEST_F(Geometry, BentBeziersHaveCircles) {
    // A quadratic through (0,0,0), (1,1,0), (2,0,0): at its middle the
    // curvature is 2·|P2 − 2P1 + P0| / |P2 − P0|²... 1/radius = 4/4 = 1 there.
    std::vector<Track::Vtx> v = {vtx({0, 0, 0}), vtx({2, 0, 0})};
    v[0].ctrlOut = {1, 1, 0};
    RefT<Track> t = track("bent", {Track::Bezier2}, v);
    V center, axis;
    double radius = 0;
    ASSERT_EQ(1, t->getOsculatingCircle(0, 0.5, center, axis, radius, 0.0));
    EXPECT_NEAR(1.0, radius, 1e-12);
    // The curve passes its middle at (1, 0.5, 0), half as high as the control point, and bends
    // downwards. One radius below that is y = 0.5 − 1 = −0.5.
    expectNear({1, -0.5, 0}, center, 1e-12, "centre below the top");
    // The last argument is a least curvature: 1 is below 2, so no circle is given. The arc above
    // gets its circle even with 1e9.
    EXPECT_EQ(0, t->getOsculatingCircle(0, 0.5, center, axis, radius, 2.0)) << "flatter than asked";
}

TEST_F(Geometry, FramesAndUpVectors) {
    std::vector<Track::Vtx> v = {vtx({0, 0, 0}), vtx({0, 5, 0})};
    v[1].up = {0, 0, -1};
    RefT<Track> t = track("t", {Track::Line}, v);
    // Up is blended between the two vertices, and halfway (0,0,1) and (0,0,−1) add up to zero.
    // Without an up vector the frame keeps its position on the path but has no rotation.
    EXPECT_EQ(V(0, 0, 0), t->getUp(0, 0.5)) << "opposed up vectors cancel";
    const M mid = t->getTransform(0, 0.5);
    EXPECT_EQ(V(1, 0, 0), mid.getColumn(0)) << "identity rotation";
    EXPECT_EQ(V(0, 1, 0), mid.getColumn(1));
    EXPECT_EQ(V(0, 2.5, 0), mid.getTranslation());
    const M start = t->getTransform(0.0);
    EXPECT_EQ(V(0, 1, 0), start.getColumn(0)) << "x along the tangent";
    EXPECT_EQ(V(-1, 0, 0), start.getColumn(1)) << "y = up × x";
    EXPECT_EQ(V(0, 0, 1), start.getColumn(2));
}

TEST_F(Geometry, CopiesAndImagesKeepThePath) {
    RefT<Track> t = track();
    RefT<Body> copy = t->clone();
    // Casting to a reference throws if the clone is no Track, so the test ends here instead of
    // using a null pointer.
    const Track& c = dynamic_cast<const Track&>(*copy);
    EXPECT_EQ(t->getLengths(), c.getLengths());
    EXPECT_EQ(5.0, c.getStateLength().getValue());
    EXPECT_FALSE(project.getTrackGroup(RefT<Track>(copy))) << "a copy is in no group";
}

TEST_F(Geometry, ValuesThatAreNoNumbersAndEndlessValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One segment of each type, so that every kind of evaluation meets the odd values below.
    std::vector<Track::Vtx> v = {vtx({0, 0, 0}), vtx({1, 0, 0}), vtx({1, 1, 0}, 0), vtx({3, 1, 0}), vtx({5, 1, 0})};
    v[2].ctrlOut = {2, 2, 0};
    v[3].ctrlOut = {4, 0, 0};
    v[4].ctrlIn = {4.5, 2, 0};
    RefT<Track> t = track("mixed", {Track::Line, Track::Arc, Track::Bezier2, Track::Bezier3}, v,
                          {Track::Helix({1, 0, 0}, {1, 0.5, 0}, {0, 0, 1}, DegreeT<double>(180), 0)});
    const V start = t->getPos(0.0);
    EXPECT_EQ(start, t->getPos(nan)) << "a value that is no number takes the start";
    EXPECT_EQ(t->getPos(0, 0.0), t->getPos(0, nan));
    EXPECT_EQ(t->getPos(t->getLength()), t->getPos(inf));
    EXPECT_EQ(start, t->getPos(-inf));
    EXPECT_EQ(Track::NoSeg, t->findSegByLen(nan).first);
    EXPECT_EQ(0.0, t->getLength(1, nan) - t->getLength(1, 0.0)) << "a parameter that is no number gives the start";
    V center, axis;
    double radius = 0;
    // The results are not looked at: the point is that no call throws, hangs or reads outside the
    // track. Segment 4 is one past the last, and NoSeg is the largest index there is.
    for (double x : {nan, inf, -inf, 0.0, 1.5, 2.0, 4.0, 1e300}) {
        t->getTan(x);
        t->getTransform(x);
        t->getOsculatingCircle(x, center, axis, radius, nan);
        t->findSegByLen(x);
        for (std::size_t seg :
             {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4), Track::NoSeg}) {
            t->getPos(seg, x);
            t->getTan(seg, x);
            t->getUp(seg, x);
            t->getTransform(seg, x);
            t->getLength(seg, x);
            t->getOsculatingCircle(seg, x, center, axis, radius, x);
            t->getArcAngle(seg);
        }
    }
    EXPECT_EQ(t->getPos(3, 1.0), t->getPos(Track::NoSeg, 0.0)) << "beyond the last segment: its end";
}

TEST_F(Geometry, AnyToleranceGivesAFiniteTableQuickly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Track::Vtx> v = {vtx({0, 0, 0}), vtx({2, 0, 0})};
    v[0].ctrlOut = {0.5, 1, 0};
    v[1].ctrlIn = {1.5, -1, 0};
    // The control points lie on opposite sides of the chord, so the curve is S-shaped and its
    // length has to be approximated to the tolerance.
    const RefT<Track> reference = track("ref", {Track::Bezier3}, v, {}, M(), 1e-5);
    for (double eps : {0.0, -1.0, nan, 1e-300, std::numeric_limits<double>::infinity()}) {
        const RefT<Track> t = track("t", {Track::Bezier3}, v, {}, M(), eps);
        // A tolerance that is no positive number measures with 1e-5; one
        // far below the coordinates' precision stops at the depth bound.
        if (eps == 1e-300)
            EXPECT_NEAR(reference->getLength(), t->getLength(), 1e-4);
        else
            EXPECT_EQ(reference->getLengths(), t->getLengths()) << eps;
        EXPECT_TRUE(std::isfinite(t->getLength())) << eps;
        // NaN is unequal even to itself, so comparing it would fail although the value was kept.
        if (!std::isnan(eps)) {
            EXPECT_EQ(eps, t->getEpsLen()) << "kept as given";
        }
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
