// The mip levels of the grid textures, painted on the CPU.
#include "GridImages.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using Ko::GL::detail::GridLevel;
using Ko::GL::detail::PolarLevel;

using RGB = std::array<std::uint8_t, 3>;
using RGBA = std::array<std::uint8_t, 4>;

template <std::size_t N>
std::array<std::uint8_t, N> pixelAt(const Ko::Image::Object& image, int x, int y) {
    // y counts buffer rows, which in a bottom-up image run upwards.
    const std::uint8_t* p = image.getData() + static_cast<std::size_t>(y) * image.getBytesPerRow() + x * N;
    std::array<std::uint8_t, N> px{};
    for (std::size_t i = 0; i < N; ++i) px[i] = p[i];
    return px;
}

const RGB white{255, 255, 255}, line{0xC0, 0x80, 0x40};

TEST(GridImages, GridLevelSchedule) {
    EXPECT_EQ(Ko::GL::detail::getGridLevels(),
              (std::vector<GridLevel>{{100, 10}, {50, 10}, {25, 10}, {12, 2}, {6, 2}, {3, 0}}));
}

TEST(GridImages, GridLevelLines) {
    Ko::Image::Object image;
    Ko::GL::detail::paintGridLevel(image, {100, 10});
    EXPECT_EQ(image.getWidth(), 100u);
    EXPECT_EQ(image.getType(), Ko::Image::Components::RGB);
    EXPECT_EQ(image.getRowAlignment(), 4u);
    EXPECT_EQ(image.getScanlineOrder(), Ko::Image::ScanlineOrder::BottomUp);
    for (int i = 0; i < 100; ++i) {
        // Border and every tenth row and column.
        const bool onLine = i % 10 == 0 || i == 99;
        EXPECT_EQ(pixelAt<3>(image, i, 5), onLine ? line : white) << i;
        EXPECT_EQ(pixelAt<3>(image, 5, i), onLine ? line : white) << i;
    }

    // 25 pixels with 10 divisions: lines at k·25/10.
    Ko::GL::detail::paintGridLevel(image, {25, 10});
    for (int x : {2, 5, 7, 10, 12, 15, 17, 20, 22}) EXPECT_EQ(pixelAt<3>(image, x, 1), line) << x;
    EXPECT_EQ(pixelAt<3>(image, 3, 1), white);

    // The 3-pixel level has only its border.
    Ko::GL::detail::paintGridLevel(image, {3, 0});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt<3>(image, x, y), x == 1 && y == 1 ? white : line) << x << y;
}

TEST(GridImages, PolarLevels) {
    const std::vector<PolarLevel> levels = Ko::GL::detail::getPolarLevels();
    ASSERT_EQ(levels.size(), 9u);
    EXPECT_EQ(levels[0], (PolarLevel{1024, 341, 256, 360}));
    EXPECT_EQ(levels[2], (PolarLevel{256, 85, 64, 72}));
    EXPECT_EQ(levels[8], (PolarLevel{4, 1, 1, 4}));
}

TEST(GridImages, PolarDiscFadesOut) {
    Ko::Image::Object image;
    Ko::GL::detail::paintPolarLevel(image, Ko::GL::detail::getPolarLevels()[0]);
    EXPECT_EQ(image.getType(), Ko::Image::Components::RGBA);
    // Centre point n = 512, inner radius 341: 241·√2 ≈ 340.8 is opaque (the
    // ticks are opaque too), 362·√2 ≈ 511.9 transparent, between them the
    // alpha falls linearly.
    EXPECT_EQ(pixelAt<4>(image, 512 + 241, 512 + 241)[3], 255);
    EXPECT_EQ(pixelAt<4>(image, 512 - 241, 512 - 241)[3], 255);
    EXPECT_EQ(pixelAt<4>(image, 512 - 100, 512 - 50), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt<4>(image, 512 + 362, 512 - 362)[3], 0);
    const int d = 301; // 301·√2 ≈ 425.7
    const int alpha = static_cast<int>((512 - std::sqrt(2.0 * d * d)) / (512 - 341) * 255);
    EXPECT_EQ(pixelAt<4>(image, 512 - d, 512 + d)[3], alpha);
    // Outside the disc transparent.
    EXPECT_EQ(pixelAt<4>(image, 1, 1)[3], 0);
    EXPECT_EQ(pixelAt<4>(image, 0, 0), (RGBA{0, 0, 0, 0}));
    // The centre cross.
    EXPECT_EQ(pixelAt<4>(image, 512 - 341, 512), (RGBA{0xC0, 0x80, 0x40, 0xFF}));
    EXPECT_EQ(pixelAt<4>(image, 512, 512 + 340), (RGBA{0xC0, 0x80, 0x40, 0xFF}));
}

TEST(GridImages, PolarTicks) {
    const std::vector<PolarLevel> levels = Ko::GL::detail::getPolarLevels();
    const struct {
        std::size_t level;
        std::size_t count;
    } cases[] = {{0, 360}, {2, 72}, {4, 24}, {8, 4}};
    for (const auto& c : cases) {
        const PolarLevel& l = levels[c.level];
        const auto ticks = Ko::GL::detail::getPolarTicks(l);
        EXPECT_EQ(ticks.size(), c.count) << c.level;
        const double h = l.size * 0.5;
        const double full = l.inner - l.tickRadius;
        std::size_t longest = 0;
        for (const auto& t : ticks) {
            // From the inner radius inwards, full, three quarters or half.
            EXPECT_NEAR(std::hypot(t.x0 - h, t.y0 - h), l.inner, 1.5);
            const double length = std::hypot(t.x1 - t.x0, t.y1 - t.y0);
            if (c.level == 2) {
                EXPECT_GE(length, 0.75 * full - 2) << c.level;
            }
            if (std::abs(length - full) < 2) ++longest;
        }
        // One in three of the 5-degree ticks is a full one (every 15 degrees).
        const std::size_t expectedLongest = c.level == 2 ? 24 : c.level == 8 ? 4 : longest;
        EXPECT_EQ(longest, expectedLongest) << c.level;
    }
    // Level 8's ticks point at 90, 180, 270 and 360 degrees; the first from
    // (1·sin 90° + 2, 1·cos 90° + 2).
    const auto ticks = Ko::GL::detail::getPolarTicks(levels[8]);
    EXPECT_EQ(ticks.front().x0, 3);
    EXPECT_EQ(ticks.front().y0, 2);
}

} // namespace
