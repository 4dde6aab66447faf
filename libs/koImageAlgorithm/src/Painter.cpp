// Clipping and spans of the image painter.
#include <koImageAlgorithm/Painter.h>

#include <algorithm>

namespace Ko::Image {

void Painter::fillSpan(std::int64_t x0, std::int64_t x1, std::int64_t y) {
    for (std::int64_t x = x0; x <= x1; ++x) putPixel(static_cast<int>(x), static_cast<int>(y));
}

void Painter::fillArea(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) return;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), x1 = std::min(x + w - 1, width_ - 1);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0), y1 = std::min(y + h - 1, height_ - 1);
    for (std::int64_t yy = y0; yy <= y1; ++yy) fillSpan(x0, x1, yy);
}

void Painter::drawHLine(int x, int y, int length) { fillArea(x, y, length, 1); }

void Painter::drawVLine(int x, int y, int length) { fillArea(x, y, 1, length); }

void Painter::fillRect(int x, int y, int w, int h) { fillArea(x, y, w, h); }

void Painter::drawRect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    const std::int64_t right = std::int64_t(x) + w - 1, top = std::int64_t(y) + h - 1;
    fillArea(x, y, w, 1);
    if (h > 1) fillArea(x, top, w, 1);
    if (h > 2) {
        fillArea(x, std::int64_t(y) + 1, 1, h - 2);
        if (w > 1) fillArea(right, std::int64_t(y) + 1, 1, h - 2);
    }
}

void Painter::drawLine(int x0, int y0, int x1, int y1) {
    // Step i along the longer axis puts the other coordinate at the nearest
    // pixel (halves rounded up) of the exact line. Computing it per step
    // rather than by an error sum lets the loop start and end where the
    // line enters and leaves the image: a line across the whole int range
    // costs no more than one across the image.
    const std::int64_t dx = std::int64_t(x1) - x0, dy = std::int64_t(y1) - y0;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const std::int64_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const std::int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const std::int64_t majorSign = dMajor < 0 ? -1 : 1, minorSign = dMinor < 0 ? -1 : 1;
    const std::int64_t nMajor = dMajor * majorSign, nMinor = dMinor * minorSign; // both at most 2^32 - 1
    const std::int64_t majorLimit = xMajor ? width_ : height_, minorLimit = xMajor ? height_ : width_;
    if (majorLimit <= 0 || minorLimit <= 0) return;

    // Steps whose major coordinate major0 + i·sign lies in 0 … limit − 1.
    std::int64_t iFirst = 0, iLast = nMajor;
    if (majorSign > 0) {
        iFirst = std::max(iFirst, -major0);
        iLast = std::min(iLast, majorLimit - 1 - major0);
    } else {
        iFirst = std::max(iFirst, major0 - (majorLimit - 1));
        iLast = std::min(iLast, major0);
    }
    // i·nMinor reaches 2^64 for lines across the int range: those need more
    // than 64 bits, lines of up to 2^31 pixels do not.
    const bool narrow = nMajor < (std::int64_t(1) << 31) && nMinor < (std::int64_t(1) << 31);
    for (std::int64_t i = iFirst; i <= iLast; ++i) {
        std::int64_t offset = 0;
        if (nMajor == 0)
            ; // a single point
        else if (narrow)
            offset = (i * nMinor * 2 + nMajor) / (nMajor * 2);
        else
            offset = static_cast<std::int64_t>(
                (static_cast<unsigned __int128>(i) * static_cast<unsigned __int128>(nMinor) * 2 +
                 static_cast<unsigned __int128>(nMajor)) /
                (static_cast<unsigned __int128>(nMajor) * 2));
        const std::int64_t minor = minor0 + offset * minorSign;
        if (minor < 0 || minor >= minorLimit) continue;
        const std::int64_t major = major0 + i * majorSign;
        if (xMajor)
            putPixel(static_cast<int>(major), static_cast<int>(minor));
        else
            putPixel(static_cast<int>(minor), static_cast<int>(major));
    }
}

} // namespace Ko::Image
