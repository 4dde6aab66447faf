// The slider scales and the azimuth and elevation of a direction behind the
// view toolbar's widgets.
#include <koTesuPly/ValueConversions.h>

#include <gtest/gtest.h>

#include <cmath>

using Ko::Vector3T;

// On the logarithmic scale 0.001 to 1000 spans the exponents -3 to 3, so 10 lands at (1 + 3) / 6 *
// 99 = 66, and 50 at 77.5, rounded to 78. Zero and negative values have no logarithm and take the
// lowest position, values above the range take the highest, and an empty range gives 0.
TEST(ValueConversions, SliderPositions) {
    struct Case {
        float value, lo, hi;
        bool log;
        int pos;
    };
    const Case cases[] = {
        {0.001f, 0.001f, 1000, true, 0}, {1000, 0.001f, 1000, true, 99},
        {10, 0.001f, 1000, true, 66},    {0.1f, 0.001f, 1000, true, 33},
        {50, 0.001f, 1000, true, 78},    {0, 0.001f, 1000, true, 0},
        {-5, 0.001f, 1000, true, 0},     {7, 1, 100, false, 6},
        {500, 1, 100, false, 99},        {5, 3, 3, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ko::GUI::sliderPosOfValue(c.value, c.lo, c.hi, 0, 99, c.log), c.pos) << c.value << " " << c.log;
    // The expected exponent is 3 - 4 = -1, so position 33 stands for 0.1, the reverse of the case
    // above.
    EXPECT_NEAR(Ko::GUI::sliderValueOfPos(33, 0.001f, 1000, 0, 99, true), std::pow(10.0f, 3 - 66 * 6 / 99.0f), 1e-6);
    EXPECT_NEAR(Ko::GUI::sliderValueOfPos(99, 1, 100, 0, 99, false), 100.0f, 1e-5);
    // With only one position to choose from, the lower bound comes back.
    EXPECT_EQ(Ko::GUI::sliderValueOfPos(5, 1, 100, 3, 3, false), 1.0f);
}

// Elevation is measured from +z: 0 is straight up, 90 level, 180 straight down. Azimuth turns from
// +x towards +y and stays non-negative, so -y gives 270.
TEST(ValueConversions, AzimuthAndElevation) {
    struct Case {
        Vector3T<float> dir;
        float azimuth, elevation;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0, 0},
        {{1, 0, 0}, 0, 90},
        {{0, 1, 0}, 90, 90},
        {{0, -1, 0}, 270, 90},
        {{0, 0, -2}, 0, 180},
        {{0, 0, 0}, 0, 0},
        {{-1, -1, -1}, 225, 125.26439f},
    };
    for (const Case& c : cases) {
        const Ko::GUI::AzimElev a = Ko::GUI::azimElevOfDir(c.dir);
        EXPECT_NEAR(a.azimuth, c.azimuth, 1e-4) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
        EXPECT_NEAR(a.elevation, c.elevation, 1e-4) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
    }
    const Vector3T<float> up = Ko::GUI::dirOfAzimElev(0, 0);
    EXPECT_NEAR(up.z, 1.0f, 1e-7);
    const Vector3T<float> d = Ko::GUI::dirOfAzimElev(225, 125.26439f);
    // A unit vector with three equal components has 1 / sqrt(3) = 0.57735 in each.
    for (float c : {d.x, d.y, d.z}) EXPECT_NEAR(c, -0.57735f, 1e-5);
}
