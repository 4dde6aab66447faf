// The simulation view's tick and frame while the cell moves, beside the GL
// mirror's update and render of the same cell on the same context: 100 arms
// of ten revolute links on fixed bases (1000 moving bodies of one
// 12-triangle box), 100 buffers with labels on the bases, snap marks on,
// one body selected, hover highlight on, 512 × 512 pixels.
#include <koGL/GL.h>
#include <koTest/SimArmCell.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuSimGL/Project.h>
#include <koTesuSimGL/Render.h>
#include <koTesuSimGUI/View3d.h>

#include "../Ratio.h"
#include "SimViewBench.h"

#include <benchmark/benchmark.h>

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLPaintDevice>
#include <QtGui/QPainter>

#include <chrono>
#include <cstdio>
#include <utility>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace Sim = Ko::Tesu::Sim;
namespace SGL = Ko::Tesu::Sim::GL;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;

constexpr int NumArms = KoTest::SimArmCell::NumArms, NumLinks = KoTest::SimArmCell::NumLinks, Size = 512;

/// The view with its frame split into the GL part and the 2-D part, both on
/// the widget's frame buffer.
class BenchView : public Ko::Tesu::Sim::GUI::View3d {
public:
    using View3d::glProject;
    using View3d::simSel;
    void frameGL() {
        makeCurrent();
        ::glViewport(0, 0, Size, Size);
        onPaint(); // background, then onRender
    }
    void frame2D() {
        QOpenGLPaintDevice device(size() * devicePixelRatioF());
        QPainter painter(&device);
        onPaint(painter);
    }
    /// The render call of the view's frame, with the view's settings, over
    /// another mirror into the widget's frame buffer.
    void renderMirror(KGL::Context& ctx, SGL::Project& mirror) {
        makeCurrent();
        const double scale = getScaleToPixel();
        SGL::render(ctx, mirror, {}, defaultFramebufferObject(), Size, Size, getGLDrawMode(drawModes.get()),
                    getGLDrawMode(DrawModes(drawModes.get() | drawModesHL1.get())),
                    getGLDrawMode(DrawModes(drawModes.get() | drawModesHL2.get())), matCam.get(),
                    matProj.get() * matView.get(), makeGLLight(), shadow.get() && lightMode.get() == Sun,
                    transparency.get(), lenAxis.get() * scale, gripSize.get() * scale, thicknessHL.get(),
                    colorHL1.get(), colorHL2.get(), matHL1.get(), matHL2.get());
    }
};

const M& camera() {
    static const M pose = M::makeTranslation({0, 0, 12});
    return pose;
}

void BM_SimViewFrame_vs_GLMirror(benchmark::State& state) {
    KoTest::SimArmCell cell({.buffers = true, .snapBases = true});
    BenchView view;
    if (!koBench::showSimView(state, view, Size, cell.viewerRef(), camera())) return;
    const Sim::ManagerImg::Stats stats;
    // One body selected, as the selection code of the view would mark it.
    Sim::Node* selected = std::as_const(*cell.viewer).getBodies().getFirst()->getNext().get();
    view.simSel.insert(RefT<Sim::Node>(selected));
    view.glProject.find(selected)->setHighlight(KGL::HLModeSel, true, false);

    view.makeCurrent();
    KGL::ClassMap map;
    KGL::Context ctx;
    ctx.init(nullptr, nullptr);
    SGL::Project mirror(map);
    mirror.set(RefT<Sim::Project>(cell.viewer));
    mirror.update();
    if (mirror.getBodyList().getNum() != NumArms * (NumLinks + 1)) {
        state.SkipWithError("the cell is not mirrored");
        return;
    }
    mirror.find(selected)->setHighlight(KGL::HLModeSel, true, false);

    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, sceneTime{}, baselineTime{};
    long frames[2]{};
    koBench::ratioPrepared(
        state, [&] { cell.step(); },
        [&] {
            const auto t0 = Clock::now();
            view.update(0, stats);
            view.frameGL();
            const auto t1 = Clock::now();
            view.frame2D();
            ::glFinish();
            const auto t2 = Clock::now();
            sceneTime += t2 - t1;
            oursTime += t2 - t0;
            ++frames[0];
        },
        [&] { cell.step(); },
        [&] {
            const auto t0 = Clock::now();
            view.makeCurrent();
            mirror.update();
            view.renderMirror(ctx, mirror);
            ::glFinish();
            baselineTime += Clock::now() - t0;
            ++frames[1];
        });
    if (frames[0] && frames[1]) {
        const auto ms = [](Clock::duration d, long n) {
            return std::chrono::duration<double, std::milli>(d).count() / double(n);
        };
        state.counters["fps_view"] = 1000.0 / ms(oursTime, frames[0]);
        state.counters["fps_mirror"] = 1000.0 / ms(baselineTime, frames[1]);
        state.counters["scene2d_share"] = double(sceneTime.count()) / double(oursTime.count());
        std::printf("view %.1f fps, mirror %.1f fps, 2-D scene %.1f %% of the view's frame\n",
                    1000.0 / ms(oursTime, frames[0]), 1000.0 / ms(baselineTime, frames[1]),
                    100.0 * double(sceneTime.count()) / double(oursTime.count()));
    }
    view.makeCurrent();
    mirror.set(RefT<Sim::Project>());
    mirror.update();
    ctx.release();
    map.release();
    view.simSel.clear();
}

// A frame takes about a second on a software renderer: a fixed count.
BENCHMARK(BM_SimViewFrame_vs_GLMirror)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

int main(int argc, char** argv) { return koBench::runOnXServer(argc, argv, "SimViewFrame"); }
