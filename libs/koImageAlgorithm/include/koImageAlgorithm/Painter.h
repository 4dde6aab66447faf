// Ko::Image::Painter: points, lines and rectangles in one colour, painted
// straight into an image's pixel buffer.
//
//     Ko::Image::Object img(4, Ko::Image::ScanlineOrder::BottomUp);
//     img.set(100, 100, Ko::Image::Components::RGB);
//     Ko::Image::Painter painter(img);
//     painter.color = 0xC08040;
//     painter.drawRect(0, 0, 100, 100);
//
// Coordinates are buffer coordinates: x counts pixels within a row, y counts
// rows of the buffer as stored, so in a bottom-up image y grows upwards (with
// a texture's t). A span covers x … x + length − 1; a length of 0 or less
// paints nothing. Pixels outside the image are skipped, and the arithmetic
// runs in 64 bits, so any int arguments (INT_MIN, INT_MAX) are safe.
#pragma once

#include <koImage/Object.h>

#include <cstdint>

namespace Ko::Image {

class Painter {
public:
    /// The colour of everything painted, 0xAARRGGBB. A pixel gets R, G, B and
    /// then A (4 components), R, G, B (3), grey and A (2) or grey (1), where
    /// grey = (299 R + 587 G + 114 B + 500) / 1000.
    std::uint32_t color = 0xFF000000;

    /// Paints into `image`, whose shape must not change while the painter is
    /// used.
    explicit Painter(Object& image)
        : data_(image.getData()),
          bytesPerRow_(image.getBytesPerRow()),
          comps_(static_cast<unsigned>(image.getType())),
          width_(image.getWidth()),
          height_(image.getHeight()) {
        if (!data_ || comps_ < 1 || comps_ > 4) width_ = height_ = 0;
    }

    /// The pixel (x, y).
    void drawPoint(int x, int y) {
        // A negative coordinate turns into a huge unsigned one.
        if (static_cast<std::uint64_t>(static_cast<std::int64_t>(x)) < static_cast<std::uint64_t>(width_) &&
            static_cast<std::uint64_t>(static_cast<std::int64_t>(y)) < static_cast<std::uint64_t>(height_))
            putPixel(x, y);
    }
    /// length pixels from (x, y) along the row.
    void drawHLine(int x, int y, int length);
    /// length pixels from (x, y) along the column.
    void drawVLine(int x, int y, int length);
    /// The line from (x0, y0) to (x1, y1), both ends included, with one pixel
    /// per step along the longer axis.
    void drawLine(int x0, int y0, int x1, int y1);
    /// The one-pixel border of the w × h area at (x, y).
    void drawRect(int x, int y, int w, int h);
    /// Every pixel of the w × h area at (x, y).
    void fillRect(int x, int y, int w, int h);

private:
    void putPixel(int x, int y) {
        // Everything read before the first store: a byte store may alias
        // any member, which would make the compiler read them again.
        const std::uint32_t c = color;
        const unsigned comps = comps_;
        std::uint8_t* p = data_ + static_cast<std::uint64_t>(y) * bytesPerRow_ + static_cast<unsigned>(x) * comps;
        switch (comps) {
            case 4:
                p[0] = static_cast<std::uint8_t>(c >> 16);
                p[1] = static_cast<std::uint8_t>(c >> 8);
                p[2] = static_cast<std::uint8_t>(c);
                p[3] = static_cast<std::uint8_t>(c >> 24);
                break;
            case 3:
                p[0] = static_cast<std::uint8_t>(c >> 16);
                p[1] = static_cast<std::uint8_t>(c >> 8);
                p[2] = static_cast<std::uint8_t>(c);
                break;
            case 2: {
                const std::uint8_t grey = getGrey(c);
                p[0] = grey;
                p[1] = static_cast<std::uint8_t>(c >> 24);
                break;
            }
            case 1: p[0] = getGrey(c); break;
            default: break;
        }
    }
    static std::uint8_t getGrey(std::uint32_t c) {
        const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
    }
    /// Pixels x0 … x1 of row y, both already inside the image.
    void fillSpan(std::int64_t x0, std::int64_t x1, std::int64_t y);
    void fillArea(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);

    std::uint8_t* data_;
    std::uint64_t bytesPerRow_;
    unsigned comps_;
    std::int64_t width_; //!< 0 when the image has no pixels
    std::int64_t height_;
};

} // namespace Ko::Image
