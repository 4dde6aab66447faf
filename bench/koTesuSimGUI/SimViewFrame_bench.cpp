// The simulation view's tick and frame while the cell moves, beside the GL
// mirror's update and render of the same cell on the same context: 100 arms
// of ten revolute links on fixed bases (1000 moving bodies of one
// 12-triangle box), 100 buffers with labels on the bases, snap marks on,
// one body selected, hover highlight on, 512 × 512 pixels.
#include <koGL/GL.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSimGL/Project.h>
#include <koTesuSimGL/Render.h>
#include <koTesuSimGUI/View3d.h>

#include "../Ratio.h"

#include <benchmark/benchmark.h>

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLPaintDevice>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace Sim = Ko::Tesu::Sim;
namespace SGL = Ko::Tesu::Sim::GL;
using Ko::PtrT;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

constexpr int NumArms = 100, NumLinks = 10, Size = 512;

/// A box of 12 triangles around the origin, 0.2 wide.
RefT<Kest::BodyProto> makeBox(RefT<Kest::GState>& gstate, RefT<Kest::Material>& material) {
    material = RefT<Kest::Material>(
        new Kest::Material(Kest::Material::ColorMode(0), {0, 0, 0}, {0.6, 0.6, 0.6}, {0, 0, 0}, {0.2, 0, 0}, 0, 1));
    gstate = RefT<Kest::GState>(new Kest::GState());
    gstate->frontMaterial.set(PtrT<Ko::Kest::Object>(material.get()));
    gstate->lighting.set(true);
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    const float h = 0.1f;
    std::vector<float> v;
    for (int i = 0; i < 8; ++i) v.insert(v.end(), {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    std::vector<unsigned> idcs = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                  2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    Kest::BodyProto::GeoManager m(*proto, "box");
    m.getVtxBuffer(Ko::Tesu::Vertex::TypePos) = Ko::Tesu::BufferT<float>(std::move(v));
    m.getTriIndexBuffers()[Ko::Tesu::Vertex::TypePos][gstate] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    m.commit();
    return proto;
}

/// The arms on snapping bases, a labelled buffer on every base, a manager
/// with a shared image and the viewer's.
struct Cell {
    Sim::Manager manager{2};
    Sim::Project& project = manager.getProject();
    Sim::ManagerImg shared{manager, 0};
    RefT<Sim::ProjectImg> viewer{new Sim::ProjectImg(manager, 1)};
    RefT<Kest::GState> gstate;
    RefT<Kest::Material> material;
    RefT<Kest::BodyProto> box = makeBox(gstate, material);
    std::vector<RefT<Sim::Body>> bodies;
    std::vector<RefT<Sim::JointRevolute>> joints;
    std::vector<RefT<Sim::Buffer>> buffers;
    unsigned frame = 0;

    Cell() {
        const auto body = [&](const std::string& name, const M& mat, bool fix, const RefT<Kest::BodyProto>& proto) {
            bodies.emplace_back(new Sim::Body(project, Sim::SrcRef(), name, name, Sim::RoleResource, mat, V(0, 0, 0),
                                              fix, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f, proto, -1, true,
                                              true, fix));
            project.addKinBody(RefT<Sim::Kin::Body>(new Sim::Kin::Body(*bodies.back())));
            return bodies.back();
        };
        for (int a = 0; a < NumArms; ++a) {
            M at = M::makeTranslation({double(a % 10) - 4.5, double(a / 10) - 4.5, 0});
            RefT<Sim::Body> prev = body("base" + std::to_string(a), at, true, RefT<Kest::BodyProto>());
            buffers.emplace_back(new Sim::Buffer(project, Sim::SrcRef(), "buffer" + std::to_string(a),
                                                 "buffer" + std::to_string(a), PtrT<Sim::Body>(prev), M()));
            for (int l = 0; l < NumLinks; ++l) {
                const M jointAt = at;
                at = at * M::makeTranslation({0.08, 0, 0.05});
                const std::string name = std::to_string(a) + "_" + std::to_string(l);
                RefT<Sim::Body> link = body("link" + name, at, false, box);
                joints.emplace_back(new Sim::JointRevolute(project, Sim::SrcRef(), "joint" + name, "joint" + name,
                                                           jointAt, PtrT<Sim::Body>(prev), PtrT<Sim::Body>(link), false,
                                                           false, V(0, 0, 1)));
                prev = link;
            }
        }
        // Images take over only states newer than their own: the compiled
        // values count from the first step.
        const Sim::Step first(manager.getStep().get() + 1);
        const auto stamp = [&](Sim::Node& node) {
            for (const auto& entry : node.getStates()) entry.second->setStep(first);
        };
        for (const RefT<Sim::Body>& b : bodies) stamp(*b);
        for (const RefT<Sim::JointRevolute>& j : joints) stamp(*j);
        for (const RefT<Sim::Buffer>& b : buffers) stamp(*b);
        manager.step();
        step();
    }
    /// New joint values, a step, both images refreshed.
    void step() {
        ++frame;
        for (std::size_t i = 0; i < joints.size(); ++i)
            joints[i]->getStateValue().set(Sim::Step(manager.getStep().get() + 1), double((frame + i) % 90) * 0.5);
        manager.step();
        shared.update();
        viewer->update(shared.getProject());
    }
};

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
    Cell cell;
    BenchView view;
    view.resize(Size, Size);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("the view was not shown");
        return;
    }
    view.drawModes.set(Kest::GUI::View3d::DrawModes(
        Kest::GUI::View3d::DrawModeBodies | Kest::GUI::View3d::DrawModeBuffers | Kest::GUI::View3d::DrawModeSnapIcons));
    view.hoverHighlight.set(true);
    view.matCam.set(camera());
    view.set(RefT<Sim::Project>(cell.viewer));
    view.sim.set(true);
    const Sim::ManagerImg::Stats stats;
    view.update(0, stats);
    view.grabFramebuffer(); // GL objects made once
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

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::printf("SimViewFrame: skipped, no X server (run it through scripts/xvfb-test.sh)\n");
        return 0;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
