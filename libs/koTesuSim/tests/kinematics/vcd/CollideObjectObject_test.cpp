// The narrow phase of two prototypes: the walk, the box test, the distance
// leaf test and the exact leaf test with its contact points, also against
// the reference triangle distance.
#include <koTesuSim/kinematics/vcd/CollideObjectObject.h>

#include "TriTriReference.h"
#include "support/VCDShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::makeCube;
using TestSupport::makeProto;
using TestSupport::Pose;
using TestSupport::ProtoRef;
using V3d = Vector3T<double>;

struct Result {
    bool hit = false;
    std::vector<V3d> points;
    std::size_t numOBB = 0, numTri = 0;
};

template <int Eps, int Stats = 0>
Result collide(const ProtoRef& a, const ProtoRef& b, const Pose& pa, const Pose& pb, double distance = 0,
               bool wantPoints = true) {
    VCD::CollideObjectObject<Eps, Stats> test(*a, *b, distance);
    Result r;
    r.hit = test.collide(pa.rot, pa.trans, pb.rot, pb.trans, wantPoints, r.points);
    r.numOBB = test.getNumOBBOBBTests();
    r.numTri = test.getNumTriTriTests();
    return r;
}

/// Triangle prototypes of three corners each.
ProtoRef tri(const V3d& a, const V3d& b, const V3d& c) {
    return makeProto(
        {float(a.x), float(a.y), float(a.z), float(b.x), float(b.y), float(b.z), float(c.x), float(c.y), float(c.z)});
}

void expectPoints(const std::vector<V3d>& got, const std::vector<V3d>& want, double tol = 1e-6) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], tol) << "point " << i << " axis " << j;
}

TEST(CollideObjectObject, CubesByDistance) {
    const ProtoRef a = makeCube(), b = makeCube();
    struct Case {
        float x;     // of B's centre; A sits at the origin
        bool exact;  // the exact form's decision
        double dist; // of the distance form
        bool within; // its decision
    };
    const Case cases[] = {
        {0.0f, true, 0.1, true},                                  // identical cubes
        {1.001f, false, 0.002, true},                             // faces 0.001 apart
        {1.001f, false, 0.0005, false}, {1.0f, true, 0.0, false}, // touching faces; distance 0 never holds
        {1.0f, true, 1e-3, true},       {3.0f, false, 0.5, false},
    };
    for (const Case& c : cases) {
        const Pose pb = Pose::at(c.x, 0, 0);
        const Result exact = collide<0>(a, b, Pose(), pb);
        EXPECT_EQ(exact.hit, c.exact) << c.x;
        EXPECT_EQ(exact.points.empty(), !c.exact) << c.x;
        EXPECT_EQ(collide<1>(a, b, Pose(), pb, c.dist).hit, c.within) << c.x << " " << c.dist;
    }
}

// The points come back through A's pose; with A at the identity they are the
// leaf test's own. The distance form records its two closest points.
TEST(CollideObjectObject, PointsThroughThePoseOfA) {
    const ProtoRef a = tri({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    const ProtoRef b = tri({0.5, 0.3, -1}, {0.5, 0.3, 1}, {0.5, 1.2, 0.2});
    const Result atOrigin = collide<0>(a, b, Pose(), Pose());
    ASSERT_TRUE(atOrigin.hit);
    expectPoints(atOrigin.points, {{0.5, 0.3, 0}, {0.5, 1.05, 0}});
    // Both turned a quarter about z and moved: the same contact, placed.
    const Matrix4x4T<double> m = Matrix4x4T<double>::makeTranslation({10, 20, 30}) *
                                 Matrix4x4T<double>::makeRotation({0, 0, 1}, DegreeT<double>(90));
    const Result placed = collide<0>(a, b, Pose(m), Pose(m));
    ASSERT_TRUE(placed.hit);
    expectPoints(placed.points, {{9.7, 20.5, 30}, {8.95, 20.5, 30}}, 1e-5);

    const ProtoRef c = tri({0, 0, 0.25}, {1, 0, 0.25}, {0, 1, 0.25});
    const Result near = collide<1>(a, c, Pose(), Pose(), 0.5);
    ASSERT_TRUE(near.hit);
    ASSERT_EQ(near.points.size(), 2u);
    EXPECT_NEAR(near.points[1].z - near.points[0].z, 0.25, 1e-7);
}

// What the counting form counts, and that the plain form counts nothing;
// which tree the walk descends.
TEST(CollideObjectObject, CountsAndDescent) {
    // Root boxes apart: one box test, no leaf test.
    const ProtoRef c1 = makeCube(), c2 = makeCube();
    Result r = collide<0, 1>(c1, c2, Pose(), Pose::at(5, 0, 0));
    EXPECT_EQ(r.numOBB, 1u);
    EXPECT_EQ(r.numTri, 0u);
    r = collide<0, 0>(c1, c2, Pose(), Pose::at(0, 0, 0));
    EXPECT_EQ(r.numOBB, 0u);
    EXPECT_EQ(r.numTri, 0u);

    // Two one-triangle trees: the leaves' box test and the leaf test.
    const ProtoRef t = tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (int eps = 0; eps < 2; ++eps) {
        r = eps ? collide<1, 1>(t, t, Pose(), Pose::at(0, 0, 0.05f), 0.1) : collide<0, 1>(t, t, Pose(), Pose());
        EXPECT_EQ(r.numOBB, 1u);
        EXPECT_EQ(r.numTri, 1u);
    }

    // A large tree (two triangles far apart) and a small one (two triangles
    // beside the first): the larger is descended first, so its far child is
    // rejected once, not once per child of the smaller (7 box tests).
    const std::vector<float> lower{0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<float> big = lower;
    for (std::size_t i = 0; i < 9; ++i) big.push_back(lower[i] + (i % 3 == 0 ? 100.0f : 0.0f));
    const std::vector<float> small{1, 1, 0, 0.6f, 1, 0, 1, 0.6f, 0, 0.9f, 0.9f, 0, 0.7f, 0.9f, 0, 0.9f, 0.7f, 0};
    const ProtoRef large = makeProto(big), little = makeProto(small);
    r = collide<0, 1>(large, little, Pose(), Pose());
    EXPECT_FALSE(r.hit);
    EXPECT_EQ(r.numOBB, 5u);
    EXPECT_EQ(r.numTri, 2u);
    r = collide<0, 1>(little, large, Pose(), Pose());
    EXPECT_EQ(r.numOBB, 5u);
    // A leaf against an inner node: the inner node is descended whatever
    // the sizes (here the cube against one large triangle).
    const ProtoRef wide = tri({-50, -50, 0}, {50, -50, 0}, {0, 50, 0});
    r = collide<0, 1>(wide, makeCube(), Pose(), Pose());
    EXPECT_TRUE(r.hit);
    EXPECT_GE(r.numOBB, 2u);
}

struct ExactCase {
    const char* name;
    V3d a[3], b[3];
    bool hit;
    std::vector<V3d> points; // in this order
};

// The exact leaf test's decisions and contact points.
TEST(CollideObjectObject, ExactContactTable) {
    const ExactCase cases[] = {
        {"chain link",
         {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
         {{0.5, 0.3, -1}, {0.5, 0.3, 1}, {0.5, 1.2, 0.2}},
         true,
         {{0.5, 0.3, 0}, {0.5, 1.05, 0}}},
        {"crossing",
         {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
         {{-1, 0.5, 0.5}, {3, 0.5, 0.5}, {1, 0.5, -1}},
         true,
         {{1.5, 0.5, 0}, {0, 0.5, 0}}},
        {"coplanar overlap",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {{0.2, 0.2, 0}, {2, 0.2, 0}, {0.2, 2, 0}},
         true,
         {{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.2, 0.8, 0}}},
        {"parallel 1e-8 apart",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {{0, 0, 1e-8}, {1, 0, 1e-8}, {0, 1, 1e-8}},
         true,
         {{0.5, 0.5, 1e-8}}},
        {"parallel 1e-3 apart",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {{0, 0, 1e-3}, {1, 0, 1e-3}, {0, 1, 1e-3}},
         false,
         {}},
        {"two equal corners crossing",
         {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
         {{0.5, 0.5, -1}, {0.5, 0.5, -1}, {0.5, 0.5, 1}},
         true,
         {}},
        {"both degenerate", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{0.5, -1, 0}, {0.5, 1, 0}, {0.5, 1, 0}}, false, {}},
        {"vertex on the face", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5, 0.5, 0}, {1, 0.5, 1}, {0.5, 1, 1}}, true, {}},
        {"apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 2, -1}, {2, 2, 1}, {3, 2, 0}}, false, {}},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtoRef a = tri(c.a[0], c.a[1], c.a[2]), b = tri(c.b[0], c.b[1], c.b[2]);
        const Result r = collide<0>(a, b, Pose(), Pose());
        EXPECT_EQ(r.hit, c.hit);
        if (!c.points.empty()) expectPoints(r.points, c.points, 1e-7);
        EXPECT_EQ(r.points.empty(), !r.hit);
        // Without points: the same decision, nothing appended.
        const Result bare = collide<0>(a, b, Pose(), Pose(), 0, false);
        EXPECT_EQ(bare.hit, c.hit);
        EXPECT_TRUE(bare.points.empty());
    }
}

// Coplanar triangles that share only an edge: the edge's end points, each
// twice.
TEST(CollideObjectObject, SharedEdgeGivesItsEndsTwice) {
    const Result r =
        collide<0>(tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), tri({1, 0, 0}, {0, 1, 0}, {1, 1, 0}), Pose(), Pose());
    ASSERT_TRUE(r.hit);
    ASSERT_EQ(r.points.size(), 4u);
    int atA = 0, atB = 0;
    for (const V3d& p : r.points) {
        if ((p - V3d(1, 0, 0)).getLength() < 1e-7) ++atA;
        if ((p - V3d(0, 1, 0)).getLength() < 1e-7) ++atB;
    }
    EXPECT_EQ(atA, 2);
    EXPECT_EQ(atB, 2);
}

// A triangle whose normal is shorter than 1e-10 but not zero, crossing a
// regular one whose edge passes through it, so that one end of the contact
// lies on the thin triangle's plane: a sliver that the degeneracy test lets
// through (two edges of 1.01e-4 at 1.05e-4 rad) and a degenerate one (edges
// of 5e-6). Either way round, in every order of the corners, the contact
// stands with a point and nothing is raised.
TEST(CollideObjectObject, ThinTrianglesInContactRaiseNothing) {
    const double th = 1.05e-4, len = 1.01e-4;
    struct Case {
        V3d thin[3];
        V3d regular[3];
    };
    const Case cases[] = {
        {{{0, 0, -1.5e-4}, {0, 0, -1.5e-4 + len}, {len * std::sin(th), 0, -1.5e-4 + len + len * std::cos(th)}},
         {{6.5e-9, -10, 0}, {6.5e-9, 10, 0}, {20, 5, 0}}},
        {{{0, 0, -4e-6}, {0, 0, 1e-6}, {5e-6, 0, 6e-6}}, {{1e-6, -10, 0}, {1e-6, 10, 0}, {20, 5, 0}}},
    };
    for (const Case& c : cases)
        for (unsigned rot = 0; rot < 3; ++rot)
            for (bool thinFirst : {true, false}) {
                const ProtoRef t = tri(c.thin[rot], c.thin[(rot + 1) % 3], c.thin[(rot + 2) % 3]);
                const ProtoRef r = tri(c.regular[rot], c.regular[(rot + 1) % 3], c.regular[(rot + 2) % 3]);
                Result res;
                ASSERT_NO_THROW(res = thinFirst ? collide<0>(t, r, Pose(), Pose()) : collide<0>(r, t, Pose(), Pose()));
                EXPECT_TRUE(res.hit);
                EXPECT_FALSE(res.points.empty());
            }
}

bool degenerateByStep7(const V3d t[3]) {
    const V3d e0 = t[1] - t[0], e1 = t[2] - t[1];
    const double l0 = e0 * e0, l1 = e1 * e1;
    return l0 < 1e-8 || l1 < 1e-8 || std::fabs(e0 * e1) / std::sqrt(l0 * l1) > std::cos(1e-4);
}

// Triangles on a small integer grid (coplanar, edge-sharing and
// vertex-on-face pairs occur; every axis has integer components): contact
// exactly when the reference distance is 0, which on the grid means below
// 1e-9 (any positive distance is far larger).
TEST(CollideObjectObject, ExactAgreesWithTheReferenceOnAGrid) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 3);
    int contacts = 0, tested = 0;
    for (int n = 0; n < 4000; ++n) {
        V3d a[3], b[3];
        for (auto* t : {a, b})
            for (int k = 0; k < 3; ++k) t[k] = V3d(coord(rng), coord(rng), coord(rng));
        if (degenerateByStep7(a) || degenerateByStep7(b)) continue;
        ++tested;
        const bool touching = KoTest::triTriDistance(a, b) < 1e-9;
        contacts += touching;
        const Result r = collide<0>(tri(a[0], a[1], a[2]), tri(b[0], b[1], b[2]), Pose(), Pose());
        ASSERT_EQ(r.hit, touching) << "pair " << n;
    }
    EXPECT_GT(tested, 1000);
    EXPECT_GT(contacts, tested / 10);
}

// Real-valued pairs with edges 0.5 to 2 long: the decision agrees wherever
// the reference distance is below 1e-12 or above 1e-4, and the points of
// two crossing triangles lie on both.
TEST(CollideObjectObject, ExactAgreesWithTheReferenceOnRealPairs) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1, 1), len(0.5, 2);
    auto randomTri = [&](V3d* t, const V3d& at) {
        t[0] = at;
        for (int k = 1; k < 3; ++k) {
            V3d d(unit(rng), unit(rng), unit(rng));
            if (!d.tryNormalize(1e-3)) d = V3d(1, 0, 0);
            t[k] = t[0] + d * len(rng);
        }
        // Corners as the prototype stores them.
        for (int k = 0; k < 3; ++k) t[k] = V3d(Vector3T<float>(t[k]));
    };
    int decided = 0, crossing = 0;
    for (int n = 0; n < 4000; ++n) {
        V3d a[3], b[3];
        randomTri(a, V3d());
        randomTri(b, V3d(unit(rng), unit(rng), unit(rng)));
        if (degenerateByStep7(a) || degenerateByStep7(b)) continue;
        const double ref = KoTest::triTriDistance(a, b);
        const Result r = collide<0>(tri(a[0], a[1], a[2]), tri(b[0], b[1], b[2]), Pose(), Pose());
        if (ref < 1e-12 || ref > 1e-4) {
            ++decided;
            ASSERT_EQ(r.hit, ref < 1e-12) << "pair " << n << " distance " << ref;
        }
        // Crossing: each triangle has corners well on both sides of the
        // other's plane.
        auto straddles = [](const V3d* t, const V3d* o) {
            const V3d nrm = ((o[1] - o[0]) % (o[2] - o[0])) / ((o[1] - o[0]) % (o[2] - o[0])).getLength();
            double lo = 1, hi = -1;
            for (int k = 0; k < 3; ++k) {
                const double s = nrm * (t[k] - o[0]);
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
            return lo < -1e-3 && hi > 1e-3;
        };
        if (ref == 0 && straddles(a, b) && straddles(b, a)) {
            ++crossing;
            ASSERT_TRUE(r.hit);
            for (const V3d& p : r.points) {
                EXPECT_LT((p - KoTest::closestPointOnTriangle(p, a[0], a[1], a[2])).getLength(), 1e-6) << n;
                EXPECT_LT((p - KoTest::closestPointOnTriangle(p, b[0], b[1], b[2])).getLength(), 1e-6) << n;
            }
        }
    }
    EXPECT_GT(decided, 3000);
    EXPECT_GT(crossing, 200);
}

} // namespace
} // namespace Ko::Tesu::Sim
