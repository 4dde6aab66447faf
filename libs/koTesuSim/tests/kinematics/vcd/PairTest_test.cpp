// The pair test: which geometry stands for a body, the collision distance of
// mode 1, segments and spheres, and the counting form.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>

#include "support/VCDCell.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::cubeTriangles;
using TestSupport::makeCube;
using TestSupport::makeProto;
using TestSupport::makeSpheres;
using TestSupport::ProtoRef;
using M = Matrix4x4T<double>;
using V3d = Vector3T<double>;

/// A collision body of a kind that is not a sphere.
struct NotASphere : Ko::Tesu::Kest::VCDBodySphere {
    // Reports a type other than the sphere's while the object still derives from VCDBodySphere and
    // carries a radius, so code that goes by getType() has to pass it over.
    Type getType() const override { return Type(1); }
};

// A pure translation, so expected points can be worked out axis by axis: the cube at(1.001) spans
// x from 0.501 to 1.501.
M at(double x, double y = 0, double z = 0) { return M::makeTranslation({x, y, z}); }

// Compares axis by axis within 1e-6, since the points come from rounded arithmetic such as 0.65 -
// 0.5 against 0.15.
void expectNear(const V3d& p, const V3d& q) {
    for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(p[j], q[j], 1e-6);
}

// No step is run and no matrix is set here, so a result comes straight from the manager's pair
// test of two bodies.
struct PairTest : TestSupport::VCDCell {
    /// Both forms of the pair test of two bodies; they must agree.
    bool collide(const RefT<Body>& a, const RefT<Body>& b, std::vector<V3d>* points = nullptr) {
        std::vector<V3d> plain, counted;
        const bool result = manager.collideBodies(*a, *b, plain);
        EXPECT_EQ(manager.collideBodiesStats(*a, *b, counted), result);
        // Exact equality, not expectNear: the counting form has to yield the same points in the
        // same order, down to the last bit.
        EXPECT_EQ(plain, counted);
        // A contact comes with at least one point and a miss leaves the vector empty.
        EXPECT_EQ(result, !plain.empty());
        // Hands out the plain form's points, replacing whatever the caller's vector held, also on
        // a miss.
        if (points) *points = plain;
        return result;
    }
    // Makes a fresh body from each prototype and goes through the overload above, so both forms
    // are compared here too.
    bool collide(const ProtoRef& pa, const M& ma, const ProtoRef& pb, const M& mb, std::vector<V3d>* points = nullptr) {
        return collide(protoBody("a", pa, ma), protoBody("b", pb, mb), points);
    }
};

TEST_F(PairTest, ModesAndTheCollisionDistance) {
    struct Case {
        const char* name;
        int mode;
        double eps;
        bool contact;
    };
    // Faces 0.001 apart.
    const Case cases[] = {
        {"mode 0", 0, 0.002, false},
        {"mode 1 within", 1, 0.002, true},
        {"mode 1 beyond", 1, 0.0005, false},
        {"mode 2 tests no triangles", 2, 1, false},
    };
    const ProtoRef cube = makeCube();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode and distance stay set on the manager between calls, so each case sets both.
        manager.setVCDMode(c.mode);
        manager.setVCDEps(c.eps);
        EXPECT_EQ(collide(cube, at(0), cube, at(1.001)), c.contact);
    }
    // Segments are tested whatever the mode; never segments against segments.
    manager.setVCDMode(2);
    // A segment along z from -2 to 2 with no triangles; at x = 0.2 it runs through the cube, which
    // ends at x = 0.5.
    const ProtoRef stick = makeProto({}, {0, 0, -2, 0, 0, 2});
    EXPECT_TRUE(collide(cube, at(0), stick, at(0.2)));
    EXPECT_TRUE(collide(stick, at(0.2), cube, at(0)));
    // The two sticks coincide, yet no contact is reported.
    EXPECT_FALSE(collide(stick, at(0.2), stick, at(0.2)));
}

TEST_F(PairTest, SpheresAgainstSpheres) {
    struct Case {
        const char* name;
        double distance;
        int mode;
        bool contact;
        V3d point;
    };
    // Both radii are 1, so the spheres meet at distance 2. Mode 0 needs a real overlap, while mode
    // 1 accepts up to 2 + 0.01. The point lies on the first sphere's surface towards the second,
    // not midway: at 1.5 apart it is x = 1, not 0.75. With equal centres there is no direction,
    // and the centre itself is expected.
    const Case cases[] = {
        {"exactly 2 apart", 2, 0, false, {}},
        {"exactly 2 apart, mode 1", 2, 1, true, {1, 0, 0}},
        {"1.5 apart", 1.5, 0, true, {1, 0, 0}},
        {"same centre", 0, 0, true, {0, 0, 0}},
    };
    const ProtoRef one = makeSpheres({{0, 0, 0, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.setVCDMode(c.mode);
        manager.setVCDEps(0.01);
        std::vector<V3d> points;
        EXPECT_EQ(collide(one, at(0), one, at(c.distance), &points), c.contact);
        if (c.contact) expectNear(points.front(), c.point);
    }
    // The first pair in field order that touches decides.
    manager.setVCDMode(0);
    // Against the unit sphere at 6.5, the sphere at -5 is 11.5 away and misses; the one at 5 is
    // 1.5 away and gives 5 + 1 = 6.
    const ProtoRef two = makeSpheres({{-5, 0, 0, 1}, {5, 0, 0, 1}});
    std::vector<V3d> points;
    EXPECT_TRUE(collide(two, at(0), one, at(6.5), &points));
    ASSERT_EQ(points.size(), 1u);
    expectNear(points[0], {6, 0, 0});
}

TEST_F(PairTest, SpheresAgainstSegments) {
    struct Case {
        const char* name;
        std::vector<float> line;
        V3d centre;
        bool contact;
        V3d point;
    };
    // The ball's radius is 0.1 and the point is the segment's nearest one to its centre, clamped
    // to the ends: 1.05 gives x = 1. The degenerate segment has no direction to project on; its
    // distance is about 0.071, so it still touches.
    const Case cases[] = {
        {"0.05 beyond the end", {0, 0, 0, 1, 0, 0}, {1.05, 0, 0}, true, {1, 0, 0}},
        {"0.15 beyond the end", {0, 0, 0, 1, 0, 0}, {1.15, 0, 0}, false, {}},
        {"beside the middle", {0, 0, 0, 1, 0, 0}, {0.5, 0.09, 0}, true, {0.5, 0, 0}},
        {"degenerate segment", {0.5f, 0, 0, 0.5f, 0, 0}, {0.5, 0.05, 0.05}, true, {0.5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtoRef line = makeProto({}, c.line);
        const ProtoRef ball = makeSpheres({{0, 0, 0, 0.1}});
        std::vector<V3d> points;
        // The segments placed away from the origin.
        EXPECT_EQ(collide(line, at(1, 2, 3), ball, at(c.centre.x + 1, c.centre.y + 2, c.centre.z + 3), &points),
                  c.contact);
        // The point moves with the segment's body, so it is in world coordinates, not the
        // prototype's own.
        if (c.contact) expectNear(points.front(), c.point + V3d(1, 2, 3));
        EXPECT_EQ(collide(ball, at(c.centre.x, c.centre.y, c.centre.z), line, at(0)), c.contact);
    }
}

TEST_F(PairTest, SpheresStandForTheirPrototypesGeometry) {
    const ProtoRef cube = makeCube();
    // A small sphere inside a cube of its own: the cube is not tested.
    const ProtoRef inside = makeSpheres({{0, 0, 0, 0.2}}, cubeTriangles());
    std::vector<V3d> points;
    // The cube's near face is at 0.75 - 0.5 = 0.25, beyond the radius 0.2. The prototype's own
    // triangles reach 0.5 and would overlap if they were tested.
    EXPECT_FALSE(collide(inside, at(0), cube, at(0.75)));
    EXPECT_FALSE(collide(cube, at(0.75), inside, at(0)));
    // The face is now at 0.15, inside the radius, and the point lies on that face.
    EXPECT_TRUE(collide(inside, at(0), cube, at(0.65), &points));
    expectNear(points.front(), {0.15, 0, 0});
    EXPECT_TRUE(collide(cube, at(0.65), inside, at(0)));
    // Mode 1 widens the sphere.
    manager.setVCDMode(1);
    manager.setVCDEps(0.1);
    // The same placement that missed in mode 0 touches now, as 0.2 + 0.1 exceeds 0.25.
    EXPECT_TRUE(collide(inside, at(0), cube, at(0.75)));
}

TEST_F(PairTest, CollisionBodiesThatAreNotSpheresTouchNothing) {
    ProtoRef odd = makeSpheres({}, cubeTriangles());
    RefT<NotASphere> other(new NotASphere());
    // Large enough to overlap both partners below if it were taken for a sphere, so a miss can't
    // be put down to distance.
    other->r.set(10.0);
    odd->vcdBodies.add(PtrT<Ko::Kest::Object>(other));
    const ProtoRef cube = makeCube();
    const ProtoRef one = makeSpheres({{0, 0, 0, 1}});
    // The triangles coincide with the cube's, yet nothing touches: a collision body of another
    // kind still keeps its prototype's triangles out of the test.
    EXPECT_FALSE(collide(odd, at(0), cube, at(0)));
    EXPECT_FALSE(collide(odd, at(0), one, at(0)));
    EXPECT_FALSE(collide(one, at(0), odd, at(0)));
    // The counting form counts the sphere test all the same.
    std::vector<V3d> points;
    const std::uint64_t before = manager.getStats().numSphereTests;
    EXPECT_FALSE(manager.collideSphereSphereStats(*other, at(0), *one->vcdBodies.get(0), at(0), points));
    EXPECT_EQ(manager.getStats().numSphereTests, before + 1);
}

TEST_F(PairTest, CountingFormAddsTheTestsWork) {
    const ProtoRef cube = makeCube();
    // A copy, so that later counting doesn't change it; the counters add up over calls and are
    // compared by difference.
    const Manager::Stats before = manager.getStats();
    std::vector<V3d> points;
    EXPECT_TRUE(manager.collideProtoProtoStats(*cube, at(0), *cube, at(0.9), points));
    const Manager::Stats after = manager.getStats();
    EXPECT_GT(after.numBVTests, before.numBVTests);
    EXPECT_GT(after.numPrimTests, before.numPrimTests);
    EXPECT_EQ(after.numSphereTests, before.numSphereTests);
    // Emptied so that the plain call starts from the same state as the counting one.
    points.clear();
    EXPECT_TRUE(manager.collideProtoProto(*cube, at(0), *cube, at(0.9), points));
    // The plain form finds the same contact but leaves the counters as they were.
    EXPECT_EQ(manager.getStats().numBVTests, after.numBVTests);
    EXPECT_EQ(manager.getStats().numPrimTests, after.numPrimTests);
}

} // namespace
} // namespace Ko::Tesu::Sim
