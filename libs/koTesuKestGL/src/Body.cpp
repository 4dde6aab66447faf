// The body drawer.
#include <koTesuKestGL/Body.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FieldConv.h>

namespace Ko::Tesu::Kest::GL {

Body::Body(ClassMap& map, Kest::Body& model) : Class(map, model), mat_(Kest::getMat(model.mat)) {
    matConn_ = model.mat.sigReplace.connect([this](const auto&) {
        if (const RefT<Kest::Body> body = get()) mat_ = Kest::getMat(body->mat);
        emitUpdate();
    });
}

Body::~Body() = default;

PtrT<Kest::Body> Body::get() const { return PtrT<Kest::Body>(DataClass::get()); }

bool Body::isVisible() const {
    if (!ownVisible_) return false;
    const RefT<Kest::Body> body = get();
    return body && body->visible.get();
}

void Body::setVisible(bool visible) {
    ownVisible_ = visible;
    emitUpdate();
}

float Body::getAlpha() const {
    const RefT<Kest::Body> body = get();
    return body ? static_cast<float>(body->alpha.get()) : 0.0f;
}

void Body::setHighlight(HLMode mode, bool on, bool) {
    hlFlags_ = on ? hlFlags_ | getHLBit(mode) : hlFlags_ & ~getHLBit(mode);
}

BSphereT<double> Body::getBSphere() const {
    const RefT<Kest::Body> body = get();
    return body ? BSphereT<double>(body->getBSphere()) : BSphereT<double>();
}

bool Body::isect(Segment3T<double>&, FrustumT<double>&, Isect::Context&, Isect::Hit&) { return false; }

void Body::release() {}

} // namespace Ko::Tesu::Kest::GL
