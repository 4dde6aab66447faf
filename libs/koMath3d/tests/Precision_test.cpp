// The determinant, the inversions and the angle between vectors in both
// precisions: against references computed in long double over random
// matrices and vectors, and the edge cases of the float routines.
#include <koMath3d/Angle.h>
#include <koMath3d/Error.h>
#include <koMath3d/Matrix4x4.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using LD = long double;

// Left undefined, so that a type without a bound of its own does not compile.
template <class T>
struct Tol;
template <>
struct Tol<double> {
    static constexpr LD rel = 1e-12L;
};
template <>
struct Tol<float> {
    static constexpr LD rel = 1e-4L;
};

/// The determinant by the 24 products of the permutations, in long
/// double, and the largest magnitude among those products.
template <class T>
LD leibniz(const Ko::Matrix4x4T<T>& m, LD& largest) {
    int p[4] = {0, 1, 2, 3};
    LD det = 0;
    largest = 0;
    // Starts from the sorted order, which next_permutation needs to reach all 24, and uses it
    // before the first step.
    do {
        int inversions = 0;
        // The parity of the inversions gives the sign: 1, 0, 2, 3 has one pair out of order, so
        // its product is subtracted.
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) inversions += p[i] > p[j];
        LD product = 1;
        for (int r = 0; r < 4; ++r) product *= LD(m.m[4 * r + p[r]]);
        largest = std::max(largest, std::fabs(product));
        det += inversions % 2 ? -product : product;
    } while (std::next_permutation(p, p + 4));
    return det;
}

/// The inverse by Gauss-Jordan elimination with partial pivoting, in long
/// double.
template <class T>
void gaussJordan(const Ko::Matrix4x4T<T>& m, LD inv[16]) {
    LD a[4][8];
    // Puts the identity to the right of the matrix; the row steps that turn the left half into the
    // identity turn the right half into the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? LD(m.m[4 * r + c]) : LD(c - 4 == r);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        std::swap(a[col], a[pivot]);
        // Must not be zero, so the matrix has to be invertible; randomMatrix sees to that with its
        // bound on the determinant.
        const LD d = a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            // Kept in a variable because the loop below overwrites a[r][col] while the factor is
            // still needed.
            const LD f = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inv[4 * r + c] = a[r][c + 4];
}

/// A matrix with entries in [-2, 2] and |det| >= 0.5; with `affine` the
/// last row is 0, 0, 0, 1.
template <class T>
Ko::Matrix4x4T<T> randomMatrix(std::mt19937& rng, bool affine) {
    std::uniform_real_distribution<T> entry(-2, 2);
    // Draws again until the determinant is large enough, which also keeps the inversions well away
    // from their thresholds.
    for (;;) {
        Ko::Matrix4x4T<T> m;
        for (T& e : m.m) e = entry(rng);
        if (affine) m.m[12] = m.m[13] = m.m[14] = 0, m.m[15] = 1;
        LD largest;
        if (std::fabs(leibniz(m, largest)) >= 0.5L) return m;
    }
}

template <class T>
void againstReference() {
    std::mt19937 rng(4711);
    for (int n = 0; n < 2000; ++n) {
        const bool affine = n % 2 == 1;
        const Ko::Matrix4x4T<T> m = randomMatrix<T>(rng, affine);
        LD largest;
        const LD det = leibniz(m, largest);
        // Measured against the largest product and not the determinant, since large products can
        // cancel to a small sum that still carries their rounding errors.
        EXPECT_LE(std::fabs(LD(m.getDeterminant()) - det), Tol<T>::rel * largest) << n;
        LD ref[16];
        gaussJordan(m, ref);
        LD refMax = 0, mMax = 0;
        for (int k = 0; k < 16; ++k)
            refMax = std::max(refMax, std::fabs(ref[k])), mMax = std::max(mMax, LD(std::fabs(m.m[k])));
        // The largest magnitudes involved: of the inverse, and of the
        // source's entries through the adjugate.
        const LD tol = Tol<T>::rel * std::max(refMax, refMax * mMax);
        const Ko::Matrix4x4T<T> inv = affine ? m.invertAff(T(1e-10)) : m.invert(T(1e-10));
        for (int k = 0; k < 16; ++k) EXPECT_LE(std::fabs(LD(inv.m[k]) - ref[k]), tol) << n << " " << k;
    }
}

TEST(Precision, DeterminantAndInversesAgainstLongDouble) {
    againstReference<double>();
    againstReference<float>();
}

template <class T>
void angleAgainstLongDouble() {
    std::mt19937 rng(815);
    std::uniform_real_distribution<T> c(-2, 2);
    // The distance from pi to the next larger T, about 4.4e-16 for double and 2.4e-7 for float.
    // The bound below is four of these, for small angles too.
    const LD ulpPi = LD(std::nextafter(std::numbers::pi_v<T>, T(4)) - std::numbers::pi_v<T>);
    for (int n = 0; n < 5000; ++n) {
        Ko::Vector3T<T> a{c(rng), c(rng), c(rng)}, b{c(rng), c(rng), c(rng)};
        // Every third pair nearly parallel or opposite.
        if (n % 3 == 1) b = Ko::Vector3T<T>{a.x * T(1.5), a.y * T(1.5), a.z * T(1.5) + T(1e-3)};
        if (n % 3 == 2) b = Ko::Vector3T<T>{-a.x, -a.y + T(1e-3), -a.z};
        const LD cx = LD(a.y) * b.z - LD(a.z) * b.y, cy = LD(a.z) * b.x - LD(a.x) * b.z,
                 cz = LD(a.x) * b.y - LD(a.y) * b.x;
        const LD dot = LD(a.x) * b.x + LD(a.y) * b.y + LD(a.z) * b.z;
        // atan2 stays accurate near 0 and pi, where the arc cosine of the dot product loses
        // digits; two thirds of the pairs lie near those ends.
        const LD ref = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot);
        EXPECT_LE(std::fabs(LD(Ko::getAngle(a, b, T(1e-10))) - ref), 4 * ulpPi) << n;
    }
}

TEST(Precision, AngleAgainstLongDouble) {
    angleAgainstLongDouble<double>();
    angleAgainstLongDouble<float>();
}

TEST(Precision, FloatEdgeCases) {
    using V = Ko::Vector3T<float>;
    using M = Ko::Matrix4x4T<float>;
    const float pi = float(std::numbers::pi), thr = float(1e-10);
    V v{0, 0, 2};
    EXPECT_EQ(1.f, v.normalize(thr).z);
    V tiny{float(1e-11), 0, 0};
    EXPECT_THROW(tiny.normalize(thr), Ko::ErrorBadNullVector);
    // A length equal to the threshold still normalizes.
    V edge{thr, 0, 0};
    EXPECT_EQ(1.f, edge.normalize(thr).x);
    EXPECT_EQ(pi, Ko::getAngle(V{1, 0, 0}, V{-1, 0, 0}, thr));
    EXPECT_EQ(0.f, Ko::getAngle(V{1, 0, 0}, V{2, 0, 0}, thr));
    // For getAngle a length equal to the threshold already counts as null, and the answer is 0
    // instead of the right angle between the axes.
    EXPECT_EQ(0.f, Ko::getAngle(V{thr, 0, 0}, V{0, 1, 0}, thr));
    EXPECT_EQ(pi / 2, Ko::getPlaneAngle(V{0, 0, 1}, V{1, 0, 0}, V{0, 1, 0}, thr));
    EXPECT_EQ(-pi / 2, Ko::getPlaneAngle(V{0, 0, -1}, V{1, 0, 0}, V{0, 1, 0}, thr));
    // A half turn comes out as -pi and not pi, and the zero angle below as negative zero. Callers
    // that look at the sign depend on this.
    EXPECT_EQ(-pi, Ko::getPlaneAngle(V{0, 0, 1}, V{1, 0, 0}, V{-1, 0, 0}, thr));
    EXPECT_TRUE(std::signbit(Ko::getPlaneAngle(V{0, 0, 1}, V{1, 0, 0}, V{1, 0, 0}, thr)));
    // A null normal gives no side to measure from, so the angle is positive.
    EXPECT_EQ(pi / 2, Ko::getPlaneAngle(V{0, 0, 0}, V{1, 0, 0}, V{0, -1, 0}, thr));
    M small;
    for (int k : {0, 5, 10}) small.m[k] = float(1e-11);
    EXPECT_THROW(small.invertAff(thr), Ko::ErrorSingularMatrix);
    // The determinant 1e-12 is below 1e-10, so invert refuses it, while invertAff compares with
    // 1e-30 and returns 1 / 1e-4 = 10000.
    for (int k : {0, 5, 10}) small.m[k] = float(1e-4);
    EXPECT_THROW(small.invert(thr), Ko::ErrorSingularMatrix);
    EXPECT_NEAR(10000.f, small.invertAff(thr).m[0], 0.01f);
    M nanR;
    nanR.m[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(nanR.invertAff(thr), Ko::ErrorSingularMatrix);
    // Unlike invertAff, invert does not throw for NaN but lets it spread to all 16 elements.
    for (float e : nanR.invert(thr).m) EXPECT_TRUE(std::isnan(e));
    M zero;
    for (float& e : zero.m) e = 0;
    // invertTR checks nothing, and it writes the last row itself: the corner becomes 1 although
    // the source holds 0.
    const M tr = zero.invertTR();
    EXPECT_EQ(1.f, tr.m[15]);
    EXPECT_EQ(0.f, tr.m[0]);
}

} // namespace
