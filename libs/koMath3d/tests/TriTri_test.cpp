/*
 * Checks Ko::isectTriTri against expected distances, on random triangle pairs and on a table of
 * flat, collapsed and touching ones. The random test takes its expected value from
 * KoTest::triTriDistance; the table holds hand-set distances that both functions must meet. Both
 * tests hand the returned points to expectWitnesses, which confirms that they lie on their
 * triangles and span the reported distance.
 */
#include <koMath3d/TriTri.h>

#include "support/TriTriReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using V = Ko::Vector3T<double>;

// p on s, q on t, and |p − q| the distance when the triangles are apart.
void expectWitnesses(const V s[3], const V t[3], const V& p, const V& q, double d) {
    // At distance 0 the check stops here, so the tests demand nothing of p and q for triangles
    // that meet.
    if (d == 0) return;
    EXPECT_NEAR((p - q).getLength(), d, 1e-12);
    // A point is on a triangle exactly when it is its own closest point there, so the offset must
    // vanish.
    EXPECT_NEAR((p - KoTest::closestPointOnTriangle(p, s[0], s[1], s[2])).getLength(), 0, 1e-12);
    EXPECT_NEAR((q - KoTest::closestPointOnTriangle(q, t[0], t[1], t[2])).getLength(), 0, 1e-12);
}

TEST(TriTri, RandomPairsAgainstReference) {
    // The fixed seed repeats the same pairs on each run, so a reported pair number can be found
    // again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> u(-1, 1), off(-1.5, 1.5);
    int touching = 0, apart = 0;
    for (int n = 0; n < 3000; ++n) {
        const V shift(off(rng), off(rng), off(rng));
        const V s[3] = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
        const V t[3] = {V(u(rng), u(rng), u(rng)) + shift, V(u(rng), u(rng), u(rng)) + shift,
                        V(u(rng), u(rng), u(rng)) + shift};
        V p, q;
        const double d = Ko::isectTriTri(p, q, s, t);
        const double ref = KoTest::triTriDistance(s, t);
        ASSERT_NEAR(d, ref, 1e-12) << "pair " << n;
        expectWitnesses(s, t, p, q, d);
        (d == 0 ? touching : apart)++;
        // 60 of the 3000 pairs are sampled, as each takes 861 closest-point queries at n = 40.
        if (n % 50 == 0) {
            // Sampling only finds points at least as far apart.
            const double sampled = KoTest::sampledTriTriDistance(s, t, 40);
            EXPECT_LE(d, sampled + 1e-12);
            // Corners of s differ by at most 2 per axis, so an edge is at most about 3.46 long and
            // a grid step at most 0.087. The true nearest point has a sample within one step,
            // which keeps the gap under 0.1.
            EXPECT_NEAR(d, sampled, 0.1);
        }
    }
    // Fails if the random ranges stop producing a fair number of both outcomes.
    EXPECT_GT(touching, 100);
    EXPECT_GT(apart, 100);
}

TEST(TriTri, DegenerateCases) {
    struct Case {
        const char* name;
        V s[3];
        V t[3];
        double distance;
    };
    const Case cases[] = {
        {"parallel one apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, 1},
        {"parallel shifted", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.2, 0.2, 2}, {3, 0, 2}, {0, 3, 2}}, 2},
        {"crossing", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 0, 1}, {0, 2, 0}}, 0},
        {"touching at a vertex", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}, 0},
        {"touching along an edge", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, 0},
        {"vertex over the face", {{-1, -1, 0}, {2, -1, 0}, {-1, 2, 0}}, {{0, 0, 0.5}, {0, 0, 3}, {1, 0, 3}}, 0.5},
        {"coplanar apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}, 1},
        {"coplanar overlapping", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5, 0.5, 0}, {3, 0.5, 0}, {0.5, 3, 0}}, 0},
        {"coplanar nested", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0.5, 0.5, 0}, {1, 0.5, 0}, {0.5, 1, 0}}, 0},
        {"collinear corners", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, 1},
        {"segment over face", {{-1, 0, 1}, {1, 0, 1}, {0, 0, 1}}, {{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}}, 1},
        {"single points", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, {{1, 2, 5}, {1, 2, 5}, {1, 2, 5}}, 2},
        {"point and triangle", {{0.2, 0.2, 3}, {0.2, 0.2, 3}, {0.2, 0.2, 3}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3},
    };
    for (const Case& c : cases) {
        V p, q;
        const double d = Ko::isectTriTri(p, q, c.s, c.t);
        EXPECT_NEAR(d, c.distance, 1e-12) << c.name;
        EXPECT_NEAR(KoTest::triTriDistance(c.s, c.t), c.distance, 1e-12) << c.name;
        expectWitnesses(c.s, c.t, p, q, d);
        // Symmetric in the two triangles.
        EXPECT_NEAR(Ko::isectTriTri(q, p, c.t, c.s), c.distance, 1e-12) << c.name;
    }
    // The vertex case reports the foot on s as p and the vertex as q.
    const V s[3] = {{-1, -1, 0}, {2, -1, 0}, {-1, 2, 0}}, t[3] = {{0.1, 0.2, 0.5}, {0, 0, 3}, {1, 0, 3}};
    V p, q;
    EXPECT_NEAR(Ko::isectTriTri(p, q, s, t), 0.5, 1e-15);
    // Exact equality holds only if q is the input vertex itself, not a recomputed point.
    EXPECT_TRUE(q == t[0]);
    EXPECT_NEAR((p - V(0.1, 0.2, 0)).getLength(), 0, 1e-15);
}

} // namespace
