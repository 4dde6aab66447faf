// The GL project's picking and the drag of a body through the UI port
// drivers.
#include <koTesuSimGL/Project.h>

#include <koTesuKestGL/Isect.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/Body.h>

#include "ListWalk.h"

namespace Ko::Tesu::Sim::GL {

namespace KGL = Ko::Tesu::Kest::GL;

namespace {

/// Gives the pick context its highlight flag and draw mode back at the end,
/// also when a drawer's error passes.
class PickContextScope {
public:
    explicit PickContextScope(KGL::Isect::Context& ctx)
        : ctx_(ctx), highlight_(ctx.isHighlight()), drawMode_(ctx.getDrawMode()) {}
    PickContextScope(const PickContextScope&) = delete;
    PickContextScope& operator=(const PickContextScope&) = delete;
    ~PickContextScope() {
        ctx_.setDrawMode(drawMode_);
        ctx_.setHighlight(highlight_);
    }
    unsigned getDrawMode() const noexcept { return drawMode_; }

private:
    KGL::Isect::Context& ctx_;
    bool highlight_;
    unsigned drawMode_;
};

/// A viewer's edit: the value at the state's own step, marked as override
/// on the state, its node and its project.
template <class S, class T>
void writeOverride(S& state, const T& value) {
    state.set(state.getStep(), value);
    state.setOverride();
}

} // namespace

void Project::isect(Segment3T<double>& seg, FrustumT<double>& frustum, KGL::Isect::Context& ctx, Isect::Hit& hit) {
    PickContextScope scope(ctx);
    if (isHighlighted(KGL::HLModeSel)) ctx.setHighlight(true);
    if (ctx.isHighlight() && ctx.getHLMode() != KGL::HLModeSel) return;
    const unsigned m = scope.getDrawMode();
    const auto pick = [&](Node& node) { node.isect(seg, frustum, ctx, hit); };
    const auto stage = [&](unsigned bits, const auto& list) {
        if (!(m & bits)) return;
        ctx.setDrawMode(m & bits);
        walkList(list, pick);
    };
    stage(0x040, sensorList_);
    stage(0x024, jointList_);
    stage(0x01A, bodyList_);
    // The bodies' geometry only where no glyph, path or grip was hit.
    if (!hit.node) stage(0x001, bodyList_);
}

bool Project::startDrag(Segment3T<double>& seg, FrustumT<double>& frustum) {
    KGL::Isect::Context ctx(KGL::HLModeNone, 0x001);
    Isect::Hit hit;
    // Without any active driver every body can be grabbed (nothing is
    // written then); the restriction holds only while a driver asks for it.
    if (anyCanAll_ || uiPortDrvs_.empty()) {
        walkList(bodyList_, [&](Body& body) { body.isect(seg, frustum, ctx, hit); });
    } else {
        for (const PtrT<Body>& ptr : dragBodies_)
            if (Body* body = ptr.get()) body->isect(seg, frustum, ctx, hit);
    }
    auto* body = hit.node ? dynamic_cast<Ko::Tesu::Sim::Body*>(hit.node->getSimNode().get()) : nullptr;
    dragBody_ = body ? PtrT<Ko::Class>(body) : PtrT<Ko::Class>();
    if (hit.node) touchPos_ = hit.pos;
    for (const PtrT<Ko::Tesu::Sim::PortDrvUI>& ptr : uiPortDrvs_) {
        Ko::Tesu::Sim::PortDrvUI* drv = ptr.get();
        if (!drv) continue;
        const PtrT<Ko::Tesu::Sim::Body> dragged(body);
        const bool allowed = body && (drv->canAll() || drv->getBodies().count(dragged) != 0);
        writeOverride(drv->getStateDrag(), allowed);
        writeOverride(drv->getStateBody(), allowed ? dragged : PtrT<Ko::Tesu::Sim::Body>());
        if (!allowed) continue;
        writeOverride(drv->getStatePosTouch(), touchPos_);
        writeOverride(drv->getStateVecDrag(), Vector3T<double>(0, 0, 0));
    }
    return body != nullptr;
}

bool Project::isDrag() const { return dynamic_cast<Ko::Tesu::Sim::Body*>(dragBody_.get()) != nullptr; }

void Project::drag(const Vector3T<double>& vecDrag) {
    if (!isDrag()) return;
    for (const PtrT<Ko::Tesu::Sim::PortDrvUI>& ptr : uiPortDrvs_)
        if (Ko::Tesu::Sim::PortDrvUI* drv = ptr.get(); drv && drv->getStateDrag().getValue())
            writeOverride(drv->getStateVecDrag(), vecDrag);
}

void Project::stopDrag() {
    dragBody_.reset();
    for (const PtrT<Ko::Tesu::Sim::PortDrvUI>& ptr : uiPortDrvs_)
        if (Ko::Tesu::Sim::PortDrvUI* drv = ptr.get(); drv && drv->getStateDrag().getValue())
            writeOverride(drv->getStateDrag(), false);
}

} // namespace Ko::Tesu::Sim::GL
