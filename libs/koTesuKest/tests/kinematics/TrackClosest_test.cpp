// The nearest-point searches that the model's segments and the simulation's
// tracks share.
#include <koTesuKest/kinematics/TrackClosest.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using V = Ko::Vector3T<double>;

std::vector<double> roots(const double (&c)[5]) {
    double r[3];
    const unsigned n = solvePolynomial(c, 1e-10, r);
    return std::vector<double>(r, r + n);
}

TEST(TrackClosest, PolynomialRootsInTheirOrder) {
    struct Case {
        const char* name;
        double c[5];
        std::vector<double> roots;
    };
    const Case cases[] = {
        {"constant", {1, 0, 0, 0, 0}, {}},
        {"linear", {3, 2, 0, 0, 0}, {-1.5}},
        {"quadratic", {-4, 0, 1, 0, 0}, {-2, 2}},
        {"quadratic, other sign", {-4, 3, 1, 0, 0}, {-4, 1}},
        {"quadratic without roots", {1, 0, 1, 0, 0}, {}},
        {"double root", {1, -2, 1, 0, 0}, {1}},
        {"cubic, one root", {-1, 0, 0, 1, 0}, {1}},
        {"cubic, single then double", {-2, 5, -4, 1, 0}, {2, 1}},
        {"cubic, three roots", {-6, 11, -6, 1, 0}, {3, 2, 1}},
        {"cubic, triple root", {-1, 3, -3, 1, 0}, {1}},
        {"quartic", {0, 0, 0, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = roots(c.c);
        ASSERT_EQ(got.size(), c.roots.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.roots[i], 1e-6) << c.name;
    }
}

TEST(TrackClosest, ThreeRootsSurviveACosineRoundedPastOne) {
    // A double root at −64.138… and a single one at 69.604…: the cosine of
    // the three-root formula rounds to 1 + 2⁻⁵², which acos would answer
    // with no number.
    const double c[5] = {-286333.1256506538, -4814.915471730278, 58.671870830291596, 1, 0};
    const std::vector<double> got = roots(c);
    ASSERT_EQ(got.size(), 3u);
    for (double u : got) {
        ASSERT_TRUE(std::isfinite(u));
        EXPECT_TRUE(std::fabs(u + 64.13822147923759) < 1e-3 || std::fabs(u - 69.60457212818358) < 1e-3) << u;
    }
}

TEST(TrackClosest, AngleBetween) {
    struct Case {
        V v, w;
        double degrees;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 90},    {{1, 0, 0}, {2, 0, 0}, 0},
        {{1, 0, 0}, {-3, 0, 0}, 180},  {{1, 0, 0}, {1, 1, 0}, 45},
        {{1, 0, 0}, {-1, 1, 0}, 135},  {{0, 0, 0}, {1, 0, 0}, 0},
        {{1, 0, 0}, {1e-11, 0, 0}, 0}, {{1, 0, 0}, {-1, 1e-3, 0}, 180 - std::atan(1e-3) * 180 / std::numbers::pi},
    };
    for (const Case& c : cases) EXPECT_NEAR(angleBetween(c.v, c.w, 1e-10), c.degrees, 1e-9) << c.degrees;
}

TEST(TrackClosest, LineAndDegenerateLine) {
    EXPECT_EQ(closestOnLine(V(4, 3, 0), V(0, 0, 0), V(10, 0, 0)), 0.4);
    EXPECT_EQ(closestOnLine(V(-5, 0, 0), V(0, 0, 0), V(10, 0, 0)), 0.0);
    EXPECT_EQ(closestOnLine(V(20, 0, 0), V(0, 0, 0), V(10, 0, 0)), 1.0);
    EXPECT_EQ(closestOnLine(V(3, 3, 3), V(1, 1, 1), V(1, 1, 1)), 0.0);
}

TEST(TrackClosest, Helices) {
    const double eps = 1e-10;
    // The quarter circle of radius 1 about z from (1, 0, 0).
    struct Case {
        V q;
        double t;
    };
    const Case quarter[] = {{{2, 2, 0}, 0.5}, {{0, -1, 0}, 0.0}, {{-1, 0.1, 0}, 1.0}, {{0, 3, 5}, 1.0}};
    for (const Case& c : quarter)
        EXPECT_NEAR(closestOnHelix(c.q, V(1, 0, 0), V(0, 0, 0), V(0, 0, 1), 90, 0, eps), c.t, 1e-12) << c.t;
    // The same arc with its centre given further along the axis.
    EXPECT_NEAR(closestOnHelix(V(2, 2, 0), V(1, 0, 0), V(0, 0, 7), V(0, 0, 1), 90, 0, eps), 0.5, 1e-12);
    // Run backwards from its end: angle and height negated, measured from the
    // segment's own first vertex.
    EXPECT_NEAR(closestOnHelix(V(2, 0.3, 0), V(0, 1, 0), V(0, 0, 0), V(0, 0, 1), -90, 0, eps),
                1 - std::atan2(0.3, 2) / (std::numbers::pi / 2), 1e-12);
    // A rising helix of one turn: a point on the path comes back to its
    // parameter, also when the helix is stored from its end.
    const double h = 2;
    for (double t : {0.1, 0.35, 0.8}) {
        const double th = 2 * std::numbers::pi * t;
        const V p(std::cos(th), std::sin(th), h * t);
        EXPECT_NEAR(closestOnHelix(p, V(1, 0, 0), V(0, 0, -3), V(0, 0, 1), 360, h, eps), t, 1e-9) << t;
        EXPECT_NEAR(closestOnHelix(p, V(1, 0, h), V(0, 0, 0), V(0, 0, 1), -360, -h, eps), 1 - t, 1e-9) << t;
    }
    // Radius 0: the straight piece along the axis.
    EXPECT_NEAR(closestOnHelix(V(5, 0, 1.5), V(0, 0, 0), V(0, 0, 0), V(0, 0, 1), 90, 2, eps), 0.75, 1e-12);
    // A flat arc of angle 0 and a point on its axis: 0, not 0/0.
    EXPECT_EQ(closestOnHelix(V(0, 0, 0), V(1, 0, 0), V(0, 0, 0), V(0, 0, 1), 0, 0, eps), 0.0);
}

TEST(TrackClosest, Beziers) {
    const double eps = 1e-10;
    // A straight quadratic: the projection.
    EXPECT_NEAR(closestOnBezier2(V(3, 4, 0), V(0, 0, 0), V(5, 0, 0), V(10, 0, 0), eps), 0.3, 1e-12);
    // P0 of a cubic, and four coinciding control points.
    const V p0(0, 0, 0), p1(1, 1, 0), p2(2, 1, 0), p3(3, 0, 0);
    EXPECT_EQ(closestOnBezier3(p0, p0, p1, p2, p3, eps), 0.0);
    const V one(1, 2, 3);
    EXPECT_EQ(closestOnBezier3(V(5, 5, 5), one, one, one, one, eps), 0.0);
}

TEST(TrackClosest, CubicLeavesTheLocalMinimumOfItsPolygonStart) {
    // Newton from the polygon's best point settles at t = 0.034, 0.60 away;
    // the curve passes within 0.062 further on.
    const V p0(0, 0, 0), p1(-1, 4, 0), p2(2, -2, 0), p3(1, -1, 0), q(0.5, 0.5, 0);
    auto at = [&](double t) {
        const double u = 1 - t;
        return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    };
    double sampled = 1e300;
    for (int k = 0; k <= 20000; ++k) sampled = std::min(sampled, (at(k / 20000.0) - q).getLength());
    const double t = closestOnBezier3(q, p0, p1, p2, p3, 1e-10);
    EXPECT_LT(sampled, 0.062);
    EXPECT_LE((at(t) - q).getLength(), sampled + 1e-9);
}

} // namespace
