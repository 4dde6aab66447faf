// Shared pieces of the koTesuSimGL tests.
#include "support/SimGLTest.h"

#include <koTest/Sink.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/expr/ExprT.h>

#include <koGL/GL.h>
#include <koTesuSimGL/Render.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace KoSimGLTest {

// Builds simulation nodes directly, carries them through the images that mirror the simulation,
// and draws a GL project off screen so that pixels can be checked. The named factories pass one
// name twice to the constructor and hand the new node to stamped. A test compiles the empty model
// first, then makes nodes, and calls refresh to bring the images up to date. View and Pick both
// work from height 10, so what is drawn and what is picked can be compared.
RefT<Sim::Body> Cell::body(const std::string& name, const RefT<Kest::BodyProto>& proto, const M& mat, Sim::Role role,
                           const Sim::SrcRef& src) {
    return stamped(new Sim::Body(project, src, name, name, role, mat, V(0, 0, 0), false, false,
                                 Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f, proto, -1, true, true));
}

RefT<Sim::Track> Cell::track(const std::string& name, const V& end) {
    std::vector<Sim::Track::Vtx> vtcs(2);
    vtcs[1].pos = end;
    return stamped(new Sim::Track(project, Sim::SrcRef(), name, name, {Sim::Track::Line}, vtcs, {}, Sim::RoleResource,
                                  M(), V(0, 0, 0), false, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f, 1e-3,
                                  RefT<Kest::BodyProto>(), -1, true, true));
}

RefT<Sim::JointFix> Cell::joint(const std::string& name, const RefT<Sim::Body>& b1, const RefT<Sim::Body>& b2) {
    return stamped(new Sim::JointFix(project, Sim::SrcRef(), name, name, M(), PtrT<Sim::Body>(b1), PtrT<Sim::Body>(b2),
                                     false, false));
}

RefT<Sim::JointTrack> Cell::jointTrack(const std::string& name, const RefT<Sim::Body>& track,
                                       const RefT<Sim::Body>& body) {
    return stamped(
        new Sim::JointTrack(project, Sim::SrcRef(), name, name, M(), PtrT<Sim::Body>(track), PtrT<Sim::Body>(body)));
}

RefT<Sim::SensorTrack> Cell::sensorTrack(const std::string& name, Sim::Track& track) {
    return stamped(new Sim::SensorTrack(project, Sim::SrcRef(), name, name, track, 0.5, 1.5, true, {}));
}

RefT<Sim::Sensor> Cell::sensorOther() { return stamped(new Sim::SensorDistance(project, Sim::SrcRef())); }

RefT<Sim::PortDrvUI> Cell::portDrv(const std::string& name, bool canAll, const std::vector<RefT<Sim::Body>>& bodies) {
    // The constructor takes a vector of PtrT, and a vector of RefT does not convert as a whole, so
    // the elements are converted one by one.
    std::vector<PtrT<Sim::Body>> ptrs(bodies.begin(), bodies.end());
    return stamped(new Sim::PortDrvUI(project, Sim::SrcRef(), name, name, true, canAll, ptrs));
}

// The order follows the data: the shared image reads what the manager has stepped, and the
// viewer's image reads the shared one. Updating the viewer first would leave it one refresh
// behind.
void Cell::refresh() {
    manager.step();
    shared.update();
    if (viewer) viewer->update(shared.getProject());
}

bool compileEmptyModel(Cell& cell) {
    KoTest::Sink sink;
    const RefT<Kest::Project> model(new Kest::Project());
    cell.manager.compile(*model, sink.errors, sink.progress);
    return sink.reported.empty();
}

bool bindToDrag(Sim::Project& project, Sim::StateT<Sim::TypePrimT<Sim::TypeIdDouble>>& value,
                const std::string& driver) {
    KoTest::Sink sink;
    // For a driver named d this gives portdrv["d"]. The name goes in unescaped, so it must contain
    // no quote or backslash.
    const std::string drv = "portdrv[\"" + driver + "\"]";
    const std::string text = "getStateBool(" + drv + ", \"drag\") ? getStateVec3(" + drv + ", \"vecDrag\")[0] : 0.0";
    using DoubleExpr = Sim::StateT<Sim::TypePrimT<Sim::TypeIdDouble>>::BoundExpr;
    const RefT<DoubleExpr> expr(
        Sim::ActionScript::compileExpr(project, text, Sim::SrcRef(), sink.errors, sink.progress));
    // Leaves before bindExpr, so a failed compile does not touch the binding that value already
    // has.
    if (!expr) return false;
    value.bindExpr(expr);
    return true;
}

// The returned pointers own nothing: they serve for comparing identity and order while the nodes
// are still alive.
std::vector<const Ko::Class*> simNodesOf(SGL::Project& project) {
    std::vector<const Ko::Class*> nodes;
    for (SGL::Body* b = project.getBodyList().getFirst().get(); b; b = b->getNext().get())
        nodes.push_back(b->getSimNode().getClass());
    return nodes;
}

std::vector<const Ko::Class*> shownBodies(const Sim::Project& project) {
    std::vector<const Ko::Class*> nodes;
    for (Sim::Body* b = project.getBodies().getFirst().get(); b; b = b->getNext().get())
        if (b->getStateRole().getValue() >= 2) nodes.push_back(b);
    return nodes;
}

Camera topCamera() {
    // Depths (distance − 1) / 128: exact in every depth format at whole
    // heights.
    const double x0 = -2, x1 = 2, y0 = -2, y1 = 2, n = 1, f = 129;
    // At height 0 the distance is 10, which gives depth 9/128. In x, 0.5 scales to 0.25 and lands
    // on pixel edge (0.25 + 1) / 2 · 64 = 40, the far side of the unit cube.
    const M proj(2 / (x1 - x0), 0, 0, -(x1 + x0) / (x1 - x0), 0, 2 / (y1 - y0), 0, -(y1 + y0) / (y1 - y0), 0, 0,
                 -2 / (f - n), -(f + n) / (f - n), 0, 0, 0, 1);
    const M pose = M::makeTranslation({0, 0, 10});
    return {pose, proj * pose.invertTR()};
}

// The segment spans the same range as the frustum: 10 − 1 = 9 at the near end and 10 − 100 = −90
// at the far end.
Pick::Pick(double x, double y)
    : seg(V(x, y, 9), V(x, y, -90)), frustum(-0.01, 0.01, -0.01, 0.01, 1, 100, M::makeTranslation({x, y, 10})) {}

View::View() { ctx.init(nullptr, nullptr); }

// Unbinding the project takes effect through update, which therefore runs before the context and
// the map are released. The member gl is declared first and so destroyed last, after everything
// that was built on it.
View::~View() {
    project.set(RefT<Sim::Project>());
    project.update();
    ctx.release();
    map.release();
}

void View::draw(const Frame& frame, const std::vector<RefT<KGL::DataClass>>& drawers) {
    const Camera cam = topCamera();
    // Clearing acts on the bound frame buffer, so the binding has to come first.
    Ko::glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
    ::glClearColor(Background.x, Background.y, Background.z, Background.w);
    ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Mode 1 goes before mode 0 in both the draw modes and the colours. The types are equal, so a
    // swap would still compile.
    SGL::render(ctx, project, drawers, gl.getFBO(), 64, 64, frame.drawMode, frame.drawModeHL1, frame.drawModeHL0,
                cam.cameraMat, cam.viewProjMat, Ko::GL::DirectionalLight({0, 0, -1}), frame.shadow, frame.transparency,
                1, 1, 2, ColorHL1, ColorHL0, M(), M());
    gl.expectNoGLError();
}

// The tolerance is inclusive: with 4, components 100 and 104 agree, 100 and 105 do not.
bool near(const KoTest::RGBA& a, const KoTest::RGBA& b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

bool nearRGB(const KoTest::RGBA& a, const KoTest::RGBA& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

KoTest::RGBA mix(double a, const KoTest::RGBA& x, double b, const KoTest::RGBA& y, double c, const KoTest::RGBA& z) {
    KoTest::RGBA out;
    // Halves round away from zero: 0.5 · 255 + 0.5 · 102 = 178.5 becomes 179. Nothing is clamped,
    // so the weights must keep each sum within 0 … 255.
    for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(std::lround(a * x[i] + b * y[i] + c * z[i]));
    return out;
}

// Expects components within 0 … 1; Background becomes (51, 102, 153, 255).
KoTest::RGBA rgba(const Ko::Vector4T<float>& c) {
    return {std::uint8_t(std::lround(c.x * 255)), std::uint8_t(std::lround(c.y * 255)),
            std::uint8_t(std::lround(c.z * 255)), std::uint8_t(std::lround(c.w * 255))};
}

std::string str(const KoTest::RGBA& c) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
           std::to_string(c[3]) + ")";
}

} // namespace KoSimGLTest
