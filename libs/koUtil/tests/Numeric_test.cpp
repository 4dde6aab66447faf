/*
 * Checks the numeric helpers: constants, hypotenuse, triangle angles, powers of two, round
 * axis-style numbers, and numbering in Roman numerals and letters. Most tests run a table of
 * inputs and expected results, chosen at the limits of the types and where rounding could tip a
 * result over. Exact comparison is used where the result must be the very value, and a tolerance
 * where rounding is allowed.
 */
#include <koUtil/Numeric.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

TEST(Numeric, ConstantsAreNearestValues) {
    EXPECT_EQ(Ko::Pi, std::numbers::pi);
    EXPECT_EQ(Ko::Pif, std::numbers::pi_v<float>);
    EXPECT_EQ(Ko::Sqrt2, std::numbers::sqrt2);
    EXPECT_EQ(Ko::Sqrt3, std::numbers::sqrt3);
    EXPECT_EQ(Ko::DegToRad * 180, Ko::Pi);
    EXPECT_EQ(static_cast<float>(Ko::DegToRad), Ko::DegToRadf);
    EXPECT_EQ(static_cast<float>(Ko::RadToDeg), Ko::RadToDegf);
    EXPECT_NEAR(Ko::SqrPi, Ko::Pi * Ko::Pi, 1e-14);
    // The doubles next to 1 are about 1.1e-16 below and 2.2e-16 above it, so this tolerance in
    // effect demands exactly 1.
    EXPECT_NEAR(Ko::MToInch * Ko::InchToM, 1.0, 1e-16);
}

TEST(Numeric, Pythagoras) {
    EXPECT_EQ(Ko::pythagoras(3.0, 4.0), 5.0);
    EXPECT_EQ(Ko::pythagoras(-3.0, 4.0), 5.0);
    EXPECT_EQ(Ko::pythagoras(0.0, 0.0), 0.0);
    EXPECT_EQ(Ko::pythagoras(3.0f, 4.0f), 5.0f);
    // Squaring 1e300 would overflow a double although the result, about 1.41e300, fits. The same
    // holds for 2e38f, whose result of about 2.83e38 is still below the float limit.
    const double big = Ko::pythagoras(1e300, 1e300);
    EXPECT_TRUE(std::isfinite(big));
    EXPECT_NEAR(big / 1e300, Ko::Sqrt2, 1e-15);
    EXPECT_TRUE(std::isfinite(Ko::pythagoras(2e38f, 2e38f)));
}

TEST(Numeric, SolveTriangle) {
    double a = -1, b = -1, c = -1;
    // The sides 1 and 1 cannot span 3. A refusal leaves the outputs as they were.
    EXPECT_FALSE(Ko::solveTriangle(1.0, 1.0, 3.0, &a, &b, &c));
    EXPECT_EQ(a, -1);
    EXPECT_TRUE(Ko::solveTriangle(1.0, 1.0, 2.0, &a, &b, &c)); // degenerate
    // Near a cosine of -1 the angle reacts strongly: an error of 1e-16 there moves it by about
    // 1.4e-8, hence the wide tolerance.
    EXPECT_NEAR(c, Ko::Pi, 1e-7);
    // Each angle lies opposite the side of the same position, so the right angle belongs to the 5.
    ASSERT_TRUE(Ko::solveTriangle(3.0, 4.0, 5.0, &a, &b, &c));
    EXPECT_NEAR(c, Ko::Pi / 2, 1e-15);
    EXPECT_NEAR(a, std::asin(0.6), 1e-15);
    EXPECT_NEAR(b, std::asin(0.8), 1e-15);
    float g = 0;
    // Outputs that are not wanted may be null.
    ASSERT_TRUE(Ko::solveTriangle(1.0f, 1.0f, 1.0f, nullptr, nullptr, &g));
    EXPECT_NEAR(g, Ko::Pif / 3, 1e-6);
}

// Accepted degenerate triangles whose cosines round just past ±1 still get
// the angles 0, 0 and π, not NaN.
TEST(Numeric, SolveTriangleDegenerateRounding) {
    struct Case {
        double a, b, c;
    };
    // The longest side takes the third, second and first position in turn, so the clamping is
    // needed for each of the angles.
    const Case cases[] = {{0.1, 0.2, 0.3}, {0.2, 0.3, 0.1}, {0.1, 0.7, 0.6}, {0.7, 0.2, 0.5}};
    for (const Case& k : cases) {
        double al = -1, be = -1, ga = -1;
        ASSERT_TRUE(Ko::solveTriangle(k.a, k.b, k.c, &al, &be, &ga)) << k.a << " " << k.b << " " << k.c;
        EXPECT_NEAR(al + be + ga, Ko::Pi, 1e-7) << k.a << " " << k.b << " " << k.c;
        EXPECT_NEAR(std::max({al, be, ga}), Ko::Pi, 1e-7);
    }
}

TEST(Numeric, Powers) {
    struct Case {
        std::int32_t n;
        bool pow2;
        std::int32_t ceil;
    };
    // Negative numbers go up to 1 and zero stays 0. Above 2^30 the next power, 2^31, does not fit
    // the type and the answer is 0. The minimum has a single bit set but is not a power of two.
    const Case cases[] = {{0, false, 0},
                          {-4, false, 1},
                          {-5, false, 1},
                          {1, true, 1},
                          {5, false, 8},
                          {6, false, 8},
                          {8, true, 8},
                          {1024, true, 1024},
                          {(1 << 30), true, (1 << 30)},
                          {(1 << 30) + 1, false, 0},
                          {std::numeric_limits<std::int32_t>::max(), false, 0},
                          {std::numeric_limits<std::int32_t>::min(), false, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Ko::isPower2(c.n), c.pow2) << c.n;
        EXPECT_EQ(Ko::ceilPower2(c.n), c.ceil) << c.n;
    }
}

TEST(Numeric, NiceNumber) {
    struct Case {
        double x;
        bool nearest;
        double nice;
    };
    // Results are 1, 2, 5 or 10 times a power of ten. Without nearest the number is rounded up:
    // 140 gives 200. With it the choice is not by plain distance: 3.4 goes to 5 although 2 is
    // closer, and 7 goes to 10 although 5 is closer.
    const Case cases[] = {{0.034, true, 0.05}, {0.034, false, 0.05}, {140, true, 100}, {140, false, 200},
                          {1, true, 1},        {1, false, 1},        {7, true, 10},    {4.9, false, 5},
                          {2.5, true, 2},      {95, false, 100}};
    for (const Case& c : cases) EXPECT_NEAR(Ko::niceNumber(c.x, c.nearest), c.nice, c.nice * 1e-15) << c.x;
}

TEST(Numeric, NiceNumberWithoutLogarithmIsDefined) {
    // Values whose exponent does not fit an integer must not reach a
    // float-to-integer conversion.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Ko::niceNumber(0.0, true), 0.0);
    EXPECT_EQ(Ko::niceNumber(-5.0, false), 0.0);
    EXPECT_EQ(Ko::niceNumber(-inf, true), 0.0);
    EXPECT_EQ(Ko::niceNumber(inf, true), inf);
    EXPECT_TRUE(std::isnan(Ko::niceNumber(std::nan(""), false)));
    // The next step, 2e308, is beyond the range of double, so rounding up by a tiny error would
    // give infinity.
    EXPECT_TRUE(std::isfinite(Ko::niceNumber(1e308, false)));
    EXPECT_GE(Ko::niceNumber(1e-300, false), 0.0);
}

TEST(Numeric, IntToLatin) {
    struct Case {
        std::uint32_t n;
        const char* text;
    };
    // Zero gives an empty text, and from 4000 on the number is written in decimal digits.
    const Case cases[] = {
        {0, ""},    {1, "i"},    {4, "iv"},         {9, "ix"},           {14, "xiv"},    {40, "xl"},
        {90, "xc"}, {400, "cd"}, {1994, "mcmxciv"}, {3999, "mmmcmxcix"}, {4000, "4000"}, {4294967295u, "4294967295"}};
    for (const Case& c : cases) EXPECT_EQ(Ko::intToLatin(c.n), c.text) << c.n;
}

TEST(Numeric, IntToAlpha) {
    struct Case {
        std::uint32_t n;
        const char* text;
    };
    // The text is n - 1 in base 26 with a as the digit 0, so z is followed by ba, not aa: 27 gives
    // 26 = 1 * 26 + 0, and 677 gives 676 = 26 * 26, "baa".
    const Case cases[] = {{0, ""}, {1, "a"}, {26, "z"}, {27, "ba"}, {28, "bb"}, {52, "bz"}, {53, "ca"}, {677, "baa"}};
    for (const Case& c : cases) EXPECT_EQ(Ko::intToAlpha(c.n), c.text) << c.n;
    EXPECT_FALSE(Ko::intToAlpha(4294967295u).empty());
}

} // namespace
