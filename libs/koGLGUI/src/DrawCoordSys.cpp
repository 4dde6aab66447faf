// The coordinate-system corner.
#include "koGLGUI/DrawCoordSys.h"

#include "FloatToInt.h"

#include <koGL/DrawCoordSys.h>

#include <QtGui/QColor>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <utility>

namespace Ko::GL::GUI {

namespace DrawCoordSys {

namespace {

// Paints the axis corner and builds its default colours. Both public functions end in drawAxes,
// which sorts the axes by depth, then draws each line and, if labels are given, its text. The
// default colours are computed at load time in two steps, table first and public array second, and
// that order must stay. The struct is there because a function cannot return a bare array.
struct ColorTable {
    int rows[3][4];
};

ColorTable makeColorsDefault() {
    ColorTable table{};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c)
            table.rows[k][c] = detail::truncToInt(Ko::GL::DrawCoordSys::colorsDefault[k][c] * 255.0f);
    return table;
}

// koGL's float table is constant-initialised, so it is ready whatever order
// the libraries load in.
const ColorTable colorTable = makeColorsDefault();

} // namespace

// Reads colorTable, so it has to stay below it: dynamic initialisation within a source file runs
// from top to bottom.
const int colorsDefault[3][4] = {
    {colorTable.rows[0][0], colorTable.rows[0][1], colorTable.rows[0][2], colorTable.rows[0][3]},
    {colorTable.rows[1][0], colorTable.rows[1][1], colorTable.rows[1][2], colorTable.rows[1][3]},
    {colorTable.rows[2][0], colorTable.rows[2][1], colorTable.rows[2][2], colorTable.rows[2][3]},
};

const char* const labelsDefault[3] = {"X", "Y", "Z"};

} // namespace DrawCoordSys

namespace {

/// A colour component scaled in single precision, truncated, clamped to
/// 0 … 255 (NaN gives 0).
int scaleComponent(int value, float factor) {
    const float v = float(value) * factor;
    // The negated test also catches NaN. Both limits are checked before the cast, since converting
    // an out-of-range float to int is undefined. For example, 153 × 0.5 gives 76, and 204 × 1.5 is
    // cut to 255.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return int(v);
}

void drawAxes(QPainter& painter, int x, int y, const Matrix4x4T<float>& m, const char* const labels[],
              const int colors[][4], float factorColor, float factorLength, float factorAlpha) {
    const QPen savedPen = painter.pen();
    // Truncated once here so that lines and labels share one whole length: a factor of 1.04 gives
    // 20.8, so 20 pixels.
    const int lengthPixels = detail::truncToInt(factorLength * 20.0f);
    const float length = float(lengthPixels);

    // Stable insertion sort by the toward-the-viewer component: the axis
    // pointing farthest away is drawn first, the nearest lies on top. Plain
    // comparisons keep it defined for NaN.
    int order[3] = {0, 1, 2};
    // With toward-the-viewer values 0.5, -0.2 and 0.1 for x, y and z, the order becomes y, z, x.
    // The strict comparison leaves equal axes in place.
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && m[8 + order[j]] < m[8 + order[j - 1]]; --j) std::swap(order[j], order[j - 1]);

    int textHeight = 0;
    int labelDistance = 0;
    QFontMetrics metrics(painter.font());
    if (labels) {
        textHeight = metrics.height();
        // Measured from the origin to the label's centre. With a 4 pixel space, a height of 16 and
        // lines of 20 this is 4 + 8 + 20 = 32.
        labelDistance = metrics.horizontalAdvance(QLatin1Char(' ')) + textHeight / 2 + lengthPixels;
    }

    const float fx = float(x);
    const float fy = float(y);
    for (const int k : order) {
        // Starts from the caller's pen each time, so width and style carry over and only the
        // colour changes.
        QPen pen(savedPen);
        pen.setColor(QColor(scaleComponent(colors[k][0], factorColor), scaleComponent(colors[k][1], factorColor),
                            scaleComponent(colors[k][2], factorColor), scaleComponent(colors[k][3], factorAlpha)));
        painter.setPen(pen);
        // Screen y grows downwards, so the up component is subtracted. From (40, 40) with length
        // 20, an axis with right 0.5 and up 0.5 ends at (50, 30).
        painter.drawLine(x, y, detail::truncToInt(fx + length * m[k]), detail::truncToInt(fy - length * m[4 + k]));
        if (!labels) continue;
        const QString text = QString::fromUtf8(labels[k]);
        const int width = metrics.horizontalAdvance(text);
        const float distance = float(labelDistance);
        // Half the text size is taken off to get from the label's centre to the top left corner
        // that drawText expects.
        const int xl = detail::truncToInt(fx + distance * m[k] - float(width / 2));
        const int yl = detail::truncToInt(fy - distance * m[4 + k] - float(textHeight / 2));
        painter.drawText(xl, yl, width, textHeight, Qt::AlignHCenter | Qt::AlignVCenter, text);
    }
    painter.setPen(savedPen);
}

} // namespace

void drawCoordSys(QPainter& painter, int x, int y, const Matrix4x4T<float>& m, const int colors[][4], float factorColor,
                  float factorLength, float factorAlpha) {
    drawAxes(painter, x, y, m, nullptr, colors, factorColor, factorLength, factorAlpha);
}

void drawLabeledCoordSys(QPainter& painter, int x, int y, const Matrix4x4T<float>& m, const char* const labels[],
                         const int colors[][4], float factorColor, float factorLength, float factorAlpha) {
    drawAxes(painter, x, y, m, labels, colors, factorColor, factorLength, factorAlpha);
}

} // namespace Ko::GL::GUI
