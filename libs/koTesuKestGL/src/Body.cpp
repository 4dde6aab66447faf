// The body drawer.
#include <koTesuKestGL/Body.h>

#include <koGL/GL.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Frame.h>
#include <koTesuKestGL/Isect.h>

#include "DrawerList.h"
#include "PickPoint.h"

namespace Ko::Tesu::Kest::GL {

namespace {

/// The body's prototype (no reference taken), null without one.
Ko::Class* protoOf(const Kest::Body& body) {
    // The cast reaches the field's untyped reference, whose class pointer is enough both for the
    // null test and for comparing addresses.
    return static_cast<const Ko::Kest::FieldPtr&>(body.bodyProto).get().getClass();
}

} // namespace

// The pointer is borrowed and null once the model is gone, so each caller tests it before use.
inline Kest::Body* Body::getBody() const noexcept { return static_cast<Kest::Body*>(getModel()); }

// The handlers are first called by hand so that the drawer starts from the model's present state.
// A body with 3 frames enters onFramesReplace as position 0, 0 old, 3 new, the same path that
// later changes take.
Body::Body(ClassMap& map, Kest::Body& model) : Class(map, model) {
    onMatReplace();
    onProtoSet();
    onFramesReplace(0, 0, model.frames.getNum());
    matConn_ = model.mat.sigReplace.connect([this](const auto&) { onMatReplace(); });
    visibleConn_ = model.visible.sigSet.connect([this](const auto& data) {
        const RefT<Kest::Body> body = get();
        // While the drawer's own switch is off the body stays hidden whatever the model says, and
        // setting the same value again changes no picture, so neither asks for a repaint.
        if (ownVisible_ && body && body->visible.get() != data.oldValue) emitUpdate();
    });
    framesConn_ = model.frames.sigReplace.connect(
        [this](const auto& data) { onFramesReplace(data.index, data.numOld, data.numNew); });
    // Followed, so that the GL use and the update forwarding move to a new
    // prototype: otherwise it would be released after every frame and its
    // changes would repaint nothing.
    protoConn_ = model.bodyProto.sigSet.connect([this](const auto&) { onProtoSet(); });
    // The model reports its sphere turning stale once, until it is asked
    // again, which getWorldSphere does.
    boundConn_ = model.sigBoundSet.connect([this](const SigVoidData&) { sphereCurrent_ = false; });
}

// Gives back the prototype's GL use taken in onProtoSet. Each incGLRef there needs exactly one
// decGLRef, here or at the next change of prototype.
Body::~Body() {
    detail::dropGLUses(frameDrawers_);
    if (protoDrawer_) protoDrawer_->decGLRef();
}

PtrT<Kest::Body> Body::get() const { return PtrT<Kest::Body>(DataClass::get()); }

// Two switches must both be on: the drawer's own, set by setVisible, and the model's field.
// Without a model the body counts as hidden.
bool Body::isVisible() const {
    const Kest::Body* body = getBody();
    return ownVisible_ && body && body->visible.get();
}

void Body::setVisible(bool visible) {
    ownVisible_ = visible;
    emitUpdate();
}

float Body::getAlpha() const {
    const Kest::Body* body = getBody();
    return body ? static_cast<float>(body->alpha.get()) : 0.0f;
}

void Body::setHighlight(HLMode mode, bool on, bool recursive) {
    // Nothing is emitted here, unlike in setVisible; a caller that wants a repaint has to ask for
    // it.
    hlFlags_ = on ? hlFlags_ | getHLBit(mode) : hlFlags_ & ~getHLBit(mode);
    if (!recursive) return;
    // The recursion goes down to the frames but not to the prototype. The prototype's own
    // recursive setHighlight calls back into its bodies, so passing it on from here would never
    // end.
    for (const RefT<Frame>& frame : frameDrawers_)
        if (frame) frame->setHighlight(mode, on, true);
}

BSphereT<double> Body::getBSphere() const {
    // Asked for every body of a prototype at each fit: no reference taken.
    Kest::Body* body = getBody();
    return body ? BSphereT<double>(body->getBSphere()) : BSphereT<double>();
}

// The result is borrowed, either from protoDrawer_ or from `holder`, so `holder` must outlive
// every use of it. It is filled only when the registry had to be asked.
BodyProto* Body::getProto(const Kest::Body& body, RefT<BodyProto>& holder) const {
    const Ko::Class* proto = protoOf(body);
    if (!proto) return nullptr;
    // The prototype drawer follows "bodyProto"; the registry is asked only
    // while it could not be had.
    BodyProto* held = rawOf(protoDrawer_);
    if (held && static_cast<Ko::Class*>(held->getModel()) == proto) return held;
    holder = RefT<BodyProto>(getMap().get(RefT<Kest::DataClass>(RefT<Kest::BodyProto>(body.bodyProto.get()))));
    return holder.get();
}

const BSphereT<float>& Body::getWorldSphere(Kest::Body& body) {
    // isect can come here twice in one call; the second time costs only this test as long as the
    // sphere is still current.
    if (!sphereCurrent_) {
        sphere_ = body.getBSphere();
        sphereCurrent_ = true;
    }
    return sphere_;
}

// A body answers to exactly one of the two coordinate system bits: 0x10 with a prototype, 0x08
// without. Draw mode 0x08 alone thus shows only bodies that have no prototype.
inline unsigned Body::getCSBit(const Kest::Body& body) { return protoOf(body) ? 0x10 : 0x08; }

void Body::onMatReplace() {
    // The matrix is kept converted for the passes. If the model is already gone, the last one
    // stays.
    if (const RefT<Kest::Body> body = get()) mat_ = Kest::getMat(body->mat);
    emitUpdate();
}

void Body::onProtoSet() {
    // The old prototype is let go completely before the new one is looked up: first its signal,
    // then its GL use, then the reference, since the use can only be given back while the drawer
    // is still held.
    protoUpdateConn_.disconnect();
    if (protoDrawer_) protoDrawer_->decGLRef();
    protoDrawer_.reset();
    const RefT<Kest::Body> body = get();
    const RefT<Kest::BodyProto> proto(body ? RefT<Kest::BodyProto>(body->bodyProto.get()) : RefT<Kest::BodyProto>());
    // If the registry has no drawer for the prototype, protoDrawer_ stays empty and getProto asks
    // again at each use.
    if (proto) protoDrawer_ = RefT<BodyProto>(getMap().get(RefT<Kest::DataClass>(proto)));
    if (protoDrawer_) {
        protoDrawer_->incGLRef();
        protoUpdateConn_ = protoDrawer_->sigUpdate.connect([this](const SigVoidData&) { emitUpdate(); });
    }
    emitUpdate();
}

void Body::onFramesReplace(std::uint64_t pos, std::uint64_t numOld, std::uint64_t numNew) {
    const RefT<Kest::Body> body = get();
    if (!body) return;
    detail::replaceDrawers(
        getMap(), frameDrawers_, frameConns_, pos, numOld, numNew, body->frames.getNum(),
        [&](std::uint64_t i) { return RefT<Kest::DataClass>(body->frames.get(i)); }, [this] { emitUpdate(); });
    emitUpdate();
}

void Body::render(Context& ctx) {
    const Kest::Body* body = getBody();
    // Highlight does not matter here: a highlighted body is still drawn in the solid pass, while
    // renderHUD leaves its glyphs to the highlight passes.
    if (!(ctx.getDrawMode() & 0x01) || !body || !isVisible()) return;
    RefT<BodyProto> holder;
    if (BodyProto* proto = getProto(*body, holder)) proto->render(ctx, mat_, getAlpha());
}

void Body::renderHL(Context& ctx) {
    const Kest::Body* body = getBody();
    if (!(ctx.getDrawMode() & 0x01) || !body) return;
    // The scope adds the body's own highlight to the context before isHighlight is read, so the
    // body passes when it or a drawer around it is highlighted. Visibility is not tested, so a
    // hidden body still shows its highlight.
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (!ctx.isHighlight()) return;
    RefT<BodyProto> holder;
    if (BodyProto* proto = getProto(*body, holder)) proto->renderHL(ctx, mat_, getAlpha());
}

void Body::renderHLMask(Context& ctx) {
    const Kest::Body* body = getBody();
    if (!(ctx.getDrawMode() & 0x01) || !body) return;
    const bool own = isHighlighted(ctx.getHLMode());
    ScopedHighlight<Context> scope(ctx, own);
    if (!ctx.isHighlight()) return;
    RefT<BodyProto> holder;
    // Only a body highlighted itself is moved by the pass's model matrix; one that is masked
    // because of a highlighted container stays at its own place.
    if (BodyProto* proto = getProto(*body, holder)) proto->renderHLMask(ctx, own ? ctx.getModelMat() * mat_ : mat_);
}

void Body::renderHUD(Context& ctx) {
    const unsigned drawMode = ctx.getDrawMode();
    const Kest::Body* body = getBody();
    // 0x98 joins the frames' bit 0x80 with the coordinate system bits 0x10 and 0x08. A highlight
    // in any mode takes the whole body, frames included, out of this pass.
    if (!(drawMode & 0x98) || hlFlags_ || !body || !isVisible()) return;
    if (drawMode & getCSBit(*body)) {
        ::glLineWidth(2.0f);
        ctx.renderCS(mat_, 1.0f);
    }
    if (!(drawMode & 0x80)) return;
    for (const RefT<Frame>& frame : frameDrawers_)
        if (frame) frame->renderHUD(ctx);
}

void Body::renderHUDHL(Context& ctx) { renderHUDHLGlyphs(ctx, false); }

void Body::renderHUDHLMask(Context& ctx) { renderHUDHLGlyphs(ctx, true); }

void Body::renderHUDHLGlyphs(Context& ctx, bool mask) {
    const unsigned drawMode = ctx.getDrawMode();
    const Kest::Body* body = getBody();
    if (!(drawMode & 0x98) || !body) return;
    const bool own = isHighlighted(ctx.getHLMode());
    // There is no early return when the highlight is missing, as in renderHL: a frame below may be
    // highlighted on its own and must still be reached.
    ScopedHighlight<Context> scope(ctx, own);
    if (ctx.isHighlight() && (drawMode & getCSBit(*body))) {
        ::glLineWidth(2.0f);
        if (mask)
            ctx.renderCS(own ? ctx.getModelMat() * mat_ : mat_);
        else
            ctx.renderCS(mat_, ctx.getHLColor(), own ? 0.5f : 1.0f);
    }
    // The frames whatever bit 0x80 says: they test it themselves.
    for (const RefT<Frame>& frame : frameDrawers_) {
        if (!frame) continue;
        if (mask)
            frame->renderHUDHLMask(ctx);
        else
            frame->renderHUDHL(ctx);
    }
}

bool Body::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    Kest::Body* body = getBody();
    if (!body) return false;
    const unsigned drawMode = ctx.getDrawMode();
    // An invalid sphere never passes, so a body without extent cannot be hit at its solid.
    const auto passes = [&](const BSphereT<float>& sphere) {
        return sphere.valid && seg.isectSphere(Vector3T<double>(sphere.centre), sphere.radius);
    };
    // With only the solid asked, a segment that passes the sphere by can
    // hit nothing: most bodies of a pick end here.
    if (!(drawMode & 0x98) && !passes(getWorldSphere(*body))) return false;
    ScopedHighlight<Isect::Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    // In an ordinary pick the body must be visible and clickable. In a highlight mode only the
    // highlight counts, so a hidden or unclickable body can be hit there.
    if (ctx.getHLMode() == HLModeNone ? !(ownVisible_ && body->visible.get() && body->clickable.get())
                                      : !ctx.isHighlight())
        return false;
    bool result = false;
    if (drawMode & 0x80) {
        for (const RefT<Frame>& frame : frameDrawers_)
            if (frame && frame->isect(seg, frustum, ctx, hit)) result = true;
    }
    // Frames are picked before this test, so a context that turns the body away still keeps a hit
    // on one of its frames.
    if (!ctx.check(*this)) return result;
    // The origin is picked only where its coordinate system would be drawn. With draw mode 0x08
    // and a prototype, getCSBit gives 0x10 and the origin is passed over.
    if ((drawMode & 0x18) && (drawMode & getCSBit(*body)) &&
        detail::pickPoint(seg, frustum, mat_.getTranslation(), ctx, hit, *this))
        result = true;
    if (!(drawMode & 0x01) || !protoOf(*body)) return result;
    // The early test above is skipped when glyph bits are asked for, so the sphere has to be
    // tested here before the costly pick of the prototype.
    if (!passes(getWorldSphere(*body))) return result;
    RefT<BodyProto> holder;
    BodyProto* proto = getProto(*body, holder);
    // The prototype is shared and names itself in the hit. The hit is rewritten to this body, and
    // gets the mode of this pick, so that the caller learns which body was meant.
    if (proto && proto->isect(seg, frustum, mat_, ctx, hit) && hit.dataClass.get() == proto) {
        hit.dataClass = RefT<DataClass>(this);
        hit.hlMode = ctx.getHLMode();
        result = true;
    }
    return result;
}

BSphereT<double> Body::getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    BSphereT<double> result;
    const Kest::Body* body = getBody();
    if (!body) return result;
    const bool visible = isVisible(), hl0 = (hlFlags_ & 1) != 0, hl1 = (hlFlags_ & 2) != 0;
    // A bit counts in the normal draw mode only for a visible body, and in a highlight mode only
    // for a body highlighted in it. A hidden body highlighted in mode 0 is therefore bounded with
    // drawModeHL0 0x01, but not with drawMode 0x01 alone.
    const auto selected = [&](unsigned bit) {
        return ((drawMode & bit) && visible) || ((drawModeHL0 & bit) && hl0) || ((drawModeHL1 & bit) && hl1);
    };
    const auto* proto = static_cast<const Kest::BodyProto*>(protoOf(*body));
    if (selected(0x01) && proto) {
        const BBoxT<double> box = BBoxT<double>(proto->getBBox()).getTransformed(mat_);
        if (box.valid) result.add(box);
    }
    const unsigned g = getCSBit(*body);
    // The coordinate system is bounded by a unit sphere around the body's origin.
    if (selected(g)) result.add(BSphereT<double>(Vector3T<double>(), 1.0).getTransformed(mat_));
    // The last two terms ask for no highlight of the body, since a frame may be highlighted on its
    // own; the frame then decides for itself.
    const bool frames = ((drawMode & 0x80) && visible) || ((drawModeHL0 & g) && hl0) || ((drawModeHL1 & g) && hl1) ||
                        (drawModeHL0 & 0x80) || (drawModeHL1 & 0x80);
    if (!frames) return result;
    const unsigned both = g + 0x80;
    // A highlighted body shows its frames along with it, though they need not be highlighted
    // themselves. Adding 0x80 to the normal draw mode makes them count then. With a prototype
    // `both` is 0x10 + 0x80 = 0x90, and the highlight word must hold both bits.
    const bool force = ((drawModeHL0 & both) == both && hl0) || ((drawModeHL1 & both) == both && hl1);
    for (const RefT<Frame>& frame : frameDrawers_)
        if (frame) result.add(frame->getBSphere(ctx, force ? drawMode | 0x80 : drawMode, drawModeHL1, drawModeHL0));
    return result;
}

// Nothing to delete: the geometry belongs to the prototype drawer, and the GL uses are given back
// by the destructor and onProtoSet.
void Body::release() {}

} // namespace Ko::Tesu::Kest::GL
