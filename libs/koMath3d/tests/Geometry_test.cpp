#include <koMath3d/Angle.h>
#include <koMath3d/Frustum.h>
#include <koMath3d/Helix.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Segment.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using V = Ko::Vector3T<double>;
using M = Ko::Matrix4x4T<double>;
using D = Ko::DegreeT<double>;

TEST(Angle, BetweenVectors) {
    struct Case {
        V a, b;
        double angle;
    };
    const Case cases[] = {{{1, 0, 0}, {0, 2, 0}, Ko::Pi / 2},
                          {{1, 0, 0}, {1, 1e-9, 0}, 1e-9},
                          {{1, 0, 0}, {-1, 1e-9, 0}, Ko::Pi - 1e-9},
                          {{0, 0, 0}, {1, 0, 0}, 0},
                          {{1, 1, 0}, {1, 0, 0}, Ko::Pi / 4}};
    for (const Case& c : cases) EXPECT_NEAR(Ko::getAngle(c.a, c.b, 1e-10), c.angle, 1e-15) << c.angle;
    // A length equal to the threshold already counts as null.
    EXPECT_EQ(Ko::getAngle(V(1e-10, 0, 0), V(0, 1, 0), 1e-10), 0);
}

TEST(Angle, SignedAboutAnAxis) {
    struct Case {
        V n, a, b;
        double angle;
    };
    const Case cases[] = {
        {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}, Ko::Pi / 2},      // right-handed turn about n
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, -Ko::Pi / 2},    // seen from the other side
        {{0, 0, 1}, {1, 0, 5}, {0, 3, -2}, Ko::Pi / 2},     // only the parts perpendicular to n count
        {{0, 0, 1e-12}, {1, 0, 0}, {0, -1, 0}, Ko::Pi / 2}, // no usable axis: unsigned angle
    };
    for (const Case& c : cases) EXPECT_NEAR(Ko::getPlaneAngle(c.n, c.a, c.b, 1e-10), c.angle, 1e-15) << c.angle;
    // Collinear after projection: the sign is that of n·(a × b) = 0, so negative.
    const double half = Ko::getPlaneAngle(V(0, 0, 1), V(1, 0, 1), V(-2, 0, 5), 1e-10);
    EXPECT_NEAR(half, -Ko::Pi, 1e-15);
    const double none = Ko::getPlaneAngle(V(0, 0, 1), V(1, 0, 1), V(2, 0, 5), 1e-10);
    EXPECT_EQ(none, 0);
    EXPECT_TRUE(std::signbit(none));
}

TEST(Lines, ClosestParams) {
    double t = -1, u = -1;
    Ko::getClosestLineParams(V(0, 0, 0), V(1, 0, 0), V(3, 1, 1), V(0, 0, 2), 1e-10, t, u);
    EXPECT_NEAR(t, 3, 1e-15);
    EXPECT_NEAR(u, -0.5, 1e-15);
    // A null direction makes its line a point.
    Ko::getClosestLineParams(V(2, 5, 0), V(0, 0, 0), V(0, 0, 0), V(1, 0, 0), 1e-10, t, u);
    EXPECT_EQ(t, 0);
    EXPECT_NEAR(u, 2, 1e-15);
    Ko::getClosestLineParams(V(0, 0, 0), V(2, 0, 0), V(3, 1, 0), V(0, 0, 0), 1e-10, t, u);
    EXPECT_EQ(u, 0);
    EXPECT_NEAR(t, 1.5, 1e-15);
    EXPECT_THROW(Ko::getClosestLineParams(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(-2, 0, 0), 1e-10, t, u),
                 Ko::ErrorBadParallelism);
    EXPECT_THROW(Ko::Segment3T<double>::closestPoints({{0, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {2, 2, 1}}, 1e-10, t, u),
                 Ko::ErrorBadParallelism);
}

TEST(Frustum, FractionsPlanesAndClipping) {
    const M place = M::makeTranslation({0, 0, 10}) * M::makeRotation({0, 1, 0}, D(90));
    Ko::FrustumT<double> f(-1, 1, -1, 1, 1, 100, place);
    EXPECT_EQ(f.getStaleMask(), 63u);
    const Ko::FrustumT<double> part(f, 0.5, 1, 0, 0.25, 0, 0.5);
    EXPECT_EQ(part.left, 0);
    EXPECT_EQ(part.right, 1);
    EXPECT_EQ(part.bottom, -1);
    EXPECT_EQ(part.top, -0.5);
    EXPECT_EQ(part.znear, 1);
    EXPECT_EQ(part.zfar, 50.5);
    EXPECT_TRUE(part.mat == place);

    // The frame looks along −z, turned by 90° about y: along −x in the world.
    const V ahead = place.transformAffPos({0, 0, -5});
    EXPECT_TRUE(f.isInside(ahead));
    EXPECT_FALSE(f.isInside(place.transformAffPos({0, 0, 5})));
    EXPECT_FALSE(f.isInside(place.transformAffPos({0, 0, -101})));
    EXPECT_EQ(f.getStaleMask(), 0u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(f.getPlane(Ko::FrustumT<double>::Plane(i)).n.getLength(), 1, 1e-15);
    const Ko::FrustumT<double> copy(f);
    EXPECT_EQ(copy.getStaleMask(), 63u);

    Ko::Segment3T<double> seg(place.transformAffPos({0, 0, 0}), place.transformAffPos({0, 0, -200}));
    EXPECT_EQ(f.clip(seg), Ko::FrustumT<double>::Clipped);
    EXPECT_NEAR((seg.p0 - place.transformAffPos({0, 0, -1})).getLength(), 0, 1e-12);
    EXPECT_NEAR((seg.p1 - place.transformAffPos({0, 0, -100})).getLength(), 0, 1e-12);
    Ko::Segment3T<double> behind(place.transformAffPos({0, 0, 1}), place.transformAffPos({0, 0, 0.5}));
    EXPECT_EQ(f.clip(behind), Ko::FrustumT<double>::Outside);

    // Pulling the far plane in to a point shortens the pick segment too.
    Ko::Segment3T<double> pick(place.transformAffPos({0, 0, -1}), place.transformAffPos({0, 0, -100}));
    Ko::clip(pick, f, place.transformAffPos({0, 0, -20}));
    EXPECT_NEAR(f.zfar, 20, 1e-12);
    EXPECT_NEAR((pick.p1 - place.transformAffPos({0, 0, -20})).getLength(), 0, 1e-12);
    EXPECT_FALSE(f.isInside(place.transformAffPos({0, 0, -21})));

    Ko::FrustumT<double> flat(-1, 1, -1, 1, 1, 2, M(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0));
    EXPECT_THROW(flat.isInside({0, 0, -1.5}), Ko::ErrorBadMatrix);
}

// Ko::clip measures depth along the frame's −z from its origin; a point
// farther than the far plane changes nothing, a nearer one (even nearer than
// the near plane) becomes the far plane, and the segment ends where it
// crosses it.
TEST(Frustum, ClipToAPoint) {
    const M place = M::makeTranslation({1, 2, 10});
    struct Case {
        const char* what;
        V point;
        double far;
        V end;
    };
    const Case cases[] = {
        {"behind the far plane", {5, 5, -95}, 100, {1, 2, -50}},
        {"between", {3, 0, 4}, 6, {1, 2, 4}},
        // The segment starts beyond the new far plane: it crosses it at no
        // parameter in [0, 1] and stays.
        {"nearer than near", {1, 2, 9.5}, 0.5, {1, 2, -50}},
        {"on the far plane", {1, 2, -90}, 100, {1, 2, -50}},
    };
    for (const Case& c : cases) {
        Ko::FrustumT<double> f(-1, 1, -1, 1, 1, 100, place);
        Ko::Segment3T<double> seg(V(1, 2, 9), V(1, 2, -50));
        Ko::clip(seg, f, c.point);
        EXPECT_NEAR(f.zfar, c.far, 1e-12) << c.what;
        EXPECT_EQ(seg.p0, V(1, 2, 9)) << c.what;
        EXPECT_NEAR((seg.p1 - c.end).getLength(), 0, 1e-12) << c.what;
    }
    // A segment that ends short of the new far plane keeps its end.
    Ko::FrustumT<double> f(-1, 1, -1, 1, 1, 100, place);
    Ko::Segment3T<double> seg(V(1, 2, 9), V(1, 2, 8));
    Ko::clip(seg, f, V(1, 2, 0));
    EXPECT_EQ(f.zfar, 10);
    EXPECT_EQ(seg.p1, V(1, 2, 8));
}

TEST(Helix, RadiusAndPositions) {
    const Ko::HelixT<double> h({3, 0, 1}, {0, 0, 5}, {0, 0, 2}, D(90), 4);
    EXPECT_TRUE(h.axis == V(0, 0, 1));
    EXPECT_NEAR(h.radius, 3, 1e-15);
    EXPECT_NEAR((h.getPos(0) - V(3, 0, 1)).getLength(), 0, 1e-15);
    EXPECT_NEAR((h.getPos(1) - V(0, 3, 5)).getLength(), 0, 1e-15);
    EXPECT_THROW(Ko::HelixT<double>({1, 0, 0}, {0, 0, 0}, {0, 0, 0}, D(90), 1), Ko::ErrorBadNullVector);
}

// The matrix views take the axes of an order code as plain numbers.
TEST(Matrix, EulerAnglesFromAxisNumbers) {
    const std::int32_t order = Ko::RotZXY;
    const M m = M::makeEulerRot(order, D(10), D(-20), D(30));
    const V r = m.getEulerAngles(order % 3, (order / 3) % 3, order / 9);
    EXPECT_TRUE(r.isIdentical(m.getEulerAngles(order)));
    EXPECT_TRUE(M::makeRot({0, 2, 0}, D(33)).isIdentical(M::makeRotation({0, 2, 0}, D(33))));
}

} // namespace
