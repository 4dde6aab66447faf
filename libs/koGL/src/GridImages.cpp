// Painting the mip levels of the grid textures.
#include "GridImages.h"

#include <koImageAlgorithm/Painter.h>
#include <koUtil/Numeric.h>

#include <cmath>

namespace Ko::GL::detail {

namespace {

// Works out the level sizes of two mip chains, a square line grid and a polar dial, and paints
// each level. A caller takes the list of levels, then hands each entry with an image to the
// matching paint function, which sets the image's size and format before filling it. The chains
// end at 3 and 4 pixels, not at 1, so a texture built from them needs its maximum level set to the
// last entry.
constexpr std::uint32_t GridBackground = 0xFFFFFF;
constexpr std::uint32_t GridLines = 0xC08040;
constexpr std::uint32_t PolarLines = 0xFFC08040;

} // namespace

std::vector<GridLevel> getGridLevels() {
    std::vector<GridLevel> levels;
    int size = 100, divisions = 10;
    for (;;) {
        levels.push_back({size, divisions});
        // Integer halving gives the sizes OpenGL expects of successive mip levels, so 25 is
        // followed by 12.
        size /= 2;
        // Tests the size already halved: 12 < 20 turns 10 divisions into 2, and 3 < 4 turns 2 into
        // 0, which leaves only the border.
        if (size < 2 * divisions) divisions /= 5;
        if (size < 3) break;
    }
    return levels;
}

void paintGridLevel(Image::Object& image, const GridLevel& level) {
    const int s = level.size, d = level.divisions;
    image.set(Image::ScanlineOrder::BottomUp, 4, static_cast<unsigned>(s), static_cast<unsigned>(s),
              Image::Components::RGB);
    Image::Painter painter(image);
    painter.color = GridBackground;
    painter.fillRect(0, 0, s, s);
    painter.color = GridLines;
    painter.drawRect(0, 0, s, s);
    if (d > 1) {
        for (int k = 1; k < d; ++k) {
            painter.drawHLine(0, k * s / d, s);
            painter.drawVLine(k * s / d, 0, s);
        }
    }
}

std::vector<PolarLevel> getPolarLevels() {
    static const int ticks[] = {360, 360, 72, 72, 24, 24, 12, 12, 4};
    std::vector<PolarLevel> levels;
    for (int i = 0; i < 9; ++i) {
        const int s = 1024 >> i;
        levels.push_back({s, s / 3, s >> 2, ticks[i]});
    }
    return levels;
}

std::vector<PolarTick> getPolarTicks(const PolarLevel& level) {
    const int b = level.inner, q = level.tickRadius;
    const double h = level.size * 0.5;
    std::vector<PolarTick> ticks;
    for (int k = 1; k <= level.ticks; ++k) {
        const int alpha = 360 * k / level.ticks;
        // At 1024 pixels b is 341 and q is 256, so ticks end at 256 for 15 degrees, at 277 for 5
        // and at 298 for 1.
        const int r = alpha % 15 == 0 ? q : alpha % 5 == 0 ? (b + 3 * q) / 4 : (b + q) / 2;
        const double a = alpha * DegToRad;
        ticks.push_back({static_cast<int>(b * std::sin(a) + h), static_cast<int>(b * std::cos(a) + h),
                         static_cast<int>(r * std::sin(a) + h), static_cast<int>(r * std::cos(a) + h)});
    }
    return ticks;
}

void paintPolarLevel(Image::Object& image, const PolarLevel& level) {
    const int s = level.size, b = level.inner;
    image.set(Image::ScanlineOrder::BottomUp, 4, static_cast<unsigned>(s), static_cast<unsigned>(s),
              Image::Components::RGBA);
    // The disc, one quadrant's distances mirrored into all four. A painter of
    // its own, used only inline, which the compiler can keep in registers:
    // one whose address escapes to an out-of-line call would be read again
    // after every byte written.
    Image::Painter disc(image);
    const int n = (s + 1) / 2;
    const long long outer2 = static_cast<long long>(n) * n, inner2 = static_cast<long long>(b) * b;
    for (int dy = n - 1; dy >= 0; --dy) {
        for (int dx = n - 1; dx >= 0; --dx) {
            const long long d2 = static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
            // Alpha falls linearly from the inner radius to n: at 1024 pixels, distance 400 gives
            // (512 - 400) / 171 * 255 = 167. Beyond n it stays 0, which also keeps a negative
            // value out of the unsigned cast.
            std::uint32_t alpha = 0;
            if (d2 < inner2)
                alpha = 255;
            else if (d2 <= outer2)
                alpha = static_cast<std::uint32_t>((n - std::sqrt(static_cast<double>(d2))) / (n - b) * 255);
            // The colour stays white where alpha is 0, so texture filtering brings no dark fringe
            // to the rim.
            disc.color = alpha << 24 | 0xFFFFFF;
            disc.drawPoint(n + dx, n - dy);
            disc.drawPoint(n - dx, n - dy);
            disc.drawPoint(n + dx, n + dy);
            disc.drawPoint(n - dx, n + dy);
        }
    }

    // The lines come after the disc, whose points would overwrite them.
    Image::Painter painter(image);
    painter.color = PolarLines;
    const int m = static_cast<int>(s * 0.5);
    painter.drawHLine(m - b, m, 2 * b);
    painter.drawVLine(m, m - b, 2 * b);
    for (const PolarTick& t : getPolarTicks(level)) painter.drawLine(t.x0, t.y0, t.x1, t.y1);
}

} // namespace Ko::GL::detail
