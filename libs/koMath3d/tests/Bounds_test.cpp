/*
 * Checks that boxes and spheres grow to enclose what is added to them, and how both behave under a
 * matrix. A default-made bound is not valid; the first thing added defines it, and adding an empty
 * one changes nothing. Results are compared with values worked out by hand, except for a random
 * run that only demands enclosure.
 */
#include <koMath3d/BBox.h>
#include <koMath3d/BSphere.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using V = Ko::Vector3T<float>;
using Box = Ko::BBoxT<float>;
using Sphere = Ko::BSphereT<float>;

TEST(BBox, AddPointsAndBoxes) {
    Box b;
    EXPECT_FALSE(b.valid);
    b.add(V(1, 2, 3));
    EXPECT_TRUE(b.valid);
    EXPECT_TRUE(b.min == V(1, 2, 3) && b.max == V(1, 2, 3));
    b.add(V(-1, 5, 3)).add(V(0, 0, 4));
    EXPECT_TRUE(b.min == V(-1, 0, 3));
    EXPECT_TRUE(b.max == V(1, 5, 4));

    Box c;
    c.add(b);
    EXPECT_TRUE(c == b);
    // Its minimum exceeds its maximum on x alone, which is enough for the box to count as empty
    // when added.
    Box inverted(V(1, 1, 1), V(0, 2, 2));
    c.add(inverted);
    EXPECT_TRUE(c == b);
    // An empty box is not the origin.
    Box far(V(10, 10, 10), V(11, 11, 11));
    far.add(Box());
    EXPECT_TRUE(far.min == V(10, 10, 10));
    c.add(far);
    EXPECT_TRUE(c.max == V(11, 11, 11) && c.min == V(-1, 0, 3));

    const Ko::BBoxT<double> d(c);
    EXPECT_TRUE(d.valid);
    EXPECT_FALSE(Ko::BBoxT<double>(Box()).valid);
}

TEST(BBox, Transformed) {
    const Box b(V(-1, -2, -3), V(1, 2, 3));
    const auto m = Ko::Matrix4x4T<float>::makeRotation({0, 0, 1}, Ko::DegreeT<float>(90)) *
                   Ko::Matrix4x4T<float>::makeTranslation({0, 0, 0});
    // A quarter turn about z swaps the half extents 1 and 2 of x and y and leaves z at 3.
    const Box t = b.getTransformed(m);
    EXPECT_NEAR(t.max.x, 2, 1e-6);
    EXPECT_NEAR(t.max.y, 1, 1e-6);
    EXPECT_NEAR(t.max.z, 3, 1e-6);
    EXPECT_FALSE(Box().getTransformed(m).valid);
}

TEST(BSphere, AddSphere) {
    struct Case {
        Sphere a, b;
        V centre;
        float radius;
        bool valid;
    };
    const Case cases[] = {
        {Sphere(V(0, 0, 0), 1), Sphere(V(5, 0, 0), -1), V(0, 0, 0), 1, true}, // negative radius adds nothing
        {Sphere(), Sphere(V(5, 0, 0), 2), V(5, 0, 0), 2, true},               // empty becomes a copy
        {Sphere(V(0, 0, 0), 5), Sphere(V(1, 0, 0), 2), V(0, 0, 0), 5, true},  // other inside
        {Sphere(V(1, 0, 0), 1), Sphere(V(0, 0, 0), 5), V(0, 0, 0), 5, true},  // this inside
        {Sphere(V(-2, 0, 0), 1), Sphere(V(2, 0, 0), 1), V(0, 0, 0), 3, true}, // both on the rim
        {Sphere(V(0, 0, 0), 1), Sphere(), V(0, 0, 0), 1, true},               // empty adds nothing
    };
    // In the rim case the centres are 4 apart, so the radius is (4 + 1 + 1) / 2 = 3 around the
    // midpoint.
    for (const Case& c : cases) {
        Sphere s = c.a;
        s.add(c.b);
        EXPECT_NEAR((s.centre - c.centre).getLength(), 0, 1e-6);
        EXPECT_FLOAT_EQ(s.radius, c.radius);
        EXPECT_EQ(s.valid, c.valid);
    }
}

TEST(BSphere, EnclosesEverythingAdded) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-10, 10), r(0, 3);
    for (int n = 0; n < 50; ++n) {
        Sphere s;
        std::vector<std::pair<V, float>> added;
        for (int k = 0; k < 10; ++k) {
            const V c(u(rng), u(rng), u(rng));
            // Every third item goes in through the point overload and is recorded with radius 0,
            // so one check serves both kinds.
            const float rad = k % 3 == 0 ? 0.f : r(rng);
            if (k % 3 == 0)
                s.add(c);
            else
                s.add(Sphere(c, rad));
            added.push_back({c, rad});
        }
        // The farthest point of an added sphere is its centre distance plus its radius; the
        // relative slack absorbs float rounding.
        for (auto& [c, rad] : added) EXPECT_LE((c - s.centre).getLength() + rad, s.radius * (1 + 1e-5f));
    }
}

TEST(BSphere, AddBoxAndTransform) {
    Sphere s;
    s.add(Box(V(0, 0, 0), V(2, 2, 2)));
    EXPECT_TRUE(s.centre == V(1, 1, 1));
    // Half the diagonal of a cube with side 2 is √12 / 2 = √3.
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(3.f));
    s.add(Box(V(4, 4, 4), V(5, 5, 5)));
    for (float c : {4.f, 5.f}) EXPECT_LE((V(c, c, c) - s.centre).getLength(), s.radius * (1 + 1e-6f));
    Sphere p;
    p.add(V(3, 4, 0));
    EXPECT_EQ(p.radius, 0);
    p.add(V(-3, 4, 0));
    EXPECT_TRUE(p.centre == V(0, 4, 0));
    EXPECT_FLOAT_EQ(p.radius, 3);

    const auto m = Ko::Matrix4x4T<float>::makeRotation({0, 0, 1}, Ko::DegreeT<float>(45)) *
                   Ko::Matrix4x4T<float>::makeTranslation({1, 0, 0});
    const Sphere t = Sphere(V(0, 0, 0), 2).getTransformed(m);
    EXPECT_TRUE(t.valid);
    // The radius may come out larger than 2, but a smaller one would no longer enclose the sphere.
    EXPECT_GE(t.radius, 2.f);
    EXPECT_NEAR((t.centre - m.transformAffPos(V(0, 0, 0))).getLength(), 0, 1e-6);
}

} // namespace
