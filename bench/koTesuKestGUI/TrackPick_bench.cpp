// The track editing tool's curve pick on a track of 625 cubic Bézier
// segments (10 001 tessellation vertices), at 16 pointer positions along the
// track, beside clipping the same 10 000 pieces against the same pick
// frustums in a plain loop; and the tool's whole hover move (grips, handles
// and curve) beside the same loop. On an X server (the view's grid needs
// its GL context; run through scripts/xvfb-test.sh).
#include "../Ratio.h"

#include <koMath3d/Frustum.h>
#include <koMath3d/Segment.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGUI/EditTrack.h>
#include <koTesuKestGUI/View3d.h>

#include <benchmark/benchmark.h>

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The benchmark's look inside the tool: the curve pick alone.
struct EditTrackAccess {
    static std::size_t pickEdges(EditTrack& t, MouseContext& ctx) {
        t.updateGeo();
        return t.pickEdges(ctx, 0, t.track->segments.getNum()).first;
    }
    static const std::vector<Vector3T<float>>& line(EditTrack& t) {
        t.updateGeo();
        return t.trackLine.getVertices();
    }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Access = KGUI::EditTrackAccess;
using Ko::PtrT;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

constexpr int Segments = 625; // 16 samples each
constexpr int Width = 800, Height = 600;
constexpr int Positions = 16;

class BenchView : public KGUI::View3d {
public:
    BenchView() : View3d({}, {}) {
        matCam.set(M::makeTranslation({Segments / 2.0, 0, 700}));
        resize(Width, Height);
    }
    ~BenchView() override { releaseGL(); }
    using View3d::makeMouseContext;
};

struct Fixture {
    RefT<Kest::Project> project{new Kest::Project()};
    RefT<Kest::Track> track{new Kest::Track()};
    RefT<KGUI::EditTrack> tool{new KGUI::EditTrack()};
    BenchView view;
    std::vector<QPoint> points;

    Fixture() {
        // A wave along x: each segment one unit long, its control points
        // off the axis so that it bends.
        for (int i = 0; i < Segments; ++i) {
            const double x = i + 1.0, side = i % 2 ? -1.0 : 1.0;
            const RefT<Kest::TrackSegment> s(
                new Kest::TrackBezier3(V(x, 0, 0), V(0, 0, 1), V(x - 0.7, side, 0), V(x - 0.3, side, 0)));
            track->segments.add(PtrT<Ko::Kest::Object>(s.get()));
        }
        track->update();
        project->bodies.add(PtrT<Ko::Kest::Object>(track.get()));
        view.setInputManager(RefT<KGUI::InputManager>(new KGUI::InputManager()));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) std::fputs("the view was not exposed\n", stderr);
        tool->setInputManager(PtrT<KGUI::InputManager>(view.getInputManager().get()));
        tool->setTrack(track);
        view.getInputManager()->focus(*tool);
        for (int i = 0; i < Positions; ++i) points.emplace_back((2 * i + 1) * Width / (2 * Positions), Height / 2);
        move(points[0]);
        std::printf("tessellation vertices: %zu\n", Access::line(*tool).size());
    }
    ~Fixture() { view.getInputManager()->remove(*tool); }

    void move(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        KGUI::MouseContext ctx = view.makeMouseContext(p);
        view.getInputManager()->emitMouseMove(view, e, ctx);
    }

    /// The baseline: every piece clipped against the pick frustum in track
    /// coordinates, the far plane pulled in on each hit.
    std::size_t clipLoop(QPoint p) {
        Ko::FrustumT<double> f = view.makeMouseContext(p).frust;
        f.transform(Kest::getMat(track->mat).invertTR());
        const std::vector<Ko::Vector3T<float>>& line = Access::line(*tool);
        std::size_t hits = 0;
        for (std::size_t k = 1; k < line.size(); ++k) {
            Ko::Segment3T<double> piece{V(line[k - 1]), V(line[k])};
            if (f.clip(piece) == Ko::FrustumT<double>::Outside) continue;
            ++hits;
            Ko::clip(f, (piece.p0 + piece.p1) * 0.5);
        }
        return hits;
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture(); // ended by main, before the application
    return *f;
}

void BM_CurvePick_vs_ClipLoop(benchmark::State& state) {
    Fixture& f = fixture();
    koBench::ratio(
        state,
        [&] {
            for (const QPoint& p : f.points) {
                KGUI::MouseContext ctx = f.view.makeMouseContext(p);
                benchmark::DoNotOptimize(Access::pickEdges(*f.tool, ctx));
            }
        },
        [&] {
            for (const QPoint& p : f.points) benchmark::DoNotOptimize(f.clipLoop(p));
        });
}
BENCHMARK(BM_CurvePick_vs_ClipLoop)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HoverMove_vs_ClipLoop(benchmark::State& state) {
    Fixture& f = fixture();
    koBench::ratio(
        state,
        [&] {
            for (const QPoint& p : f.points) f.move(p);
        },
        [&] {
            for (const QPoint& p : f.points) benchmark::DoNotOptimize(f.clipLoop(p));
        });
}
BENCHMARK(BM_HoverMove_vs_ClipLoop)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete &fixture();
    return 0;
}
