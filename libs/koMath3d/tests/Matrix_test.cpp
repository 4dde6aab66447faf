/*
 * Exercises the matrix, quaternion and vector types with known values and with random input from
 * fixed seeds. Many checks are round trips: a matrix is built, taken apart or inverted, put
 * together again and compared with the start, because angles and quaternion signs are not unique
 * while the matrix is. The bounds range from a small tolerance, where rounding may differ, to
 * equal bits, where the order of operations is itself under test. Other cases pin down what
 * happens at thresholds and with null vectors, NaN and signed zeros.
 */
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koMath3d/Texts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;
using D = Ko::DegreeT<double>;
using Q = Ko::QuaternionT<double>;

// Six orders repeat the first axis as the last, such as XYX, and six use three different axes. The
// two groups lock at different middle angles, so the tests below tell them apart.
const Ko::EulerAngle AllOrders[] = {Ko::RotXYX, Ko::RotXYZ, Ko::RotXZX, Ko::RotXZY, Ko::RotYXY, Ko::RotYXZ,
                                    Ko::RotYZX, Ko::RotYZY, Ko::RotZXY, Ko::RotZXZ, Ko::RotZYX, Ko::RotZYZ};

// Takes r in radians, as getEulerAngles returns them, while makeEulerRot wants degree objects; x,
// y and z are the first, second and third angle of the order, not angles about X, Y and Z.
M rebuild(Ko::EulerAngle order, const V& r) {
    return M::makeEulerRot(order, D::fromRad(r.x), D::fromRad(r.y), D::fromRad(r.z));
}

TEST(Matrix, EulerOrderCodes) {
    EXPECT_EQ(Ko::getEulerAxis0(Ko::RotZYX), Ko::AxisZ);
    EXPECT_EQ(Ko::getEulerAxis1(Ko::RotZYX), Ko::AxisY);
    EXPECT_EQ(Ko::getEulerAxis2(Ko::RotZYX), Ko::AxisX);
    // Only the first angle is set, and for RotXYZ it belongs to the X axis: a turn by 90 degrees
    // takes +Y to +Z, which fixes the sense of rotation.
    const M r = M::makeEulerRot(Ko::RotXYZ, D(90), D(0), D(0));
    const V y = r.transformAffDir({0, 1, 0});
    EXPECT_NEAR(y.x, 0, 1e-15);
    EXPECT_NEAR(y.y, 0, 1e-15);
    EXPECT_NEAR(y.z, 1, 1e-15);
    // The first angle goes with the leftmost factor. A column vector therefore meets the X turn by
    // 10 degrees first and the Z turn by 30 degrees last.
    const M zyx = M::makeEulerRot(Ko::RotZYX, D(30), D(20), D(10));
    const M ref =
        M::makeRotation({0, 0, 1}, D(30)) * M::makeRotation({0, 1, 0}, D(20)) * M::makeRotation({1, 0, 0}, D(10));
    EXPECT_TRUE(zyx.isEqual(ref, 0));
}

// The grouping decides the last bit: R0·(R1·R2) over the rotation blocks,
// for both precisions, and never (R0·R1)·R2.
template <class T>
void checkEulerGrouping() {
    using MT = Ko::Matrix4x4T<T>;
    using VT = Ko::Vector3T<T>;
    using DT = Ko::DegreeT<T>;
    // Relies on a new vector being zero, so that setting one component gives a unit axis.
    auto unit = [](Ko::AxisId a) {
        VT v;
        v[a] = 1;
        return v;
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<T> any(-180, 180);
    int differ = 0;
    for (Ko::EulerAngle order : AllOrders) {
        for (int n = 0; n < 50; ++n) {
            const DT a0(any(rng)), a1(any(rng)), a2(any(rng));
            const MT r0 = MT::makeRotation(unit(Ko::getEulerAxis0(order)), a0);
            const MT r1 = MT::makeRotation(unit(Ko::getEulerAxis1(order)), a1);
            const MT r2 = MT::makeRotation(unit(Ko::getEulerAxis2(order)), a2);
            const MT m = MT::makeEulerRot(order, a0, a1, a2);
            // Compares bytes, not values: a last-bit difference or a zero of the other sign fails
            // here, though a tolerance would hide it.
            EXPECT_EQ(std::memcmp(m.m, MT::mulRot(r0, MT::mulRot(r1, r2)).m, sizeof m.m), 0) << order;
            const MT left = MT::mulRot(MT::mulRot(r0, r1), r2);
            if (std::memcmp(m.m, left.m, sizeof m.m) != 0) ++differ;
        }
    }
    // The angles chosen here must tell the groupings apart.
    EXPECT_GT(differ, 0);
}

TEST(Matrix, EulerGroupedFromTheRight) {
    checkEulerGrouping<double>();
    checkEulerGrouping<float>();
}

// About a unit axis, a rotation keeps that axis exactly: 1 on the axis's own
// diagonal element, c on the other two, for every whole degree of a turn.
template <class T>
void checkTurnsAboutUnitAxes() {
    using MT = Ko::Matrix4x4T<T>;
    // Counts each mismatch among the 3 * 361 * 3 comparisons, while only the first ten are
    // printed.
    int wrong = 0;
    for (int axis = 0; axis < 3; ++axis) {
        Ko::Vector3T<T> u;
        u[axis] = 1;
        for (int degrees = 0; degrees <= 360; ++degrees) {
            const Ko::DegreeT<T> angle{T(degrees)};
            // Has to be the cosine in T of the same radian value that the rotation uses, since the
            // comparison below is exact.
            const T c = std::cos(angle.getRad());
            const MT m = MT::makeRotation(u, angle);
            for (int k = 0; k < 3; ++k) {
                // The general form x * x * (1 - c) + c need not give exactly 1 for x = 1, because
                // 1 - c is rounded before c is added back. The diagonal elements are 0, 5 and 10.
                const T want = k == axis ? T(1) : c;
                if (m.m[5 * k] != want && ++wrong <= 10)
                    ADD_FAILURE() << "axis " << axis << " at " << degrees << " degrees, element " << 5 * k << ": "
                                  << m.m[5 * k] << " != " << want;
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

TEST(Matrix, TurnsAboutUnitAxesKeepTheAxis) {
    checkTurnsAboutUnitAxes<double>();
    checkTurnsAboutUnitAxes<float>();
}

// A NaN angle spoils the rotation block only.
TEST(Matrix, EulerNaNKeepsTranslationAndLastRow) {
    const M m = M::makeEulerRot(Ko::RotXYZ, D(10), D(std::nan("")), D(30));
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(m.m[i], 0) << i;
    EXPECT_EQ(m.m[15], 1);
    EXPECT_TRUE(std::isnan(m.m[0]));
}

// Random angles away from gimbal lock round-trip for every order.
TEST(Matrix, EulerRoundTripAllOrders) {
    std::mt19937 rng(42);
    // The middle angle stays at least 10 degrees away from the lock: orders with a repeated axis
    // lock at 0 and 180 and draw from 10 to 170, the others lock at 90 either way and draw from
    // -80 to 80.
    std::uniform_real_distribution<double> any(-170, 170), mid(10, 170), tilt(-80, 80);
    for (Ko::EulerAngle order : AllOrders) {
        const bool proper = Ko::getEulerAxis0(order) == Ko::getEulerAxis2(order);
        for (int n = 0; n < 200; ++n) {
            const D a0(any(rng)), a1(proper ? mid(rng) : tilt(rng)), a2(any(rng));
            const M m = M::makeEulerRot(order, a0, a1, a2);
            const V r = m.getEulerAngles(order);
            // Compares the matrices and not the angles, because two triples can describe one
            // rotation: for ZYZ, (a, b, c) and (a + 180, -b, c + 180) are the same.
            EXPECT_TRUE(rebuild(order, r).isEqual(m, 1e-12)) << order;
            for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(r[k]), Ko::Pi + 1e-15);
        }
    }
}

// At gimbal lock the angles are not unique, but the rebuilt matrix is the same.
TEST(Matrix, EulerGimbalLock) {
    for (Ko::EulerAngle order : AllOrders) {
        const bool proper = Ko::getEulerAxis0(order) == Ko::getEulerAxis2(order);
        // At these middle angles the first and the last axis are parallel, so only the sum or the
        // difference of the outer angles counts. For XYX with 35, 0 and 25 the result is one turn
        // about X by 60 degrees, and any split of the 60 rebuilds it.
        const double locks[] = {proper ? 0.0 : 90.0, proper ? 180.0 : -90.0};
        for (double lock : locks) {
            for (double a0 : {-120.0, 0.0, 35.0}) {
                const M m = M::makeEulerRot(order, D(a0), D(lock), D(25));
                const V r = m.getEulerAngles(order);
                EXPECT_TRUE(rebuild(order, r).isEqual(m, 1e-12)) << order << " lock " << lock << " a0 " << a0;
            }
        }
    }
}

TEST(Matrix, QuaternionConversions) {
    EXPECT_TRUE(Q(M()).isIdentical(Q(1, 0, 0, 0)));
    // A half turn has w = cos 90 = 0, so a conversion that divides by w would break down here. The
    // sign of x is free, since q and -q are the same rotation.
    const Q x180(M::makeRotation({1, 0, 0}, D(180)));
    EXPECT_NEAR(std::fabs(x180.x), 1, 1e-15);
    EXPECT_NEAR(x180.w, 0, 1e-15);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1), ang(-179, 179);
    for (int n = 0; n < 500; ++n) {
        const M m = M::makeRotation({u(rng), u(rng), u(rng) + 1e-3}, D(ang(rng)));
        const Q q(m);
        EXPECT_NEAR(q.getLength(), 1, 1e-14);
        // Going back to a matrix removes the free sign of the quaternion from the comparison.
        EXPECT_TRUE(M(q).isEqual(m, 1e-14));
        // Product of quaternions matches the product of matrices.
        const M m2 = M::makeRotation({u(rng), u(rng) + 1e-3, u(rng)}, D(ang(rng)));
        EXPECT_TRUE(M(q * Q(m2)).isEqual(m * m2, 1e-13));
    }
    Q zero(0, 0, 0, 0);
    EXPECT_THROW(zero.normalize(1e-10), Ko::ErrorBadNullQuat);
}

TEST(Matrix, Slerp) {
    const Q a(M::makeRotation({0, 0, 1}, D(0)));
    const Q b(M::makeRotation({0, 0, 1}, D(90)));
    // The third argument decides when the interpolation becomes linear. Here the quaternions are
    // 45 degrees apart, half the angle of the rotation, which is far from that case.
    const Ko::SlerpT<double> s(a, b, 1e-6);
    EXPECT_FALSE(s.linear);
    EXPECT_TRUE(M(s(0.5)).isEqual(M::makeRotation({0, 0, 1}, D(45)), 1e-14));
    const Q c(M::makeRotation({0, 0, 1}, D(0.01)));
    // The quaternions differ by 0.005 degrees, about 8.7e-5 rad. That is more than 1e-6, but one
    // minus its cosine is about 3.8e-9, so linear is expected: the threshold does not apply to the
    // angle itself.
    EXPECT_TRUE(Ko::SlerpT<double>(a, c, 1e-6).linear);
    // Shortest arc: -b is the same rotation.
    const Ko::SlerpT<double> s2(a, -b, 1e-6);
    // Without the change of sign the midpoint would lie on the long way round, at -135 degrees
    // instead of 45.
    EXPECT_TRUE(M(s2(0.5)).isEqual(M::makeRotation({0, 0, 1}, D(45)), 1e-14));
}

TEST(Matrix, MakeRotation) {
    const V v = M::makeRotation({0, 1, 0}, D(90)).transformAffDir({0, 0, 1});
    EXPECT_NEAR(v.x, 1, 1e-15);
    EXPECT_NEAR(v.z, 0, 1e-15);
    EXPECT_THROW(M::makeRotation({0, 0, 0}, D(10)), Ko::ErrorBadNullVector);
    struct Case {
        V from, to;
    };
    // Besides general pairs these hold equal, opposite, nearly opposite and nearly equal
    // directions. For equal and opposite ones the cross product is zero and gives no axis, so they
    // need a path of their own.
    const Case cases[] = {{{1, 0, 0}, {0, 1, 0}},  {{1, 2, 3}, {-3, 1, 0.5}}, {{1, 0, 0}, {1, 0, 0}},
                          {{1, 0, 0}, {-1, 0, 0}}, {{0, 0, 2}, {0, 0.1, -1}}, {{1, 1, 0}, {1, 1, 1e-3}}};
    for (const Case& c : cases) {
        V to = c.to;
        to.normalize(1e-10);
        // Normalizes a copy, because normalize changes its vector and the case is const.
        const V got = M::makeRotationTo(c.from, c.to, 1e-10).transformAffDir(V(c.from).normalize(1e-10));
        EXPECT_NEAR((got - to).getLength(), 0, 1e-12);
    }
    // A null direction gives the identity here, whereas makeRotation throws for a null axis.
    EXPECT_TRUE(M::makeRotationTo({0, 0, 0}, {1, 0, 0}, 1e-10) == M());
}

TEST(Matrix, Inversions) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int n = 0; n < 200; ++n) {
        M m;
        for (double& e : m.m) e = u(rng);
        // Nearly singular matrices would magnify the rounding beyond the bound of 1e-10.
        if (std::fabs(m.getDeterminant()) < 1e-3) continue;
        EXPECT_TRUE((m * m.invert(1e-10)).isEqual(M(), 1e-10));
        M a = m;
        a.m[12] = a.m[13] = a.m[14] = 0;
        a.m[15] = 1;
        EXPECT_TRUE((a * a.invertAff(1e-10)).isEqual(M(), 1e-10));
        // The fixed 1 keeps the axis from being null. The product is a rotation with a
        // translation, which invertTR needs, since it inverts the rotation block by transposing
        // it.
        const M r = M::makeRotation({u(rng), u(rng), 1}, D(u(rng) * 90)) * M::makeTranslation({u(rng), u(rng), u(rng)});
        EXPECT_TRUE((r * r.invertTR()).isEqual(M(), 1e-14));
    }
    const M rot = M::makeRotation({1, 2, 3}, D(33));
    EXPECT_TRUE(rot.invertTR().isEqual(rot.getTransposed(), 0));

    // Determinant 1e-12 is refused; exactly at the threshold it passes.
    const M tiny(1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1e-3);
    EXPECT_THROW(tiny.invert(1e-10), Ko::ErrorSingularMatrix);
    const M edge(1e-10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_NO_THROW(edge.invert(1e-10));
    // The affine inverse compares with the cube of the threshold, ends included.
    const M aff(1e-10, 0, 0, 5, 0, 1e-10, 0, 0, 0, 0, 1e-10, 0, 0, 0, 0, 1);
    // Equality is refused here, the reverse of invert above: the determinant 1e-30 equals the cube
    // of 1e-10. With 0.9e-10 the cube is 0.729e-30 and the same matrix passes.
    EXPECT_THROW(aff.invertAff(1e-10), Ko::ErrorSingularMatrix);
    EXPECT_NO_THROW(aff.invertAff(0.9e-10));
    M nan;
    nan.m[0] = std::nan("");
    // A NaN determinant makes any ordered comparison false, so the test for singularity must be
    // written so that this outcome ends in the refusal.
    EXPECT_THROW(nan.invertAff(1e-10), Ko::ErrorSingularMatrix);
    try {
        tiny.invert(1e-10);
    } catch (const Ko::ErrorMath3D& e) {
        EXPECT_EQ(e.text, "Singular matrix!");
    }
}

TEST(Matrix, TransformPos) {
    // With 2 in the corner the transformed point has w = 2, and dividing by it turns (2, 4, 6)
    // into (1, 2, 3). A w of 0 cannot be divided by and throws.
    M p;
    p.m[15] = 2;
    const V r = p.transformPos({2, 4, 6}, 1e-10);
    EXPECT_TRUE(r == V(1, 2, 3));
    M bad;
    bad.m[15] = 0;
    EXPECT_THROW(bad.transformPos({1, 1, 1}, 1e-10), Ko::ErrorBadMatrix);
    EXPECT_TRUE(M().isAffine(0));
    EXPECT_FALSE(bad.isAffine(1e-6));
}

TEST(Matrix, MulAffAndRot) {
    const M a = M::makeRotation({1, 1, 0}, D(20)) * M::makeTranslation({1, 2, 3});
    const M b = M::makeRotation({0, 1, 1}, D(-50)) * M::makeTranslation({-4, 5, 6});
    // mulAff matches the full product only because both factors have the last row 0, 0, 0, 1.
    EXPECT_TRUE(M::mulAff(a, b).isEqual(a * b, 1e-15));
    M r = M::mulRot(a, b);
    EXPECT_TRUE(r.getTranslation() == V(0, 0, 0));
    EXPECT_TRUE(r.isEqual(M::mulRot(a, b), 0));
}

TEST(Matrix, Orthonormalize) {
    struct Case {
        M in;
        bool degenerate;
    };
    // A rotation times an upper triangular block with scales 2, 3 and 4 and some shear, so that
    // the split has a known form.
    const M scaled = M::makeRotation({1, 2, 3}, D(40)) * M(2, 0.5, 0.1, 7, 0, 3, 0.2, 8, 0, 0, 4, 9, 0, 0, 0, 1);
    // With one column null, its axis has to be made up from the other two: the result must still
    // be a proper rotation with determinant 1, and the lost scale shows as 0 in s.
    for (int zero = 0; zero < 3; ++zero) {
        M z = scaled;
        z.setColumn(zero, {0, 0, 0});
        M s;
        z.orthonormalize(s, 1e-10);
        EXPECT_TRUE((M::mulRot(z, z.getTransposed())).isEqual(M(), 1e-14)) << zero;
        EXPECT_NEAR(z.getDeterminant(), 1, 1e-14);
        EXPECT_EQ(s(zero, zero), 0);
    }
    M full = scaled;
    M s;
    EXPECT_FALSE(full.orthonormalize(s, 1e-10));
    // Rotation times s gives back the source block. The product with the identity only strips the
    // translation from the source, as mulRot leaves it out.
    EXPECT_TRUE(M::mulRot(full, s).isEqual(M::mulRot(scaled, M()), 1e-14));
    EXPECT_TRUE(full.getTranslation().isIdentical(scaled.getTranslation()));

    M zeroBlock(0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1);
    zeroBlock.orthonormalize(s, 1e-10);
    EXPECT_TRUE(zeroBlock == M::makeTranslation({1, 2, 3}));

    M mirror(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1);
    EXPECT_TRUE(mirror.orthonormalize(s, 1e-10)); // last row was not affine
    EXPECT_NEAR(mirror.getDeterminant(), 1, 1e-15);
    // A rotation cannot hold a reflection, so the mirroring must move into s, where the product of
    // the scales becomes negative.
    EXPECT_LT(s(0, 0) * s(1, 1) * s(2, 2), 0);
    EXPECT_TRUE(M::mulRot(mirror, s).isEqual(M(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 1e-15));
}

TEST(Matrix, Equality) {
    M a, b;
    b.m[3] = -0.0;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.isIdentical(b));
    const Ko::Vector3T<double> z(0, 0, 0), nz(-0.0, 0, 0);
    EXPECT_TRUE(z == nz);
    EXPECT_FALSE(z.isIdentical(nz));
    const Ko::Vector3T<double> n(std::nan(""), 0, 0);
    EXPECT_FALSE(n == n);
    // isIdentical tells the zeros apart yet rejects NaN even against the same object, so it is not
    // a plain comparison of bytes.
    EXPECT_FALSE(n.isIdentical(n));
    const M d = M::makeRotation({1, 0, 0}, D(30));
    const Ko::Matrix4x4T<float> f(d);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.m[i], static_cast<float>(d.m[i]));
}

TEST(Vector, Normalize) {
    V v(0, 0, 0);
    EXPECT_THROW(v.normalize(1e-10), Ko::ErrorBadNullVector);
    EXPECT_FALSE(v.tryNormalize(1e-10));
    // A failed attempt must leave the vector as it was.
    EXPECT_TRUE(v.isIdentical(V(0, 0, 0)));
    V e(1e-10, 0, 0);
    EXPECT_TRUE(e.tryNormalize(1e-10)); // a length equal to the threshold passes
    EXPECT_TRUE(e == V(1, 0, 0));
    EXPECT_TRUE((V(1, 0, 0) % V(0, 1, 0)) == V(0, 0, 1));
    // Between vectors, % is the cross product and * the dot product: 4 + 10 + 18 = 32.
    EXPECT_EQ(V(1, 2, 3) * V(4, 5, 6), 32);
}

TEST(Texts, Literals) {
    EXPECT_STREQ(Ko::_RotZYX, "[Ko::RotZYX]ZYX (ABC)");
    EXPECT_STREQ(Ko::_RotZXY, "[Ko::RotZXY]ZXY (HPR)");
    EXPECT_STREQ(Ko::_CoordT_1_2_3_4_5_6, "[Ko::CoordT_1_2_3_4_5_6]((%1, %2, %3), %4, %5, %6)");
    EXPECT_STREQ(Ko::_ErrorTooLessPoints, "[Ko::ErrorTooLessPoints]Too less points!");
}

} // namespace
