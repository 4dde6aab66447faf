#include "support/SimGUITest.h"

#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/flow/Buffer.h>

#include <koKestGUI/ObjectMimeData.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSimGUI/Formats.h>

#include <QtCore/QMetaObject>
#include <QtCore/QMimeData>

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
    return Ko::Matrix4x4T<double>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -0.2, 0, 0, -1, 0);
}

TestView::TestView() : View3d({}, {}) {
    resize(640, 480);
    labelIconSize.set(16);
    matView.set(Ko::Matrix4x4T<double>());
    matProj.set(cameraProj());
}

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
    return stamped(static_cast<Sim::Sensor*>(new Sim::SensorDistance(project, Sim::SrcRef(source))));
}

RefT<Sim::PortDrvUI> Engine::uiDrv(const std::vector<RefT<Sim::Body>>& bodies) {
    std::vector<PtrT<Sim::Body>> ptrs(bodies.begin(), bodies.end());
    return stamped(new Sim::PortDrvUI(project, Sim::SrcRef(), "ui", "ui", true, false, ptrs));
}

Sim::PortDrvUI* Engine::imageUIDrv() const {
    for (Sim::PortDrv* drv = std::as_const(*viewer).getPortDrvs().getFirst().get(); drv; drv = drv->getNext().get())
        if (auto* ui = dynamic_cast<Sim::PortDrvUI*>(drv)) return ui;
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
        manager.incStep();
        project.update(shared.getProject());
    }
    manager.step();
    shared.update();
    viewer->update(shared.getProject());
}

Sim::Body* Engine::imageOf(const Sim::Body& node) const {
    Sim::Body* image = std::as_const(*viewer).getBodies().getFirst().get();
    for (Sim::Body* b = std::as_const(project).getBodies().getFirst().get(); b && image; b = b->getNext().get()) {
        if (b == &node) return image;
        image = image->getNext().get();
    }
    return nullptr;
}

RefT<Ko::Tesu::Kest::BodyProto> boxProto(float h) {
    RefT<Ko::Tesu::Kest::BodyProto> proto(new Ko::Tesu::Kest::BodyProto());
    Ko::Tesu::Kest::BodyProto::GeoManager m(*proto, "box");
    const Ko::Tesu::Vertex::Type layout = Ko::Tesu::Vertex::TypePos;
    std::vector<float> v;
    for (int i = 0; i < 8; ++i) v.insert(v.end(), {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    m.getVtxBuffer(layout) = Ko::Tesu::BufferT<float>(std::move(v));
    m.commit();
    return proto;
}

Cube makeCube(const V& emission) {
    namespace Kest = Ko::Tesu::Kest;
    RefT<Kest::Material> material(
        new Kest::Material(Kest::Material::ColorMode(0), {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, emission, 0.0, 1.0));
    RefT<Kest::GState> gstate(new Kest::GState());
    gstate->frontMaterial.set(PtrT<Ko::Kest::Object>(material.get()));
    gstate->lighting.set(true);
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    const Ko::Tesu::Vertex::Type layout = Ko::Tesu::Vertex::TypePos;
    std::vector<float> v;
    for (int i = 0; i < 8; ++i) v.insert(v.end(), {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    // Two counter-clockwise triangles per face, seen from outside.
    std::vector<unsigned> idcs = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                  2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    Kest::BodyProto::GeoManager m(*proto, "cube");
    m.getVtxBuffer(layout) = Ko::Tesu::BufferT<float>(std::move(v));
    m.getTriIndexBuffers()[layout][gstate] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    m.commit();
    return {proto, RefT<Ko::Kest::Object>(gstate.get()), RefT<Ko::Kest::Object>(material.get())};
}

RecordedModify::~RecordedModify() = default;

void RecordedModify::apply(Sim::Project&, const Sim::Handles&) const { log_.push_back(id_); }

SimView::SimView() {
    resize(640, 480);
    matCam.set(Ko::Matrix4x4T<double>());
    matProj.set(cameraProj());
}

SimView::~SimView() = default;

void SimView::runDrag(QMimeData* mime, const QPixmap&) {
    const std::unique_ptr<QMimeData> owned(mime);
    DragRecord record;
    record.hasNodes = Ko::Tesu::Sim::GUI::getFromMimeData(*mime, record.nodes);
    record.hasObjects = Ko::Kest::GUI::getFromMimeData(*mime, record.objects);
    record.hasCopies = Ko::Kest::GUI::getCopyFromMimeData(*mime, record.copies);
    record.payload = std::make_shared<QMimeData>();
    for (const QString& format : mime->formats()) record.payload->setData(format, mime->data(format));
    drags.push_back(std::move(record));
}

void SimView::fireZoom() { QMetaObject::invokeMethod(&getZoomTimer(), "timeout", Qt::DirectConnection); }

} // namespace KoSimGUITest
