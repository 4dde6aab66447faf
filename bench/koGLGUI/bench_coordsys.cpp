// The labelled axis corner into a 256 × 256 image beside three drawLine and
// three drawText calls with the same pens and font (bench/Ratio.h).
#include "../Ratio.h"

#include <koGLGUI/DrawCoordSys.h>

#include <benchmark/benchmark.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdlib>

namespace {

namespace DCS = Ko::GL::GUI::DrawCoordSys;

void BM_DrawLabeledCoordSys_vs_PlainCalls(benchmark::State& state) {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is filled before anything is blended onto it.
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 2));
    const Ko::Matrix4x4T<float> view =
        Ko::Matrix4x4T<float>::makeRotation(Ko::Vector3T<float>(1, 2, 3), Ko::DegreeT<float>(40));
    const QFontMetrics metrics(font);
    const int h = metrics.height();
    // Distance of a label's centre from the origin: the axis length of 20, half a text line and
    // the width of a space. It is computed once, outside the timed calls.
    const int d = metrics.horizontalAdvance(QLatin1Char(' ')) + h / 2 + 20;
    koBench::ratio(
        state,
        [&] {
            Ko::GL::GUI::drawLabeledCoordSys(painter, 128, 128, view, DCS::labelsDefault, DCS::colorsDefault, 1, 1, 1);
        },
        [&] {
            // The pen is put back after the loop, so each round starts from the same one and does
            // not inherit the third axis colour.
            const QPen saved = painter.pen();
            for (int k = 0; k < 3; ++k) {
                QPen pen(saved);
                pen.setColor(QColor(DCS::colorsDefault[k][0], DCS::colorsDefault[k][1], DCS::colorsDefault[k][2]));
                painter.setPen(pen);
                // Elements k and 4 + k are the x and y parts of axis k as seen in the view. The y
                // part is subtracted because image rows grow downwards.
                painter.drawLine(128, 128, 128 + int(20 * view[k]), 128 - int(20 * view[4 + k]));
                const QString text = QString::fromUtf8(DCS::labelsDefault[k]);
                const int w = metrics.horizontalAdvance(text);
                painter.drawText(128 + int(float(d) * view[k]) - w / 2, 128 - int(float(d) * view[4 + k]) - h / 2, w, h,
                                 Qt::AlignHCenter | Qt::AlignVCenter, text);
            }
            painter.setPen(saved);
        });
}
BENCHMARK(BM_DrawLabeledCoordSys_vs_PlainCalls);

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction; the 0 keeps a
    // value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
