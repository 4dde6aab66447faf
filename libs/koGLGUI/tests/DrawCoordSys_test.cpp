// The coordinate-system corner, painted into images.
#include <koGLGUI/DrawCoordSys.h>

#include <koGL/DrawCoordSys.h>
#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <functional>

namespace {

using Ko::Matrix4x4T;
using M = Matrix4x4T<float>;
namespace DCS = Ko::GL::GUI::DrawCoordSys;

// The origin sits in the middle of the 128 x 128 images of paint(), so that arms of 20 pixels and
// their labels have room on every side.
constexpr int X0 = 64, Y0 = 64;

// Each picture starts from the same white ground and the same black pen, 2 pixels wide, so two
// results can be compared pixel by pixel. A draw that does nothing yields the plain white image
// that other tests compare against.
QImage paint(const std::function<void(QPainter&)>& draw) {
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 2));
    draw(painter);
    return image;
}

// Drops the alpha entry, which is 255 for all three axes, so the opaque QColor still matches what
// is painted at factorAlpha 1.
QColor colorOf(int k) { return QColor(DCS::colorsDefault[k][0], DCS::colorsDefault[k][1], DCS::colorsDefault[k][2]); }

TEST(DrawCoordSys, DefaultTables) {
    const int expected[3][4] = {{178, 0, 0, 255}, {0, 153, 0, 255}, {0, 0, 204, 255}};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(expected[k][c], DCS::colorsDefault[k][c]) << k << ", " << c;
            // The byte table has to agree with the float table of koGL. The cast truncates: a
            // component of 0.7 gives 178.5 and so 178.
            EXPECT_EQ(int(Ko::GL::DrawCoordSys::colorsDefault[k][c] * 255.0f), DCS::colorsDefault[k][c]);
        }
    EXPECT_STREQ("X", DCS::labelsDefault[0]);
    EXPECT_STREQ("Y", DCS::labelsDefault[1]);
    EXPECT_STREQ("Z", DCS::labelsDefault[2]);
}

TEST(DrawCoordSys, IdentityEqualsPlainPainterCalls) {
    KoTest::qtApp();
    const QImage drawn = paint([](QPainter& p) {
        Ko::GL::GUI::drawLabeledCoordSys(p, X0, Y0, M(), DCS::labelsDefault, DCS::colorsDefault, 1, 1, 1);
    });
    const QImage reference = paint([](QPainter& p) {
        const QPen base = p.pen();
        const QFontMetrics metrics(p.font());
        const int h = metrics.height();
        // Distance of a label's centre from the origin: one space, half a line height and the 20
        // pixels of the arm. With a space of 4 and a height of 16 that is 4 + 8 + 20 = 32.
        const int d = metrics.horizontalAdvance(QLatin1Char(' ')) + h / 2 + 20;
        const char* labels[3] = {"X", "Y", "Z"};
        // Image rows grow downwards, so the Y arm ends at Y0 - 20. Z points along the line of
        // sight and shrinks to a point.
        const int ends[3][2] = {{X0 + 20, Y0}, {X0, Y0 - 20}, {X0, Y0}};
        const int dirs[3][2] = {{1, 0}, {0, -1}, {0, 0}};
        for (int k = 0; k < 3; ++k) { // all depths 0: X, Y, Z
            QPen pen(base);
            pen.setColor(colorOf(k));
            p.setPen(pen);
            p.drawLine(X0, Y0, ends[k][0], ends[k][1]);
            const int w = metrics.horizontalAdvance(QString::fromUtf8(labels[k]));
            // The box is centred on the label's point by taking off half its size. The integer
            // halves matter, since a shift of one pixel would break the exact image comparison.
            p.drawText(X0 + d * dirs[k][0] - w / 2, Y0 + d * dirs[k][1] - h / 2, w, h,
                       Qt::AlignHCenter | Qt::AlignVCenter, QString::fromUtf8(labels[k]));
        }
    });
    EXPECT_EQ(reference, drawn);
    // Halfway along the arm, clear of both the dot of Z at the origin and the label.
    EXPECT_EQ(colorOf(0).rgb(), drawn.pixel(X0 + 10, Y0));
    EXPECT_EQ(colorOf(1).rgb(), drawn.pixel(X0, Y0 - 10));
    EXPECT_EQ(colorOf(2).rgb(), drawn.pixel(X0, Y0)); // Z last, on the origin
}

TEST(DrawCoordSys, DrawnFromFarthestToNearestWithStableTies) {
    KoTest::qtApp();
    // X and Y both point right: the one drawn later covers the other.
    struct Case {
        float depthX, depthY;
        // Index of the axis whose colour must show where both overlap: 0 for X, 1 for Y.
        int onTop;
    };
    // The axis of greater depth value is nearer and is painted last. On equal depths the order
    // stays X, Y, so Y covers X.
    const Case cases[] = {{0.5f, -0.5f, 0}, {-0.5f, 0.5f, 1}, {0.0f, 0.0f, 1}, {-0.2f, -0.2f, 1}};
    for (const Case& c : cases) {
        // The values are given row by row: the first row lets X and Y both run to the right, the
        // third holds their depths. The Z column is zero, so Z cannot reach the sampled pixel 10
        // to the right.
        M m(1, 1, 0, 0, 0, 0, 0, 0, c.depthX, c.depthY, 0, 0, 0, 0, 0, 1);
        const QImage drawn =
            paint([&](QPainter& p) { Ko::GL::GUI::drawCoordSys(p, X0, Y0, m, DCS::colorsDefault, 1, 1, 1); });
        EXPECT_EQ(colorOf(c.onTop).rgb(), drawn.pixel(X0 + 10, Y0)) << c.depthX << ", " << c.depthY;
    }
}

TEST(DrawCoordSys, Factors) {
    KoTest::qtApp();
    const QImage white = paint([](QPainter&) {});
    // factorColor 2: red 356 clamped to 255.
    QImage drawn = paint([](QPainter& p) { Ko::GL::GUI::drawCoordSys(p, X0, Y0, M(), DCS::colorsDefault, 2, 1, 1); });
    EXPECT_EQ(qRgb(255, 0, 0), drawn.pixel(X0 + 10, Y0));
    // Green is clamped in the same way, 2 * 153 = 306 to 255, while the zero components stay 0.
    EXPECT_EQ(qRgb(0, 255, 0), drawn.pixel(X0, Y0 - 10));
    // A negative factorAlpha: every axis transparent.
    drawn = paint(
        [](QPainter& p) { Ko::GL::GUI::drawLabeledCoordSys(p, X0, Y0, M(), nullptr, DCS::colorsDefault, 1, 1, -1); });
    EXPECT_EQ(white, drawn);
    // factorLength 0.04: no line length, labels one space and half a line
    // from the origin.
    drawn = paint([](QPainter& p) {
        // The arm would be 20 * 0.04 = 0.8 pixel, and the expected picture has it as 0, not
        // rounded up to 1.
        Ko::GL::GUI::drawLabeledCoordSys(p, X0, Y0, M(), DCS::labelsDefault, DCS::colorsDefault, 1, 0.04f, 1);
    });
    const QImage reference = paint([](QPainter& p) {
        const QPen base = p.pen();
        const QFontMetrics metrics(p.font());
        const int h = metrics.height();
        const int d = metrics.horizontalAdvance(QLatin1Char(' ')) + h / 2;
        const int dirs[3][2] = {{1, 0}, {0, -1}, {0, 0}};
        for (int k = 0; k < 3; ++k) {
            QPen pen(base);
            pen.setColor(colorOf(k));
            p.setPen(pen);
            // A line from a point to itself still leaves a dot of the pen's width, so the
            // reference has to draw it too.
            p.drawLine(X0, Y0, X0, Y0);
            const QString text = QString::fromUtf8(DCS::labelsDefault[k]);
            const int w = metrics.horizontalAdvance(text);
            p.drawText(X0 + d * dirs[k][0] - w / 2, Y0 + d * dirs[k][1] - h / 2, w, h,
                       Qt::AlignHCenter | Qt::AlignVCenter, text);
        }
    });
    EXPECT_EQ(reference, drawn);
}

TEST(DrawCoordSys, NullLabelsDrawTheBareCrossAndThePenIsRestored) {
    KoTest::qtApp();
    // A turned view, so that the axes have lengths and depths of all kinds.
    const M m = M::makeRotation(Ko::Vector3T<float>(1, 2, 3), Ko::DegreeT<float>(40));
    const QImage bare =
        paint([&](QPainter& p) { Ko::GL::GUI::drawCoordSys(p, X0, Y0, m, DCS::colorsDefault, 1, 1.5f, 1); });
    QPen before, after;
    const QImage labelled = paint([&](QPainter& p) {
        // The pens are read inside the callback, because the painter exists only while paint()
        // runs.
        before = p.pen();
        Ko::GL::GUI::drawLabeledCoordSys(p, X0, Y0, m, nullptr, DCS::colorsDefault, 1, 1.5f, 1);
        after = p.pen();
    });
    EXPECT_EQ(bare, labelled);
    EXPECT_EQ(before, after);
    // Guards the comparison above, which two blank images would pass as well.
    EXPECT_NE(paint([](QPainter&) {}), bare);
}

} // namespace
