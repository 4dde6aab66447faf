#include "support/SimGUITest.h"

#include <koTesuSim/core/SrcRef.h>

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

} // namespace KoSimGUITest
