// The select-and-place tool's drag move over a scene of 1000 bodies, 200 of
// them with a frame that matches the dragged body's grab frame: per pointer
// position one move in state 3 with frame matching on (the pick under the
// cursor that aligns the grid, the match frames in the pick window, the grid
// point, the preview transform; no paint) beside the editor view's pickGL
// alone at the same positions. And the time of one relaxation step of 200
// grab-frame labels. On an X server with Mesa's software renderer (run
// through scripts/xvfb-test.sh); without a display it says so and stops.
#include "../Ratio.h"
#include "CubeProto.h"

#include <koKestGUI/ObjectMimeData.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKestGUI/SelectAndPlace.h>
#include <koTesuKestGUI/View3d.h>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The benchmark's look inside the tool.
struct SelectAndPlaceAccess {
    static int state(const SelectAndPlace& t) { return t.state; }
    static std::size_t numMatchFrames(const SelectAndPlace& t) { return t.matchFrames.size(); }
    static std::vector<SelectAndPlace::RefCS>& refCSes(SelectAndPlace& t) { return t.refCSes; }
    static bool relax(SelectAndPlace& t) { return t.updateRefCSLabels(); }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Access = KGUI::SelectAndPlaceAccess;
using Ko::PtrT;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

constexpr int Width = 800, Height = 500;
constexpr int Columns = 40, Rows = 25; // 1000 bodies
constexpr int MatchEvery = 5;          // 200 of them with a matching frame
constexpr double Step = 1.5;

RefT<Kest::Frame> addFrame(Kest::Body& body, const M& matL, const std::string& role, const std::string& matchRole) {
    RefT<Kest::Frame> frame(new Kest::Frame());
    frame->matL.set(16, matL.m);
    frame->role.set(role);
    RefT<Kest::FrameMatch> m(new Kest::FrameMatch());
    m->role.set(matchRole);
    frame->matches.add(RefT<Ko::Kest::Object>(m));
    body.frames.add(RefT<Ko::Kest::Object>(frame));
    return frame;
}

RefT<Kest::Body> makeBody(Kest::BodyProto& proto, const V& pos) {
    RefT<Kest::Body> body(new Kest::Body());
    const M mat = M::makeTranslation(pos);
    body->mat.set(std::vector<double>(mat.m, mat.m + 16));
    body->bodyProto.set(PtrT<Ko::Kest::Object>(&proto));
    return body;
}

class BenchView : public KGUI::View3d {
public:
    BenchView() : View3d({}, {}) {
        fxaa.set(false);
        showCoordSys.set(false);
        shadow.set(false);
        matCam.set(M::makeTranslation({Columns * Step / 2, Rows * Step / 2, 35}));
        resize(Width, Height);
    }
    ~BenchView() override { releaseGL(); }
    using View3d::makeMouseContext;

    /// The tool reads Shift and Ctrl a few times per move; on X each read
    /// is a round trip to the server.
    bool askServerForModifiers = false;

protected:
    Qt::KeyboardModifiers getKeyboardModifiers() const override {
        return askServerForModifiers ? View3d::getKeyboardModifiers() : Qt::NoModifier;
    }
};

/// The scene, the dragged body (in the scene too, with the grab frame of
/// role "a") and the tool in the middle of its drag.
struct Scene {
    RefT<Kest::BodyProto> proto = koBenchKestGUI::makeCubeProto();
    std::vector<RefT<Kest::Body>> bodies;
    RefT<Kest::Body> dragged = makeBody(*proto, V(-5, -5, 0));
    std::vector<RefT<Ko::Kest::Object>> payload{RefT<Ko::Kest::Object>(dragged)};
    std::unique_ptr<QMimeData> data;
    RefT<KGUI::InputManager> manager{new KGUI::InputManager()};
    RefT<KGUI::SelectAndPlace> tool{new KGUI::SelectAndPlace()};
    BenchView view; // goes first, releasing the tool's GL objects
    std::vector<QPoint> points;
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    Scene() {
        std::vector<PtrT<Kest::DataClass>> scene;
        for (int y = 0; y < Rows; ++y)
            for (int x = 0; x < Columns; ++x) {
                bodies.push_back(makeBody(*proto, V(x * Step, y * Step, 0)));
                if (bodies.size() % MatchEvery == 0)
                    addFrame(*bodies.back(), M::makeTranslation({0.5, 0.5, 1}), "b", "a");
                scene.emplace_back(bodies.back());
            }
        addFrame(*dragged, M(), "a", "b");
        scene.emplace_back(dragged);
        view.scene.set(scene);
        view.setInputManager(manager);
        manager->focus(*tool);
        tool->match.set(true);
        tool->alignGrid.set(true); // each move also picks the object under the cursor
        data.reset(Ko::Kest::GUI::createMimeData({}, &payload));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) {
            std::fprintf(stderr, "PlaceMove_bench: the view was not exposed\n");
            std::exit(1);
        }
        QPaintEvent paint(QRect(0, 0, Width, Height));
        QCoreApplication::sendEvent(&view, &paint); // GL objects are made at the first frame
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                points.emplace_back(Width / 10 + x * Width / 12, Height / 10 + y * Height / 12);
        // The pointer passes over the view first: the tool binds itself.
        QMouseEvent hover(QEvent::MouseMove, points.front(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &hover);
        QDragEnterEvent enter(points.front(), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        KGUI::MouseContext ctx = view.makeMouseContext(points.front());
        const bool entered = manager->emitDragEnter(view, enter, ctx);
        if (!entered || Access::state(*tool) != 3 || Access::numMatchFrames(*tool) != bodies.size() / MatchEvery) {
            std::fprintf(stderr, "PlaceMove_bench: the drag did not start with %zu match frames (%d, state %d, %zu)\n",
                         bodies.size() / MatchEvery, int(entered), Access::state(*tool), Access::numMatchFrames(*tool));
            std::exit(1);
        }
    }
    ~Scene() { Ko::Kest::GUI::withdrawObjs(payload); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool move(const QPoint& p) {
        QDragMoveEvent e(p, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        KGUI::MouseContext ctx = view.makeMouseContext(p);
        return manager->emitDragMove(view, e, ctx);
    }
};

void BM_PlaceMove_vs_PickGL(benchmark::State& state) {
    Scene s;
    s.view.askServerForModifiers = state.range(0) != 0;
    state.SetLabel(s.view.askServerForModifiers ? "modifiers asked of the X server" : "modifiers answered locally");
    int done = 0, hits = 0;
    koBench::ratio(
        state,
        [&] {
            for (const QPoint& p : s.points) done += s.move(p) ? 1 : 0;
        },
        [&] {
            for (const QPoint& p : s.points) {
                KGUI::MouseContext ctx = s.view.makeMouseContext(p);
                hits += s.view.pickGL(ctx).second ? 1 : 0;
            }
        });
    benchmark::DoNotOptimize(hits);
    state.counters["moves"] = done;
}
BENCHMARK(BM_PlaceMove_vs_PickGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double msPerLabelStep = 0; // of the last run

/// One relaxation step of 200 grab-frame labels crowded into 300 × 200
/// pixels.
void BM_LabelRelaxStep200(benchmark::State& state) {
    RefT<KGUI::SelectAndPlace> tool(new KGUI::SelectAndPlace());
    std::vector<KGUI::SelectAndPlace::RefCS>& labels = Access::refCSes(*tool);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> x(0, 300), y(0, 200), a(0, 6.283185307179586);
    labels.resize(200);
    for (auto& r : labels) {
        r.rect = QRectF(0, 0, 14, 12);
        r.rect.moveCenter(QPointF(x(random), y(random)));
        const double angle = a(random);
        r.dir = Ko::Vector2T<float>(float(std::cos(angle)), float(std::sin(angle)));
    }
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    std::int64_t steps = 0;
    int moving = 0;
    for (auto _ : state) {
        moving += Access::relax(*tool) ? 1 : 0;
        ++steps;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(moving);
    msPerLabelStep = steps ? ms / double(steps) : 0.0;
}
BENCHMARK(BM_LabelRelaxStep200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("PlaceMove_bench skipped: no X display (scripts/xvfb-test.sh gives it one)\n");
        return 0;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (msPerLabelStep > 0) std::printf("label relaxation: %.4f ms per step for 200 labels\n", msPerLabelStep);
    return 0;
}
