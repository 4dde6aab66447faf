// The Hamilton product, matrix times vector and the matrix product compute
// in one order of operations, so that their results agree bit for bit on
// every machine: each sum is formed left to right.
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>

namespace {

// The unsigned integer as wide as T, for types of four or eight bytes.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

// Makes comparisons see the bits, so that 0 and -0 differ. Copying with memcpy avoids reading a
// floating-point object through an integer pointer, which the language leaves undefined.
template <class T>
Bits<T> bitsOf(T v) {
    Bits<T> b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Values of every sign and of magnitudes far apart, so that another order
// of the sums rounds differently.
template <class T>
class Values {
public:
    explicit Values(std::uint64_t seed) : gen_(seed) {}

    T next() {
        std::uniform_real_distribution<T> mantissa(-1, 1);
        // Factors stay within 2^30, so a product of two stays within 2^60 and the sums cannot
        // overflow even in float.
        std::uniform_int_distribution<int> exponent(-30, 30);
        return std::ldexp(mantissa(gen_), exponent(gen_));
    }

private:
    std::mt19937_64 gen_;
};

template <class T>
class Products : public ::testing::Test {};

using Precisions = ::testing::Types<float, double>;
// Runs each test of the suite once with float and once with double.
TYPED_TEST_SUITE(Products, Precisions);

TYPED_TEST(Products, HamiltonProductInItsOrder) {
    using T = TypeParam;
    Values<T> values(0x4a11);
    for (int round = 0; round < 20000; ++round) {
        // Which draw lands in which component does not matter, since the expected values are read
        // back from p and q.
        const Ko::QuaternionT<T> p(values.next(), values.next(), values.next(), values.next());
        const Ko::QuaternionT<T> q(values.next(), values.next(), values.next(), values.next());
        // Components w, x, y, z are 0 to 3.
        const T r0 = ((p.w * q.w - p.x * q.x) - p.y * q.y) - p.z * q.z;
        // The parentheses fix the order of rounding. A product that groups the terms differently,
        // or fuses a multiplication with an addition on one side only, can differ in the last bit
        // and fail.
        const T r1 = ((p.w * q.x + p.x * q.w) + p.y * q.z) - p.z * q.y;
        const T r2 = ((p.w * q.y - p.x * q.z) + p.y * q.w) + p.z * q.x;
        const T r3 = ((p.w * q.z + p.x * q.y) - p.y * q.x) + p.z * q.w;
        const Ko::QuaternionT<T> r = p * q;
        // ASSERT leaves the test at the first mismatch, so a wrong order does not print thousands
        // of failures.
        ASSERT_EQ(bitsOf(r0), bitsOf(r.w)) << round;
        ASSERT_EQ(bitsOf(r1), bitsOf(r.x)) << round;
        ASSERT_EQ(bitsOf(r2), bitsOf(r.y)) << round;
        ASSERT_EQ(bitsOf(r3), bitsOf(r.z)) << round;
    }
}

TYPED_TEST(Products, MatrixTimesVectorInItsOrder) {
    using T = TypeParam;
    Values<T> values(0x3a7);
    for (int round = 0; round < 5000; ++round) {
        Ko::Matrix4x4T<T> m;
        for (T& e : m.m) e = values.next();
        const Ko::Vector4T<T> v(values.next(), values.next(), values.next(), values.next());
        const Ko::Vector4T<T> r = m * v;
        for (unsigned i = 0; i < 4; ++i) {
            // Elements lie row by row, so row i starts at 4 * i and is multiplied with the column
            // vector.
            const T want = ((m.m[4 * i] * v.x + m.m[4 * i + 1] * v.y) + m.m[4 * i + 2] * v.z) + m.m[4 * i + 3] * v.w;
            ASSERT_EQ(bitsOf(want), bitsOf(r[i])) << round << " row " << i;
        }
    }
}

TYPED_TEST(Products, MatrixProductInItsOrder) {
    using T = TypeParam;
    Values<T> values(0x3a8);
    for (int round = 0; round < 2000; ++round) {
        Ko::Matrix4x4T<T> a, b;
        for (T& e : a.m) e = values.next();
        for (T& e : b.m) e = values.next();
        const Ko::Matrix4x4T<T> c = a * b;
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j) {
                // Row i of a meets column j of b, whose elements are four apart: j, 4 + j, 8 + j
                // and 12 + j.
                const T want = ((a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j]) + a.m[4 * i + 2] * b.m[8 + j]) +
                               a.m[4 * i + 3] * b.m[12 + j];
                ASSERT_EQ(bitsOf(want), bitsOf(c.m[4 * i + j])) << round << " element " << i << ", " << j;
            }
    }
}

template <class T>
Ko::Matrix4x4T<T> translation(T x, T y, T z) {
    // Starts from the identity, so only the last column has to be filled in.
    Ko::Matrix4x4T<T> m;
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

TYPED_TEST(Products, Examples) {
    using T = TypeParam;
    using Q = Ko::QuaternionT<T>;
    const Q i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1), one(1, 0, 0, 0), q(T(0.5), -2, 3, 4);
    EXPECT_TRUE((i * j).isIdentical(k));
    // Swapping the factors flips the sign, which catches a product with its operands exchanged.
    EXPECT_TRUE((j * i).isIdentical(Q(0, 0, 0, -1)));
    EXPECT_TRUE((one * q).isIdentical(q));
    EXPECT_TRUE((q * one).isIdentical(q));
    // Translations add; a translation moves the homogeneous origin.
    const Ko::Matrix4x4T<T> t = translation<T>(1, 2, 3) * translation<T>(4, 5, 6);
    // Small whole numbers are added without rounding, so exact equality is fair in both
    // precisions.
    EXPECT_TRUE(t == translation<T>(5, 7, 9));
    const Ko::Vector4T<T> origin = translation<T>(1, 2, 3) * Ko::Vector4T<T>(0, 0, 0, 1);
    EXPECT_TRUE(origin == Ko::Vector4T<T>(1, 2, 3, 1));
}

} // namespace
