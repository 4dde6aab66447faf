// The normal 2-D pass of a project mirror (10 000 bodies, 2 000 buffer
// labels anchored at bodies, laid out once beforehand) into a 1280 × 720
// QImage, beside plain QPainter calls that draw the same rectangles and
// texts at the same places. Offscreen.
#include "../Ratio.h"

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGUI/Buffer.h>
#include <koTesuKestGUI/Project.h>
#include <koTesuKestGUI/View3d.h>

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;

constexpr int Width = 1280, Height = 720;
constexpr int Side = 100; // Side × Side bodies
constexpr int NumBuffers = 2000;
// Distance between neighbouring bodies along x and y, so the grid spans Side * Step = 150 units
// each way.
constexpr double Step = 1.5;

class BenchView : public KGUI::View3d {
public:
    BenchView() : View3d({}, {}) {
        drawModes.set(DrawModeAll);
        resize(Width, Height);
    }
    using View3d::getKestGUIMap;
};

struct Model {
    RefT<Kest::Project> project{new Kest::Project()};
    std::vector<RefT<Kest::Body>> bodies;
    std::vector<RefT<Kest::Buffer>> buffers;
    // Bodies must exist before the buffers, since each buffer's resource points at one of them.
    // They are stored row by row, so bodies[y * Side + x] is the body in column x of row y.
    Model() {
        // One replace each: the project's collision matrix grows with every
        // replace of its bodies.
        std::vector<RefT<Ko::Kest::Object>> bodyPtrs, bufferPtrs;
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                RefT<Kest::Body> body(new Kest::Body());
                // Row-major 4 × 4 matrix with the translation in the last column: body 205 (x = 5,
                // y = 2) lands at (7.5, 3, 0).
                body->mat.set(std::vector<double>{1, 0, 0, x * Step, 0, 1, 0, y * Step, 0, 0, 1, 0, 0, 0, 0, 1});
                bodyPtrs.emplace_back(body.get());
                bodies.push_back(body);
            }
        project->bodies.set(bodyPtrs);
        for (int i = 0; i < NumBuffers; ++i) {
            RefT<Kest::Buffer> buffer(new Kest::Buffer());
            buffer->name.set("buffer" + std::to_string(i));
            // Every fifth body gets one label. The last index is 1999 * 5 = 9995, so NumBuffers *
            // 5 must not exceed Side * Side.
            buffer->resource.set(PtrT<Ko::Kest::Object>(bodies[static_cast<std::size_t>(i * 5)].get()));
            bufferPtrs.emplace_back(buffer.get());
            buffers.push_back(buffer);
        }
        project->buffers.set(bufferPtrs);
    }
};

/// The grid of bodies onto normalised device coordinates −1 … 1.
Ko::Matrix4x4T<float> gridToNDC() {
    // Scales 150 units to the width 2 of the device range, and the −1 in the matrix moves the
    // origin to the corner. Column 0 goes to −1 and column 99 (x = 148.5) to 0.98.
    const float s = static_cast<float>(2.0 / (Side * Step));
    return Ko::Matrix4x4T<float>(s, 0, 0, -1, 0, s, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1);
}

void BM_ProjectLabels_vs_QPainter(benchmark::State& state) {
    Model model;
    BenchView view;
    const RefT<KGUI::Project> mirror(view.getKestGUIMap().get(RefT<Kest::DataClass>(model.project)));
    // A mirror without all its labels would make the comparison meaningless, so the run ends here.
    if (!mirror || mirror->getBuffers().size() != NumBuffers) std::abort();
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    const auto pass = [&] {
        QPainter painter(&image);
        KGUI::Context ctx(view, painter, gridToNDC());
        mirror->paint(ctx);
    };
    // Has to come before the loop below, which copies the labels' rectangles and text positions,
    // and it keeps the layout out of the timing.
    pass(); // lays the labels out

    struct Label {
        QRect rect;
        QPoint text;
        QString string;
    };
    std::vector<Label> labels;
    const int b = view.labelBorder.get(), mx = view.labelMarginX.get(), icon = view.labelIconSize.get();
    for (const RefT<KGUI::Buffer>& m : mirror->getBuffers()) {
        const QRect r = m->getRect();
        // The text starts after the border, a margin, the icon and a second margin; getYText is
        // taken as an offset from the rectangle's top.
        labels.push_back({r, QPoint(r.x() + b + mx + icon + mx, r.y() + m->getYText()), m->getText()});
    }
    const QPalette& palette = view.palette();
    QColor fill = palette.color(QPalette::Base);
    fill.setAlpha(128);
    const QColor frame = palette.color(QPalette::Dark), text = palette.color(QPalette::Text);
    // Uses only values copied beforehand, so the timed part is QPainter work alone. The pen
    // changes twice per label because text and frame differ in colour and width.
    const auto plain = [&] {
        QPainter painter(&image);
        QPen framePen(frame);
        framePen.setWidth(b);
        for (const Label& l : labels) {
            painter.fillRect(l.rect, fill);
            painter.setPen(QPen(text));
            painter.drawText(l.text, l.string);
            painter.setPen(framePen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(l.rect);
        }
    };
    koBench::ratio(state, pass, plain);
}
BENCHMARK(BM_ProjectLabels_vs_QPainter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed. The last
    // argument 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
