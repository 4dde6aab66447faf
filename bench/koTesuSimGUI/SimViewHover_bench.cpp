// A mouse move without a button over the simulation view, with the hover
// highlight and tooltips on, beside the GL project's pick of the same pixel
// alone: 100 arms of ten revolute links on snapping bases (1000 moving
// bodies of one 12-triangle box), a labelled buffer on every base, every
// node compiled from a model object with a name, 512 × 512 pixels. Each move
// goes to a new pixel on a walk that covers the picture: the scene pick of
// the labels and snap marks, the GL pick in its two passes where no label is
// hit, and the tooltip text of what was found. A pixel on a label needs no
// GL pick, so the ratio follows how much of the picture the labels cover:
// the program prints it with the parts of a move.
#include <koTest/SimArmCell.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koTesuSimGL/Project.h>
#include <koTesuSimGUI/View3d.h>

#include "../Ratio.h"
#include "SimViewBench.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace Sim = Ko::Tesu::Sim;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;

constexpr int Size = 512;

class BenchView : public Ko::Tesu::Sim::GUI::View3d {
public:
    using View3d::glProject;
    using View3d::pickGL;
    using View3d::pickGUI;
    /// The GL project's pick of the pixel in the view's draw modes, as the
    /// hover's second pass runs it, and nothing else.
    bool isectAlone(const QPoint& pos) {
        Kest::GUI::MouseContext mouse = makeMouseContext(pos);
        Sim::GL::Isect::Hit hit;
        Kest::GL::Isect::Context ctx(Kest::GL::HLModeNone, getGLDrawMode(drawModes.get()));
        glProject.isect(mouse.seg, mouse.frust, ctx, hit);
        return bool(hit.node);
    }
};

/// The n-th pixel of a walk over the picture: rows 7 pixels apart, each
/// crossed in steps of 5 pixels, so that nearby moves differ as a mouse's
/// do and the whole picture is visited.
constexpr long WalkRow = Size / 5, WalkLength = WalkRow * (Size / 7);
QPoint walk(long n) {
    const long row = (n / WalkRow) % (Size / 7);
    const long col = n % WalkRow;
    return QPoint(int(col * 5 + 2), int(row * 7 + 3));
}

void BM_SimViewHover_vs_GLIsect(benchmark::State& state) {
    KoTest::SimArmCell cell({.buffers = true, .snapBases = true, .models = true});
    BenchView view;
    view.tooltip.set(true);
    view.setFieldTooltip("name");
    if (!koBench::showSimView(state, view, Size, cell.viewerRef(), M::makeTranslation({0, 0, double(state.range(0))})))
        return;
    if (view.glProject.getBodyList().getNum() != KoTest::SimArmCell::NumArms * (KoTest::SimArmCell::NumLinks + 1)) {
        state.SkipWithError("the cell is not mirrored");
        return;
    }

    // The platform gives a move event its screen position; asking the X
    // server for it (QMouseEvent's short constructor) is not the hover's work.
    const QPoint origin = view.mapToGlobal(QPoint(0, 0));
    const auto moveTo = [&](const QPoint& pos) {
        return std::make_unique<QMouseEvent>(QEvent::MouseMove, QPointF(pos), QPointF(pos), QPointF(origin + pos),
                                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    };
    std::unique_ptr<QMouseEvent> event;
    long ours = 0, baseline = 0;
    koBench::ratioPrepared(
        state, [&] { event = moveTo(walk(ours++)); }, [&] { QCoreApplication::sendEvent(&view, event.get()); }, [] {},
        [&] { benchmark::DoNotOptimize(view.isectAlone(walk(baseline++))); });

    // What the walk meets, and the parts of a move, once over the pixels
    // walked.
    using Clock = std::chrono::steady_clock;
    Clock::duration scenePick{}, glPick{}, alone{}, move{};
    long labels = 0, bodies = 0, tooltips = 0;
    const long walked = std::min(ours, WalkLength);
    for (long n = 0; n < walked; ++n) {
        const QPoint pos = walk(n);
        const auto t0 = Clock::now();
        const bool label = !view.pickGUI(pos.x(), pos.y()).empty();
        const auto t1 = Clock::now();
        if (!label) benchmark::DoNotOptimize(view.pickGL(pos.x(), pos.y()));
        const auto t2 = Clock::now();
        const bool hit = view.isectAlone(pos);
        const auto t3 = Clock::now();
        event = moveTo(pos);
        const auto t4 = Clock::now();
        QCoreApplication::sendEvent(&view, event.get());
        const auto t5 = Clock::now();
        scenePick += t1 - t0;
        glPick += t2 - t1;
        alone += t3 - t2;
        move += t5 - t4;
        labels += label;
        bodies += !label && hit;
        tooltips += !view.toolTip().isEmpty();
    }
    if (walked > 0) {
        const auto us = [&](Clock::duration d) {
            return std::chrono::duration<double, std::micro>(d).count() / double(walked);
        };
        state.counters["labels_share"] = double(labels) / double(walked);
        state.counters["bodies_share"] = double(bodies) / double(walked);
        state.counters["move_us"] = us(move);
        state.counters["isect_us"] = us(alone);
        std::printf(
            "SimViewHover at %d: %ld pixels, %.1f %% on labels or snap marks, %.1f %% on bodies only, %.1f %% "
            "with a tooltip; per pixel: move %.1f us (scene pick %.1f, GL pick %.1f), isect alone %.1f us\n",
            int(state.range(0)), walked, 100.0 * double(labels) / double(walked),
            100.0 * double(bodies) / double(walked), 100.0 * double(tooltips) / double(walked), us(move), us(scenePick),
            us(glPick), us(alone));
    }
    view.set(RefT<Sim::Project>());
    view.update(0, Sim::ManagerImg::Stats());
}

// From 12 the whole cell, its labels over most bodies; from 6 a close-up
// where bodies show between the labels.
BENCHMARK(BM_SimViewHover_vs_GLIsect)->Arg(12)->Arg(6)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) { return koBench::runOnXServer(argc, argv, "SimViewHover"); }
