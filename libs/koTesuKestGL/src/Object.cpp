// The object drawer.
#include <koTesuKestGL/Object.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/Context.h>

#include "Containers.h"
#include "DrawerList.h"

namespace Ko::Tesu::Kest::GL {

// Keeps drawers for an object's children and bodies in step with the model and passes each draw,
// pick and bounds request on to both lists. The constructor takes in the existing entries by
// calling the list handlers by hand, then connects them for later changes. Highlight state is held
// as bits and handed down through a scope on the context, while the draw mode decides which passes
// reach the lists.
Object::Object(ClassMap& map, Kest::Object& model) : Class(map, model) {
    const auto children = detail::followList(*this, children_, childConns_, &Kest::Object::children);
    const auto bodies = detail::followList(*this, bodies_, bodyConns_, &Kest::Object::bodies);
    children(0, 0, model.children.getNum());
    bodies(0, 0, model.bodies.getNum());
    childrenConn_ = detail::connectList(children, model.children);
    bodiesConn_ = detail::connectList(bodies, model.bodies);
}

// GL uses are dropped while the drawers are still listed, and the list signals are cut before the
// lists are emptied, so no handler works on a half-cleared list.
Object::~Object() {
    detail::dropGLUses(children_);
    detail::dropGLUses(bodies_);
    childrenConn_.disconnect();
    bodiesConn_.disconnect();
    childConns_.clear();
    bodyConns_.clear();
    bodies_.clear();
    children_.clear();
}

PtrT<Kest::Object> Object::get() const { return PtrT<Kest::Object>(DataClass::get()); }

void Object::setHighlight(HLMode mode, bool on, bool recursive) {
    hlFlags_ = detail::setHLBit01(hlFlags_, mode, on);
    // Without recursive the drawers below keep their own bits, but can still see this object's
    // highlight through the context's scope.
    if (recursive) detail::setHighlightLists(mode, on, children_, bodies_);
}

void Object::render(Context& ctx) {
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::render, children_, bodies_);
}

void Object::renderHL(Context& ctx) {
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::renderHL, children_, bodies_);
}

void Object::renderHLMask(Context& ctx) {
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::renderHLMask, children_, bodies_);
}

void Object::renderHUD(Context& ctx) {
    // Any low bit except 0x01 lets this pass through; the drawers below make their own finer
    // choice.
    if (ctx.getDrawMode() & 0xFE) detail::renderLists(ctx, &DataClass::renderHUD, children_, bodies_);
}

void Object::renderHUDHL(Context& ctx) {
    // A narrower mask than in renderHUD: with a mode of 0x04 alone, that pass visits the lists and
    // this one does not.
    if (ctx.getDrawMode() & 0x9A) detail::renderLists(ctx, &DataClass::renderHUDHL, children_, bodies_);
}

void Object::renderHUDHLMask(Context& ctx) {
    if (ctx.getDrawMode() & 0x9A) detail::renderLists(ctx, &DataClass::renderHUDHLMask, children_, bodies_);
}

bool Object::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    return detail::isectContainer(
        ctx, hlFlags_,
        [&](unsigned drawMode) {
            // The stored result keeps the || from cutting the work short: the children are tested
            // even when a body was hit, since they may also change the segment and the hit.
            const bool bodies = detail::isectGroup(bodies_, drawMode, 0x9A, seg, frustum, ctx, hit);
            return detail::isectGroup(children_, drawMode, 0x9A, seg, frustum, ctx, hit) || bodies;
        },
        [&] {
            const bool children = detail::isectForward(children_, seg, frustum, ctx, hit);
            return detail::isectForward(bodies_, seg, frustum, ctx, hit) || children;
        });
}

BSphereT<double> Object::getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    // Either highlight bit opens the scope, which must still be open while the spheres below are
    // gathered.
    ScopedHighlight<Context> scope(ctx, (hlFlags_ & 3) != 0);
    BSphereT<double> result;
    detail::addSpheres(result, ctx, drawMode, drawModeHL1, drawModeHL0, bodies_, children_);
    return result;
}

void Object::release() {}

} // namespace Ko::Tesu::Kest::GL
