// The narrow phase of segment bundles and of points against the triangles of
// a prototype.
#include <koTesuSim/kinematics/vcd/CollideObjectBundle.h>
#include <koTesuSim/kinematics/vcd/CollideObjectPoint.h>

#include "support/VCDShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::makeCube;
using TestSupport::makeProto;
using TestSupport::Pose;
using TestSupport::ProtoRef;
using V3d = Vector3T<double>;
using V3f = Vector3T<float>;
using Segment = Ko::Tesu::Kest::VCD::Segment;

/// The triangle (0,0,0), (2,0,0), (0,2,0).
ProtoRef floorTri() { return makeProto({0, 0, 0, 2, 0, 0, 0, 2, 0}); }

// The second vector is the full displacement, not an end point or a unit direction: seg({0.5, 0.5,
// -1}, {0, 0, 1}) runs from z = -1 to z = 0 and stops there.
Segment seg(V3f o, V3f d) { return Segment{{o.x, o.y, o.z}, {d.x, d.y, d.z}}; }

struct Result {
    bool hit = false;
    std::vector<V3d> points;
    std::size_t numBoxes = 0, numTris = 0;
};

// Runs the same query through the counting form and the plain form, so a caller's check on the
// result also covers their agreement. pa places the prototype and pb the segments. The returned
// points and counts come from the counting form.
Result bundle(const ProtoRef& p, const std::vector<Segment>& segments, const Pose& pa = Pose(), const Pose& pb = Pose(),
              bool wantPoints = true) {
    VCD::CollideObjectBundle<1> test(*p, segments);
    Result r;
    r.hit = test.collide(pa.rot, pa.trans, pb.rot, pb.trans, wantPoints, r.points);
    r.numBoxes = test.getNumSegOBBTests();
    r.numTris = test.getNumSegTriTests();
    // The plain form decides alike and counts nothing.
    VCD::CollideObjectBundle<0> plain(*p, segments);
    // Kept apart from r.points, so that the plain run cannot add to the points the caller sees;
    // their values are not compared.
    std::vector<V3d> points;
    EXPECT_EQ(plain.collide(pa.rot, pa.trans, pb.rot, pb.trans, wantPoints, points), r.hit);
    // The counts are unsigned, so a sum of zero means that both are zero, short of wraparound.
    EXPECT_EQ(plain.getNumSegOBBTests() + plain.getNumSegTriTests(), 0u);
    return r;
}

// Both ends of a segment belong to it, while a segment within the triangle's plane counts as a
// miss even where it crosses the area.
TEST(CollideObjectBundle, SegmentsAgainstATriangle) {
    struct Case {
        const char* name;
        Segment s;
        bool hit;
        V3d point;
    };
    // With origin o and displacement d the hit lies at o + t * d, t from 0 to 1. The piercing case
    // has -1 + 2t = 0, so t = 0.5; the next two hit at t = 1 and t = 0. The last one ends at z =
    // -0.001 and misses.
    const Case cases[] = {
        {"piercing", seg({0.5f, 0.5f, -1}, {0, 0, 2}), true, {0.5, 0.5, 0}},
        {"ending on it", seg({0.5f, 0.5f, -1}, {0, 0, 1}), true, {0.5, 0.5, 0}},
        {"starting on it", seg({0.5f, 0.5f, 0}, {0, 0, 1}), true, {0.5, 0.5, 0}},
        {"through a corner", seg({0, 0, -1}, {0, 0, 2}), true, {0, 0, 0}},
        {"lying in its plane", seg({-1, 0.5f, 0}, {4, 0, 0}), false, {}},
        {"1e-3 beside an edge", seg({0.5f, -1e-3f, -1}, {0, 0, 2}), false, {}},
        {"short of it", seg({0.5f, 0.5f, -1}, {0, 0, 0.999f}), false, {}},
    };
    const ProtoRef p = floorTri();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = bundle(p, {c.s});
        EXPECT_EQ(r.hit, c.hit);
        ASSERT_EQ(r.points.size(), c.hit ? 1u : 0u);
        // The size was asserted above, so a miss skips this loop and its empty expected point is
        // not read.
        for (std::size_t i = 0; i < r.points.size(); ++i)
            for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(r.points[i][j], c.point[j], 1e-6);
        // Without points the decision must stay the same and the vector must stay empty.
        const Result bare = bundle(p, {c.s}, Pose(), Pose(), false);
        EXPECT_EQ(bare.hit, c.hit);
        EXPECT_TRUE(bare.points.empty());
    }
}

// The hit point is the segment's own point, placed with the segments' pose.
TEST(CollideObjectBundle, PointPlacedWithTheSegmentsPose) {
    // The product turns first and moves second. The origin (0, -1, 0) becomes (0, 0, -1) and then
    // (0.5, 0.5, -1), and the displacement becomes (0, 0, 4), so the segment meets the triangle at
    // t = 0.25. Returned in the segments' own frame, the point would be (0, 0, 0) instead.
    const Matrix4x4T<double> m = Matrix4x4T<double>::makeTranslation({0.5, 0.5, 0}) *
                                 Matrix4x4T<double>::makeRotation({1, 0, 0}, DegreeT<double>(90));
    // Along y in its own frame, along z once turned.
    const Result r = bundle(floorTri(), {seg({0, -1, 0}, {0, 4, 0})}, Pose(), Pose(m));
    ASSERT_TRUE(r.hit);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_NEAR(r.points[0].x, 0.5, 1e-6);
    EXPECT_NEAR(r.points[0].y, 0.5, 1e-6);
    EXPECT_NEAR(r.points[0].z, 0.0, 1e-6);
}

// Adding a third segment behind the hitting one must change neither count, which shows that the
// loop stopped at the second.
TEST(CollideObjectBundle, FirstHittingSegmentEndsTheTest) {
    const ProtoRef cube = makeCube();
    const Segment miss = seg({5, 5, 5}, {1, 0, 0});
    const Segment hitX = seg({-1, 0.1f, 0.2f}, {2, 0, 0}); // enters at x = -0.5
    const Segment hitY = seg({0.1f, -1, 0.2f}, {0, 2, 0});
    const Result two = bundle(cube, {miss, hitX});
    const Result three = bundle(cube, {miss, hitX, hitY});
    ASSERT_TRUE(three.hit);
    ASSERT_EQ(three.points.size(), 1u);
    // The segment passes through both x faces, at -0.5 and 0.5, and either may be found first,
    // hence the absolute value. A point from hitY would have x = 0.1 and fail here.
    EXPECT_NEAR(std::fabs(three.points[0].x), 0.5, 1e-6);
    EXPECT_EQ(three.numBoxes, two.numBoxes);
    EXPECT_EQ(three.numTris, two.numTris);

    // A segment beside the root box, parallel to its slab: one box test.
    const Result beside = bundle(cube, {seg({-2, 0.75f, 0}, {4, 0, 0})});
    // The segment keeps y = 0.75, outside the cube's -0.5 to 0.5, although its x range spans the
    // whole cube.
    EXPECT_FALSE(beside.hit);
    EXPECT_EQ(beside.numBoxes, 1u);
    EXPECT_EQ(beside.numTris, 0u);
    // Both ends outside the root box on the same side: one box test.
    const Result above = bundle(cube, {seg({-0.3f, 0.2f, 0.8f}, {0.5f, 0.1f, 0.3f})});
    // Here z runs from 0.8 to 1.1, above the top face at 0.5, while x and y stay within the cube's
    // range.
    EXPECT_FALSE(above.hit);
    EXPECT_EQ(above.numBoxes, 1u);
}

// Point counterpart of bundle(): both poses are the identity, so the point is given directly in
// the prototype's coordinates. Eps is 0 for the exact form and 1 for the distance form.
template <int Eps>
Result point(const ProtoRef& p, const V3d& at, double distance, bool wantPoints = true) {
    VCD::CollideObjectPoint<Eps, 1> test(*p, at, distance);
    Result r;
    r.hit = test.collide(Pose().rot, Pose().trans, Pose().rot, Pose().trans, wantPoints, r.points);
    r.numBoxes = test.getNumPntOBBTests();
    r.numTris = test.getNumPntTriTests();
    VCD::CollideObjectPoint<Eps, 0> plain(*p, at, distance);
    std::vector<V3d> points;
    EXPECT_EQ(plain.collide(Pose().rot, Pose().trans, Pose().rot, Pose().trans, wantPoints, points), r.hit);
    EXPECT_EQ(plain.getNumPntOBBTests() + plain.getNumPntTriTests(), 0u);
    return r;
}

TEST(CollideObjectPoint, PointsAboveAFace) {
    const ProtoRef p = floorTri();
    struct Case {
        const char* name;
        V3d at;
        int eps;
        double distance;
        bool hit;
        V3d nearest;
    };
    // The limit itself is a miss: 0.5 above within 0.5 does not hit. The point (-0.45, -0.45, 0)
    // is within 0.5 on each axis, yet about 0.636 from the corner at the origin. The point (2.3,
    // -0.1, 0) is about 0.316 from corner b, and (1.2, 1.2, 0) about 0.283 from the edge.
    const Case cases[] = {
        {"on the face, exact", {0.5, 0.5, 0}, 0, 0, true, {0.5, 0.5, 0}},
        {"on the face, distance", {0.5, 0.5, 0}, 1, 0.1, true, {0.5, 0.5, 0}},
        // The exact form's boxes have no tolerance: a point off the flat
        // triangle's box is never tested against the triangle.
        {"0.03 above, off the box", {0.5, 0.5, 0.03}, 0, 0, false, {}},
        {"0.4 above within 0.5", {0.5, 0.5, 0.4}, 1, 0.5, true, {0.5, 0.5, 0}},
        {"0.5 above within 0.5", {0.5, 0.5, 0.5}, 1, 0.5, false, {}},
        // Each axis of the box widened alone: the corner region is further.
        {"beside two sides of the box", {-0.45, -0.45, 0}, 1, 0.5, false, {}},
        {"beyond corner b", {2.3, -0.1, 0}, 1, 0.5, true, {2, 0, 0}},
        {"beyond edge bc", {1.2, 1.2, 0}, 1, 0.5, true, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eps is a template argument, so the table's run-time value has to select one of two
        // instantiations.
        const Result r = c.eps ? point<1>(p, c.at, c.distance) : point<0>(p, c.at, c.distance);
        EXPECT_EQ(r.hit, c.hit);
        ASSERT_EQ(r.points.size(), c.hit ? 1u : 0u);
        for (std::size_t i = 0; i < r.points.size(); ++i)
            for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(r.points[i][j], c.nearest[j], 1e-6);
        const Result bare = c.eps ? point<1>(p, c.at, c.distance, false) : point<0>(p, c.at, c.distance, false);
        EXPECT_EQ(bare.hit, c.hit);
        EXPECT_TRUE(bare.points.empty());
    }
    // A tilted triangle's box holds points near its face: 0.03 off it touches
    // (0.0009 < 0.001), 0.032 off does not (0.001024).
    const ProtoRef tilted = makeProto({0, 0, 0, 2, 0, 0, 0, 2, 2});
    // The triangle lies in the plane y = z, and this is its unit normal, so the factor applied to
    // it below is the distance from the face. The centroid is well inside, which keeps edges and
    // corners out of the result.
    const V3d centroid(2.0 / 3, 2.0 / 3, 2.0 / 3), normal(0, -std::sqrt(0.5), std::sqrt(0.5));
    const Result near = point<0>(tilted, centroid + normal * 0.03, 0);
    EXPECT_TRUE(near.hit);
    ASSERT_EQ(near.points.size(), 1u);
    for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(near.points[0][j], centroid[j], 1e-6);
    EXPECT_FALSE(point<0>(tilted, centroid + normal * 0.032, 0).hit);
    // The same offset on the other side, since the tolerance has to hold for both sides of the
    // face.
    EXPECT_FALSE(point<0>(tilted, centroid - normal * 0.032, 0).hit);
    // The widened box let the corner point through to the leaf.
    EXPECT_EQ(point<1>(p, {-0.45, -0.45, 0}, 0.5).numTris, 1u);
    // Unwidened, the box starts at x = 0 and y = 0, so the same point is rejected before the leaf.
    EXPECT_EQ(point<0>(p, {-0.45, -0.45, 0}, 0).numTris, 0u);
}

// Calls closestPoint directly, without a tree or a distance limit, with one query for each corner,
// each edge and the interior.
TEST(CollideObjectPoint, NearestPointOfTheRegions) {
    using P = VCD::CollideObjectPoint<1, 0>;
    const V3f a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    struct Case {
        V3f p, x;
    };
    // Height above the plane must not affect the region: (2, 2, 5) drops to (2, 2, 0) and from
    // there to (1, 1, 0), the nearest point on the edge x + y = 2.
    const Case cases[] = {
        {{-1, -1, 3}, {0, 0, 0}},            // corner a
        {{3, -1, 0}, {2, 0, 0}},             // corner b
        {{-1, 3, 0}, {0, 2, 0}},             // corner c
        {{1, -1, 0}, {1, 0, 0}},             // edge ab
        {{-1, 1, 0}, {0, 1, 0}},             // edge ac
        {{2, 2, 5}, {1, 1, 0}},              // edge bc
        {{0.5f, 0.5f, -2}, {0.5f, 0.5f, 0}}, // inside
    };
    for (const Case& k : cases) {
        const V3f x = P::closestPoint(k.p, a, b, c);
        EXPECT_NEAR(x.x, k.x.x, 1e-6f);
        EXPECT_NEAR(x.y, k.x.y, 1e-6f);
        EXPECT_NEAR(x.z, k.x.z, 1e-6f);
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
