/*
 * Builds the small simulation cells, cameras and mouse input that the GUI tests run on, and
 * records what comes out. Engine's factories stamp the nodes they compile, and refresh carries
 * them from the simulation through the shared image to the viewer's image, which a test hands to
 * SimView. Mouse delivers events straight to that view and searches it for pixels to aim at, which
 * relies on a frame painted before. Drags, applied requests and debug lines land in containers
 * that the test reads afterwards.
 */
#include "support/SimGUITest.h"

#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/flow/Buffer.h>

#include <koKestGUI/ObjectMimeData.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSimGUI/Formats.h>
#include <koTesuSimGUI/Scene.h>

#include <QtCore/QMetaObject>
#include <QtCore/QMimeData>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <memory>

#include <utility>

namespace KoSimGUITest {

RefT<Sim::Body> Cell::body(const std::string& name, Sim::Role role, const V& pos, bool snap) {
    return RefT<Sim::Body>(new Sim::Body(
        project, Sim::SrcRef(), name, name, role, Ko::Matrix4x4T<double>::makeTranslation(pos), V(0, 0, 0), false,
        false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f, RefT<Ko::Tesu::Kest::BodyProto>(), -1, true, true, snap));
}

RefT<Sim::Buffer> Cell::buffer(const std::string& name, const RefT<Sim::Body>& resource, const V& pos) {
    return RefT<Sim::Buffer>(new Sim::Buffer(project, Sim::SrcRef(), name, name, PtrT<Sim::Body>(resource),
                                             Ko::Matrix4x4T<double>::makeTranslation(pos)));
}

Ko::Matrix4x4T<double> cameraProj() {
    // The last row makes w = −z, and the third gives a depth of 1 − 0.2/d at distance d = −z. So d
    // = 0.1 is the near plane (−1), d = 1 gives 0.8, and there is no far plane. The point (0.5, 0,
    // −1) lands at x = 0.5, which is pixel 480 of 640.
    return Ko::Matrix4x4T<double>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -0.2, 0, 0, -1, 0);
}

TestView::TestView() : View3d({}, {}) {
    resize(640, 480);
    labelIconSize.set(16);
    matView.set(Ko::Matrix4x4T<double>());
    matProj.set(cameraProj());
}

// Runs before the base class's destructor, while the view is still there to release from.
TestView::~TestView() { releaseGL(); }

Ko::Matrix4x4T<float> TestView::mat() const { return Ko::Matrix4x4T<float>(matProj.get() * matView.get()); }

RefT<Sim::Body> Engine::body(const std::string& name, const RefT<Ko::Tesu::Kest::BodyProto>& proto,
                             const Ko::Matrix4x4T<double>& mat, Sim::Role role) {
    return stamped(new Sim::Body(project, Sim::SrcRef(), name, name, role, mat, V(0, 0, 0), false, false,
                                 Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f, proto, -1, true, true));
}

RefT<Sim::Buffer> Engine::buffer(const std::string& name, const RefT<Sim::Body>& resource,
                                 const RefT<Ko::Kest::Object>& source) {
    return stamped(
        new Sim::Buffer(project, Sim::SrcRef(source), name, name, PtrT<Sim::Body>(resource), Ko::Matrix4x4T<double>()));
}

RefT<Sim::Body> Engine::bodyFrom(const std::string& name, const RefT<Ko::Kest::Object>& source) {
    return stamped(new Sim::Body(project, Sim::SrcRef(source), name, name, Sim::RoleResource, Ko::Matrix4x4T<double>(),
                                 V(0, 0, 0), false, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f,
                                 RefT<Ko::Tesu::Kest::BodyProto>(), -1, true, true));
}

RefT<Sim::Sensor> Engine::sensorFrom(const RefT<Ko::Kest::Object>& source) {
    // The cast has the node stamped as the base type that this method hands out.
    return stamped(static_cast<Sim::Sensor*>(new Sim::SensorDistance(project, Sim::SrcRef(source))));
}

RefT<Sim::PortDrvUI> Engine::uiDrv(const std::vector<RefT<Sim::Body>>& bodies) {
    std::vector<PtrT<Sim::Body>> ptrs(bodies.begin(), bodies.end());
    return stamped(new Sim::PortDrvUI(project, Sim::SrcRef(), "ui", "ui", true, false, ptrs));
}

Sim::PortDrvUI* Engine::imageUIDrv() const {
    for (Sim::PortDrv* drv = std::as_const(*viewer).getPortDrvs().getFirst().get(); drv; drv = drv->getNext().get())
        if (auto* ui = dynamic_cast<Sim::PortDrvUI*>(drv)) return ui;
    // Reached when the viewer's image has no such driver, also before the refresh that brings it
    // there.
    return nullptr;
}

RefT<Sim::PortDrvZoomToFit> Engine::zoomDrv(const std::string& name, bool on,
                                            const std::vector<RefT<Sim::Body>>& bodies, const V& los, const V& up) {
    std::vector<PtrT<Sim::Body>> ptrs(bodies.begin(), bodies.end());
    return stamped(new Sim::PortDrvZoomToFit(project, Sim::SrcRef(), name, name, on, ptrs, los, up));
}

void Engine::refresh() {
    // The manager's own take of the image's edits, at a step of their own.
    if (shared.getProject().isOverride()) {
        // The edits get a step number of their own, apart from the changes of the step that
        // follows.
        manager.incStep();
        project.update(shared.getProject());
    }
    manager.step();
    shared.update();
    // Must come last: the viewer's image reads the shared one, so updating it earlier would leave
    // it a round behind. No lock is taken here, so a test with a simulation thread calls this
    // before starting it.
    viewer->update(shared.getProject());
}

RefT<Sim::Body> Engine::station(const std::string& name, const V& at) {
    // The last flag but one is the one that Cell::body passes as snap; the other factories leave
    // both at their defaults.
    return stamped(new Sim::Body(project, Sim::SrcRef(), name, name, Sim::RoleResource,
                                 Ko::Matrix4x4T<double>::makeTranslation(at), V(0, 0, 0), false, false,
                                 Ko::Vector3T<float>(0, 0, 0), 1.0f, 0.0f, {}, -1, true, true, true, true));
}

SnapCell::SnapCell() {
    using M = Ko::Matrix4x4T<double>;
    // Far back and off centre, to stay clear of clicks on the product: with the camera at z = 4 it
    // sits at −8/34 ≈ −0.24 on both axes, near pixel (245, 296), while the product is at (320,
    // 240).
    holder = engine.body("holder", cube.proto, M::makeTranslation(V(-8, -8, -30)));
    other = engine.body("other", {}, M::makeTranslation(V(0, 1, 0)));
    product = engine.body("product", cube.proto, M(), Sim::RoleProduct);
    // The joint needs both bodies, and the buffer's state below needs the joint, which fixes the
    // order of construction.
    joint = engine.add(new Sim::JointAttach(engine.project, Sim::SrcRef(), "ja", "ja", M(), PtrT<Sim::Body>(holder),
                                            PtrT<Sim::Body>(product), false, false, true, false));
    from = engine.add(
        new Sim::Buffer(engine.project, Sim::SrcRef(), "from", "from", PtrT<Sim::Body>(holder), M(), true, true));
    to =
        engine.add(new Sim::Buffer(engine.project, Sim::SrcRef(), "to", "to", PtrT<Sim::Body>(other), M(), true, true));
    // The links that the joint and the buffers wrote into the bodies travel
    // to the images at the step about to run.
    for (const RefT<Sim::Body>& body : {holder, other, product}) engine.add(body.get());
    // Fills only the first buffer; the second stays open as the target of a transfer.
    engine.write(from->getStateProduct(), PtrT<Sim::Joint>(joint));
}

RefT<Ko::Tesu::Kest::BodyProto> boxProto(float h) {
    RefT<Ko::Tesu::Kest::BodyProto> proto(new Ko::Tesu::Kest::BodyProto());
    Ko::Tesu::Kest::BodyProto::GeoManager m(*proto, "box");
    const Ko::Tesu::Vertex::Type layout = Ko::Tesu::Vertex::TypePos;
    std::vector<float> v;
    // Bits 0, 1 and 2 of i choose the sign of x, y and z, so i = 5 gives (h, −h, h). Only the
    // eight corner positions are written, no triangles.
    for (int i = 0; i < 8; ++i) v.insert(v.end(), {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    m.getVtxBuffer(layout) = Ko::Tesu::BufferT<float>(std::move(v));
    m.commit();
    return proto;
}

RecordedModify::~RecordedModify() = default;

// Runs on whichever thread applies the request and takes no lock, so the log is read only after
// that thread is joined. The log belongs to the test and must outlive the request.
void RecordedModify::apply(Sim::Project&, const Sim::Handles&) const { log_.push_back(id_); }

SimView::SimView() {
    resize(640, 480);
    matCam.set(Ko::Matrix4x4T<double>());
    matProj.set(cameraProj());
}

SimView::~SimView() = default;

void SimView::runDrag(QMimeData* mime, const QPixmap&) {
    // Takes over the mime data and frees it on return, so the record must not keep the pointer.
    const std::unique_ptr<QMimeData> owned(mime);
    DragRecord record;
    record.hasNodes = Ko::Tesu::Sim::GUI::getFromMimeData(*mime, record.nodes);
    record.hasObjects = Ko::Kest::GUI::getFromMimeData(*mime, record.objects);
    record.hasCopies = Ko::Kest::GUI::getCopyFromMimeData(*mime, record.copies);
    record.payload = std::make_shared<QMimeData>();
    // Copies the bytes of each format now, since the source object is gone once this returns.
    for (const QString& format : mime->formats()) record.payload->setData(format, mime->data(format));
    drags.push_back(std::move(record));
}

void Mouse::send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers mods) {
    QMouseEvent e(type, pos, button, buttons, mods);
    // Set before delivery, because the view's handlers see these values through getMouseButtons
    // and getCursorPos while the event is being handled.
    view.buttons = buttons;
    view.cursor = pos;
    view.deliver(e);
}

void Mouse::paint() {
    // The picture is thrown away; painting is done for the layout that later picks depend on.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.paintTo(painter);
}

std::optional<QPoint> Mouse::candidatePixel(const void* key, bool buffer) const {
    Ko::Tesu::Sim::GUI::Pick::Context ctx(view, buffer, !buffer);
    for (const RefT<Sim::Node>& candidate : view.snapNodes) {
        // The candidates are nodes of the viewer's image, so they are matched by the key of their
        // original, the simulation's own node.
        if (candidate->getImgOrigKey() != key) continue;
        const RefT<Ko::Tesu::Sim::GUI::Node> sceneNode = view.guiProject.find(candidate.get());
        if (!sceneNode) continue;
        for (int y = 0; y < view.height(); y += 2)
            for (int x = 0; x < view.width(); x += 2) {
                // Fresh for every pixel, so a hit belongs to this one. Only this candidate's scene
                // node is asked, not others that may lie in front of it. Rows go from the top, and
                // the first hit wins.
                Ko::Tesu::Sim::GUI::NodeHits hits;
                sceneNode->pick(x, y, ctx, hits);
                if (!hits.empty()) return QPoint(x, y);
            }
    }
    return std::nullopt;
}

// Works because out_ is declared before previous_ and so already exists when its address is handed
// over.
DebugLines::DebugLines() : previous_(Sim::setDebugStream(&out_)) {}

// Puts the earlier stream back before out_ is destroyed. Nested catchers must therefore end in
// reverse order of their creation.
DebugLines::~DebugLines() { Sim::setDebugStream(previous_); }

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    // Moving on by one character counts overlaps: "aa" stands three times in "aaaa". An empty
    // pattern would match at every position, so it is ruled out and gives 0.
    for (std::size_t at = text.find(what); !what.empty() && at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Emits the timer's signal by name, since QTimer::timeout is private to QTimer. The direct
// connection runs the step before this returns, without waiting for real time.
void SimView::fireZoom() { QMetaObject::invokeMethod(&getZoomTimer(), "timeout", Qt::DirectConnection); }

} // namespace KoSimGUITest
