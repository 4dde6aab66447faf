// The editor view at 1280 × 720 with 10 000 bodies of one 12-triangle
// prototype (bodies drawn, one selected so the highlight passes run, no
// anti-aliasing, no shadow, glFinish) beside a bare QOpenGLWidget whose
// paintGL renders the same drawers through the same pass sequence and
// nothing else; and the view's pickGL at 100 pointer positions beside a
// plain loop over the bodies' bounding spheres. On an X server with Mesa's
// software renderer (run through scripts/xvfb-test.sh). And fitting the
// camera to a whole project beside a plain union of the bodies' spheres.
#include "../Ratio.h"
#include "CubeProto.h"

#include <koGL/GL.h>
#include <koGL/LightingTechnique.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Vertex.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Render.h>
#include <koTesuKestGUI/View3d.h>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPaintEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
using Ko::PtrT;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

constexpr int Width = 1280, Height = 720;
constexpr int Side = 100; // Side × Side bodies
constexpr double Step = 1.5;

using koBenchKestGUI::makeCubeProto;

// One prototype is shared by all bodies. bodies[i] and origins[i] belong together, with i = y *
// Side + x, which lets pickSpheres work from the origins alone.
struct Model {
    RefT<Kest::BodyProto> proto = makeCubeProto();
    std::vector<RefT<Kest::Body>> bodies;
    std::vector<V> origins;
    Model() {
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const V o(x * Step, y * Step, 0);
                const M mat = M::makeTranslation(o);
                RefT<Kest::Body> body(new Kest::Body());
                body->mat.set(std::vector<double>(mat.m, mat.m + 16));
                body->bodyProto.set(PtrT<Ko::Kest::Object>(proto.get()));
                bodies.push_back(body);
                origins.push_back(o);
            }
    }
};

// Centred over the grid at (75, 75) and 200 units up the z axis, without rotation. The views and
// the fitting benchmark all start from it.
const M camera = M::makeTranslation({Side * Step / 2, Side* Step / 2, 200});

class BenchView : public Kest::GUI::View3d {
public:
    explicit BenchView(const Model& model) : View3d({}, {}) {
        // These extras are switched off so that the view does the same drawing as BareView, which
        // passes no shadow and draws no coordinate system.
        fxaa.set(false);
        showCoordSys.set(false);
        shadow.set(false);
        std::vector<PtrT<Kest::DataClass>> list(model.bodies.begin(), model.bodies.end());
        scene.set(list);
        // Index 5050, the body in row 50 and column 50. BareView highlights the same index, so
        // both sides run the highlight passes for the same body.
        setSelection(RefT<Kest::DataClass>(model.bodies[Side * Side / 2 + Side / 2]));
        matCam.set(camera);
        resize(Width, Height);
    }
    ~BenchView() override { releaseGL(); }
    using View3d::getZoomTimer;
    using View3d::makeMouseContext;
};

/// The same drawers, context and passes, and nothing else.
class BareView : public QOpenGLWidget {
public:
    // Keeps references only, so the model and the view must outlive this widget. Taking over the
    // view's surface format keeps the two framebuffers comparable.
    BareView(const Model& model, const BenchView& view) : model_(model), view_(view) {
        setFormat(view.format());
        resize(Width, Height);
    }
    ~BareView() override {
        // Releasing GL objects needs their context to be current. The drawers give back the
        // reference taken in initializeGL and are dropped before the context and the map they came
        // from.
        makeCurrent();
        for (const auto& d : drawers_) d->decGLRef();
        drawers_.clear();
        ctx_.release();
        map_.release();
        doneCurrent();
    }

protected:
    void initializeGL() override {
        ctx_.init(context(), context());
        ctx_.setBBoxesColor({0, 0, 1});
        for (const auto& body : model_.bodies) {
            drawers_.push_back(map_.get(RefT<Kest::DataClass>(body)));
            // Paired with decGLRef in the destructor, one for each drawer.
            drawers_.back()->incGLRef();
        }
        drawers_[Side * Side / 2 + Side / 2]->setHighlight(KGL::HLModeSel, true, false);
    }
    void paintGL() override {
        glViewport(0, 0, Width, Height);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The view matrix applies first, then the projection. Both are read from the other view at
        // each frame, while the constant camera is passed on separately, so that view's matCam has
        // to stay at camera.
        const M m = view_.matProj.get() * view_.matView.get();
        // About 0.0015 for a height of 720, which makes 20 * scale about 0.030 and 7 * scale about
        // 0.010 in the call below.
        const double scale = 4.0 * std::tan(15.0 * Ko::DegToRad) / Height;
        // A QOpenGLWidget draws into a framebuffer object of its own, so its handle is passed
        // rather than 0.
        KGL::render(ctx_, drawers_, {}, defaultFramebufferObject(), Width, Height, 1, 0, 511, camera, m,
                    Ko::GL::DirectionalLight(), false, 1, 20 * scale, 7 * scale, 8, {0.5f, 0.75f, 1, 1},
                    {1, 0.5f, 0.1f, 1}, M(), M());
    }

private:
    const Model& model_;
    const BenchView& view_;
    KGL::ClassMap map_;
    KGL::Context ctx_;
    std::vector<RefT<KGL::DataClass>> drawers_;
};

// Sending the paint event directly draws the frame before sendEvent returns, where update() would
// only queue it. glFinish acts on the current context, hence makeCurrent, and waits until the
// drawing is done so that the time includes it.
void frame(QOpenGLWidget& widget) {
    QPaintEvent e(QRect(0, 0, Width, Height));
    QCoreApplication::sendEvent(&widget, &e);
    widget.makeCurrent();
    glFinish();
}

void showAll(QWidget& a, QWidget& b) {
    a.show();
    b.show();
    if (!QTest::qWaitForWindowExposed(&a) || !QTest::qWaitForWindowExposed(&b)) {
        std::fprintf(stderr, "koTesuKestGUI_xvfb_bench: the windows were not exposed\n");
        std::exit(1);
    }
}

// Built at the first call and shared by the benchmarks, so the 10 000 bodies are made once,
// outside the timed loops.
Model& model() {
    static Model m;
    return m;
}

void BM_EditorFrame_vs_BareRender(benchmark::State& state) {
    BenchView view(model());
    // Declared after the view it refers to, so it is destroyed first.
    BareView bare(model(), view);
    showAll(view, bare);
    frame(view); // GL objects are made at the first frame
    frame(bare);
    koBench::ratio(
        state, [&] { frame(view); }, [&] { frame(bare); });
}
BENCHMARK(BM_EditorFrame_vs_BareRender)->Unit(benchmark::kMillisecond);

/// The nearest bounding sphere that the segment passes through.
int pickSpheres(const std::vector<V>& origins, const Ko::Segment3T<double>& seg) {
    // Projects each centre onto the segment and compares the squared distance there with r2. For a
    // segment from (0, 0, 10) to (0, 0, −10) and the body at the origin, t = 190 / 400 = 0.475 and
    // the squared distance is 0.5, a hit. The segment must not have zero length, as len2 is a
    // divisor.
    const V d = seg.p1 - seg.p0;
    const double len2 = d * d;
    const double r2 = 0.75; // (√3 / 2)²
    int best = -1;
    // Above the clamped range 0 … 1, so the first hit is always taken. On equal t the earlier body
    // stays, and without a hit the result is −1.
    double bestT = 2;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        // The origin is a corner of the unit cube, so its centre lies half a unit further along
        // each axis.
        const V c = origins[i] + V(0.5, 0.5, 0.5);
        const double t = std::clamp(((c - seg.p0) * d) / len2, 0.0, 1.0);
        const V p = seg.p0 + d * t - c;
        if (p * p <= r2 && t < bestT) {
            bestT = t;
            best = int(i);
        }
    }
    return best;
}

void BM_PickGL_vs_BoundingSpheres(benchmark::State& state) {
    BenchView view(model());
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) std::exit(1);
    // An untimed first frame, so that creating the GL objects does not count towards the first
    // pick.
    frame(view);
    std::vector<QPoint> points;
    // A 10 × 10 grid over the middle of the window: x from 320 to 896 in steps of 64, y from 180
    // to 504 in steps of 36.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) points.emplace_back(Width / 4 + x * Width / 20, Height / 4 + y * Height / 20);
    int hits = 0;
    koBench::ratio(
        state,
        [&] {
            for (const QPoint& p : points) {
                // Made anew for each point on both sides, so its cost is part of both times.
                Kest::GUI::MouseContext ctx = view.makeMouseContext(p);
                hits += view.pickGL(ctx).second ? 1 : 0;
            }
        },
        [&] {
            // The comparison binds tighter than +=, so this adds 1 for a hit and 0 for −1.
            for (const QPoint& p : points) hits += pickSpheres(model().origins, view.makeMouseContext(p).seg) >= 0;
        });
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_PickGL_vs_BoundingSpheres)->Unit(benchmark::kMillisecond);

/// Fitting the camera to everything of a project of the 10 000 bodies and
/// 2 000 buffer labels (drawer and mirror spheres, no animation), beside a
/// union over the bodies' spheres.
void BM_ZoomToFitAll_vs_SphereUnion(benchmark::State& state) {
    RefT<Kest::Project> project(new Kest::Project());
    std::vector<RefT<Kest::Buffer>> buffers;
    // One replace each: the project's collision matrix grows with every
    // replace of its bodies.
    std::vector<RefT<Ko::Kest::Object>> bodies(model().bodies.begin(), model().bodies.end()), labels;
    // The bodies are those of the shared model, not copies, so changing them here would affect the
    // other benchmarks.
    project->bodies.set(bodies);
    project->bodyProtos.add(RefT<Ko::Kest::Object>(model().proto.get()));
    for (std::size_t i = 0; i < 2000; ++i) {
        buffers.emplace_back(new Kest::Buffer());
        buffers.back()->resource.set(PtrT<Ko::Kest::Object>(model().bodies[i * 5].get()));
        labels.emplace_back(buffers.back().get());
    }
    project->buffers.set(labels);
    BenchView view(model());
    // The constructor selected a body and put the bare bodies into the scene. Here the selection
    // is emptied and the project becomes the scene's only entry, since the fit is to cover
    // everything.
    view.setSelection(std::vector<Ko::Kest::Path>());
    view.drawModes.set(
        Kest::GUI::View3d::DrawModes(Kest::GUI::View3d::DrawModeBodies | Kest::GUI::View3d::DrawModeBuffers));
    view.scene.set({PtrT<Kest::DataClass>(project)});
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) std::exit(1);
    frame(view);
    std::vector<Ko::BSphereT<double>> spheres;
    // The same sphere as in pickSpheres: the centre of the unit cube and half its diagonal, about
    // 0.866.
    for (const V& o : model().origins) spheres.emplace_back(o + V(0.5, 0.5, 0.5), std::sqrt(0.75));
    // Declared outside the loop because the last union is printed at the end.
    Ko::BSphereT<double> all;
    view.zoomToFit3D(Ko::Time()); // the bodies' spheres are computed once
    koBench::ratio(
        state,
        [&] {
            // Puts the camera back so that each fit starts from the same place and not from the
            // previous result.
            view.matCam.set(camera);
            view.zoomToFit3D(Ko::Time());
        },
        [&] {
            // Starts from an empty sphere again, otherwise later passes would only add spheres
            // already contained.
            all = Ko::BSphereT<double>();
            for (const Ko::BSphereT<double>& s : spheres) all.add(s);
            benchmark::DoNotOptimize(all);
        });
    // Triggers the timer's signal by name instead of waiting for it. The direct call returns after
    // the signal is emitted, so the camera read below is the one at the end of the move.
    QMetaObject::invokeMethod(&view.getZoomTimer(), "timeout", Qt::DirectConnection); // the move's last step
    const V eye = view.matCam.get().getTranslation();
    const V centre = view.centerOrbit.get();
    // Prints both results so that the fit can be compared with the union; the radius shown for the
    // fit is the view's speedPanZoom.
    std::printf(
        "fit: eye (%.2f, %.2f, %.2f), centre (%.2f, %.2f, %.2f) radius %.2f; union centre (%.2f, %.2f, "
        "%.2f) radius %.2f\n",
        eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, view.speedPanZoom.get(), all.centre.x, all.centre.y,
        all.centre.z, all.radius);
}
BENCHMARK(BM_ZoomToFitAll_vs_SphereUnion)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Widgets need the application object first. Qt takes its own options out of argv before the
    // benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
