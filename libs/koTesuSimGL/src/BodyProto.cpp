// The prototype drawer that the body drawers of one model prototype share.
#include <koTesuSimGL/BodyProto.h>

#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/GState.h>
#include <koTesuSimGL/Body.h>
#include <koTesuSimGL/Project.h>

#include "ProjectMaps.h"

namespace Ko::Tesu::Sim::GL {

namespace KGL = Ko::Tesu::Kest::GL;

namespace {

/// Whether the primitive's graphics-state drawer is highlighted in `mode`.
bool isGStateHighlighted(const KGL::BodyProto::GPrim& prim, KGL::HLMode mode) {
    // A primitive without a graphics state counts as not highlighted.
    const RefT<KGL::GState> gstate = prim.getGLGState();
    return gstate && gstate->isHighlighted(mode);
}

/// The sphere around a box; empty for an invalid or inverted box.
BSphereT<double> sphereAround(const BBoxT<float>& b) {
    // The length of a diagonal is positive even when min and max are swapped, so an inverted box
    // has to be caught here or it would pass for a real one.
    if (!b.valid || b.isInverted()) return BSphereT<double>();
    const BBoxT<double> box(b);
    return BSphereT<double>(box.getCenter(), (box.max - box.min).getLength() / 2);
}

} // namespace

// Takes a GL reference on the prototype that the destructor gives back. A null prototype is
// accepted: the drawing and picking methods then return early and getBBox yields an empty box.
BodyProto::BodyProto(Project& project, const RefT<KGL::DataClass>& kestProto)
    : glProject_(&project), kestProto_(kestProto) {
    if (kestProto_) kestProto_->incGLRef();
}

BodyProto::~BodyProto() {
    if (kestProto_) kestProto_->decGLRef();
    if (glProject_) {
        glProject_->protoList_.remove(PtrT<BodyProto>(this));
        auto& protoMap = glProject_->maps_->protoMap;
        const auto it = protoMap.find(mapKey_);
        // The entry is erased only while it still refers to this drawer, so that one registered
        // under the same key by another drawer survives.
        if (it != protoMap.end() && it->second.getClass() == this) protoMap.erase(it);
    }
}

const BBoxT<float>& BodyProto::getBBox() const {
    // Static, because the function returns a reference that has to outlive the call.
    static const BBoxT<float> none;
    return kestProto_ ? kestProto_->getBBox() : none;
}

// Appends the body to the chain of bodies drawn with this prototype. The body must not be linked
// yet: its nextInProto_ is not written here and has to be null already, as it becomes the tail.
void BodyProto::linkBody(Body& body) {
    if (Body* tail = bodyTail_.get()) {
        body.prevInProto_ = PtrT<Body>(tail);
        tail->nextInProto_ = PtrT<Body>(body);
        bodyTail_ = PtrT<Body>(body);
    } else {
        bodyHead_ = PtrT<Body>(body);
        bodyTail_ = PtrT<Body>(body);
    }
}

// Takes a linked body out of the chain. From A, B, C, removing B joins A and C and leaves head and
// tail alone; removing A makes B the head and clears B's back link; removing a sole body empties
// both ends. A body that is not linked must not be passed, since one without a predecessor is
// treated as the head.
void BodyProto::unlinkBody(Body& body) {
    Body* prev = body.prevInProto_.get();
    Body* next = body.nextInProto_.get();
    if (bodyHead_.getClass() != &body && prev)
        prev->nextInProto_ = body.nextInProto_;
    else
        bodyHead_ = body.nextInProto_;
    if (bodyTail_.getClass() != &body && next)
        next->prevInProto_ = body.prevInProto_;
    else
        bodyTail_ = body.prevInProto_;
    body.prevInProto_.reset();
    body.nextInProto_.reset();
}

// Calls f(GL mode, primitives) for points, lines and triangles of each vertex type that has a
// buffer; types without one are passed over. kestProto_ must not be null, which the callers check
// first.
template <class F>
void BodyProto::forEachList(F&& f) {
    KGL::BodyProto& k = *kestProto_;
    // The getters bring the primitives up to date; the primitives themselves
    // are the drawer's, not constant.
    auto& points = const_cast<KGL::BodyProto::GPrimLists&>(k.getGLPoints());
    auto& lines = const_cast<KGL::BodyProto::GPrimLists&>(k.getGLLines());
    auto& tris = const_cast<KGL::BodyProto::GPrimLists&>(k.getGLTris());
    const KGL::BodyProto::VBOs& vbos = k.getGLVBOs();
    for (std::size_t t = 0; t < vbos.size(); ++t) {
        if (!vbos[t]) continue;
        f(unsigned(GL_POINTS), points[t]);
        f(unsigned(GL_LINES), lines[t]);
        f(unsigned(GL_TRIANGLES), tris[t]);
    }
}

void BodyProto::render(KGL::Context& ctx, const Matrix4x4T<double>& mat, float alpha) {
    if (!(ctx.getDrawMode() & 0x1) || !kestProto_) return;
    // A body that is not wholly opaque counts as transparent throughout.
    if (ctx.skipTransp() && alpha < 1.0f) return;
    forEachList([&](unsigned mode, GPrims& list) { renderGPrims(ctx, mat, alpha, mode, list); });
    if ((ctx.getDrawMode() & 0x100) && kestProto_->getBBoxVBO()) renderBBoxGPrim(ctx, mat);
}

void BodyProto::renderGPrims(KGL::Context& ctx, const Matrix4x4T<double>& mat, float alpha, unsigned mode,
                             GPrims& list) {
    if (hlBits_) return;
    const KGL::BodyProto::VBOs& vbos = kestProto_->getGLVBOs();
    for (KGL::BodyProto::GPrim& prim : list) {
        // The body's alpha makes even an opaque primitive transparent: at alpha 0.5 it is left out
        // of a pass that skips transparent parts and drawn in one that skips opaque parts. A pass
        // that skips neither draws both kinds.
        const bool transp = prim.hasTransp() || alpha < 1.0f;
        if (transp ? ctx.skipTransp() : ctx.skipOpaque()) continue;
        ctx.applyGState(prim.getGLGState(), alpha);
        ctx.applyMats(mat);
        // The buffer has to be the one of the primitive's own vertex type, and it is handed over
        // before the draw call that reads from it.
        prim.updateGL(vbos[prim.getVertexType()]);
        prim.drawGL(mode);
    }
}

void BodyProto::renderBBoxGPrim(KGL::Context& ctx, const Matrix4x4T<double>& mat) {
    // The box lines are opaque.
    if (hlBits_ || ctx.skipOpaque()) return;
    const GLuint vbo = kestProto_->getBBoxVBO();
    KGL::BodyProto::GPrim& prim = kestProto_->getBBoxGPrim();
    const Vector3T<float>& c = ctx.getBBoxesColor();
    ctx.applyGState(prim.getGLGState(), 1.0f);
    ctx.applyMats(mat);
    // Weight 1 replaces the colour of the graphics state by the box colour; the weight is set back
    // to 0 after drawing so that later primitives keep their own.
    ctx.applyHLRenderMix(1.0f, Vector4T<float>(c.x, c.y, c.z, 1.0f));
    prim.updateGL(vbo);
    prim.drawGL(GL_LINES);
    ctx.applyHLRenderMix(0.0f, ctx.getHLColor());
}

void BodyProto::renderHL(KGL::Context& ctx, const Matrix4x4T<double>& mat, float alpha) {
    const KGL::HLMode hlMode = ctx.getHLMode();
    if (!(ctx.getDrawMode() & 0x1) || !kestProto_) return;
    // A prototype that is both selected and hovered is left to the hover passes.
    if (hlMode == KGL::HLModeSel && isHighlighted(KGL::HLModeHover)) return;
    KGL::ScopedHighlight<KGL::Context> scope(ctx, hlMode != KGL::HLModeNone && isHighlighted(hlMode));
    // There is no early return when the scope is not highlighted: a single primitive may still be
    // highlighted through its graphics state, which drawPrimHL decides one by one.
    forEachList([&](unsigned mode, GPrims& list) { renderGPrimsHL(ctx, mat, alpha, mode, list); });
    if ((ctx.getDrawMode() & 0x100) && kestProto_->getBBoxVBO()) renderBBoxGPrimHL(ctx, mat);
}

namespace {

/// One primitive of a highlight pass: drawn inside a highlighted node or
/// while its own graphics state is highlighted in the pass's mode; the
/// on-top pass (`alpha` given) applies the graphics state and leaves states
/// hovered to the hover passes.
void drawPrimHL(KGL::Context& ctx, const Matrix4x4T<double>& mat, const float* alpha, unsigned mode,
                KGL::BodyProto::GPrim& prim, GLuint vbo) {
    const KGL::HLMode hlMode = ctx.getHLMode();
    if (alpha && hlMode == KGL::HLModeSel && isGStateHighlighted(prim, KGL::HLModeHover)) return;
    KGL::ScopedHighlight<KGL::Context> scope(ctx, hlMode != KGL::HLModeNone && isGStateHighlighted(prim, hlMode));
    if (!ctx.isHighlight()) return;
    // Without alpha, in the mask pass, no graphics state is applied, since it would replace what
    // the pass has set up.
    if (alpha) ctx.applyGState(prim.getGLGState(), *alpha);
    ctx.applyMats(mat);
    prim.updateGL(vbo);
    prim.drawGL(mode);
}

} // namespace

void BodyProto::renderGPrimsHL(KGL::Context& ctx, const Matrix4x4T<double>& mat, float alpha, unsigned mode,
                               GPrims& list) {
    const KGL::BodyProto::VBOs& vbos = kestProto_->getGLVBOs();
    for (KGL::BodyProto::GPrim& prim : list) drawPrimHL(ctx, mat, &alpha, mode, prim, vbos[prim.getVertexType()]);
}

void BodyProto::renderBBoxGPrimHL(KGL::Context& ctx, const Matrix4x4T<double>& mat) {
    // The box has no alpha of its own; a non-null pointer is what selects the on-top behaviour in
    // drawPrimHL, and 1 keeps the lines opaque.
    const float alpha = 1.0f;
    const GLuint vbo = kestProto_->getBBoxVBO();
    drawPrimHL(ctx, mat, &alpha, GL_LINES, kestProto_->getBBoxGPrim(), vbo);
}

// Same selection of primitives by scope and graphics state as in renderHL. `mat` arrives complete:
// Body::renderHLMask has already multiplied in the context's model matrix where it applies.
void BodyProto::renderHLMask(KGL::Context& ctx, const Matrix4x4T<double>& mat) {
    const KGL::HLMode hlMode = ctx.getHLMode();
    if (!(ctx.getDrawMode() & 0x1) || !kestProto_) return;
    if (hlMode == KGL::HLModeSel && isHighlighted(KGL::HLModeHover)) return;
    KGL::ScopedHighlight<KGL::Context> scope(ctx, hlMode != KGL::HLModeNone && isHighlighted(hlMode));
    // Glyphs drawn before in the mask pass may have left rescaling on.
    ctx.disableHUDRescale();
    forEachList([&](unsigned mode, GPrims& list) { renderGPrimsHLMask(ctx, mat, mode, list); });
    if ((ctx.getDrawMode() & 0x100) && kestProto_->getBBoxVBO()) renderBBoxGPrimHLMask(ctx, mat);
}

void BodyProto::renderGPrimsHLMask(KGL::Context& ctx, const Matrix4x4T<double>& mat, unsigned mode, GPrims& list) {
    const KGL::BodyProto::VBOs& vbos = kestProto_->getGLVBOs();
    for (KGL::BodyProto::GPrim& prim : list) drawPrimHL(ctx, mat, nullptr, mode, prim, vbos[prim.getVertexType()]);
}

void BodyProto::renderBBoxGPrimHLMask(KGL::Context& ctx, const Matrix4x4T<double>& mat) {
    const GLuint vbo = kestProto_->getBBoxVBO();
    drawPrimHL(ctx, mat, nullptr, GL_LINES, kestProto_->getBBoxGPrim(), vbo);
}

// Rejects by the bounding sphere first and asks the prototype's own, finer test only if the
// segment comes close enough. `hit` is written on success alone.
bool BodyProto::isect(Segment3T<double>& seg, FrustumT<double>& frustum, const Matrix4x4T<double>& mat,
                      KGL::Isect::Context& ctx, Isect::Hit& hit) {
    if (!kestProto_ || !kestProto_->getModel()) return false;
    const BSphereT<double> box = sphereAround(getBBox());
    if (box.isEmpty()) return false;
    const BSphereT<double> sphere = box.getTransformed(mat);
    // Written as a negation so that a radius that is not a number is rejected too.
    if (!(sphere.radius >= 0)) return false;
    // Only a segment that passes within the sphere can hit.
    const Vector3T<double> dir = seg.p1 - seg.p0;
    const double len2 = dir * dir;
    Vector3T<double> nearest = seg.p0;
    // A segment shorter than 1e-10 is treated as its start point, which avoids dividing by almost
    // zero. Otherwise t is the foot of the centre on the segment, clamped to its ends: from
    // (0,0,0) to (10,0,0) with centre (3,2,0), t is 0.3 and the nearest point (3,0,0). The squared
    // distance is 4, so radius 1 is rejected and radius 2 passes.
    if (!(len2 <= 1e-20)) {
        double t = ((sphere.centre - seg.p0) * dir) / len2;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        nearest = seg.p0 + dir * t;
    }
    const Vector3T<double> off = nearest - sphere.centre;
    if (!(off * off <= sphere.radius * sphere.radius)) return false;
    KGL::Isect::Hit kestHit;
    if (!kestProto_->isect(seg, frustum, mat, ctx, kestHit)) return false;
    hit.pos = kestHit.pos;
    hit.normal = kestHit.normal;
    // The prototype cannot tell which of its bodies was hit; Body::isect fills in the node.
    hit.node.reset();
    hit.hlMode = ctx.getHLMode();
    return true;
}

// Passed on to the shared prototype, so it concerns every body drawn with it, unlike
// Body::setHighlight.
void BodyProto::setHighlight(KGL::HLMode mode, bool on, bool recursive) {
    if (kestProto_) kestProto_->setHighlight(mode, on, recursive);
}

} // namespace Ko::Tesu::Sim::GL
