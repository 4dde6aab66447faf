// The body drawer.
#include <koTesuSimGL/Body.h>

#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSimGL/BodyProto.h>
#include <koTesuSimGL/Project.h>

namespace Ko::Tesu::Sim::GL {

namespace KGL = Ko::Tesu::Kest::GL;

// First of two construction stages: it enters the drawer in the project's body list and leaves
// proto_ empty, so the destructor has to cope with a drawer without prototype. The unnamed int
// merely tells the overloads apart.
Body::Body(Project& project, Ko::Tesu::Sim::Body& body, int) : Node(project, body), body_(&body) {
    project.bodyList_.add(RefT<Body>(this));
}

// Delegating, so that the destructor runs (and takes the drawer out of the
// list again) when making the prototype drawer fails.
Body::Body(Project& project, Ko::Tesu::Sim::Body& body) : Body(project, body, 0) {
    proto_ = project.makeGLBodyProto(body.getBodyProto());
    if (proto_) proto_->linkBody(*this);
}

Body::~Body() {
    // unlinkBody reads prevInProto_ and nextInProto_ to join the neighbours, so it has to run
    // before the links and proto_ are reset.
    if (proto_) proto_->unlinkBody(*this);
    prevInProto_.reset();
    nextInProto_.reset();
    proto_.reset();
    if (Project* project = glProject_.get()) project->bodyList_.removeFailed(*this);
}

void Body::render(KGL::Context& ctx) {
    if (!(ctx.getDrawMode() & 0x1)) return;
    if (ctx.skipHL() && isHighlighted(KGL::HLModeHover)) return;
    if (!proto_ || !body_->getStateVisible().getValue()) return;
    const Matrix4x4T<double>& mat = body_->getStateMat().getValue();
    const float alpha = body_->getStateAlpha().getValue();
    const bool selected = isHighlighted(KGL::HLModeSel);
    const bool simHL = body_->getStateHighlight().getValue();
    if (!selected && !simHL) {
        proto_->render(ctx, mat, alpha);
        return;
    }
    // The return above leaves at least one highlight set, so h + s is 1 or 2, not 0. Selected
    // alone gives w = 1 (context colour), the simulation's highlight alone w = 0 (state colour),
    // both w = 0.5: a red of 0.8 in the state and 0.2 in the context then mixes to 0.5.
    const float s = selected ? 1.0f : 0.0f, h = simHL ? 1.0f : 0.0f, w = s / (h + s);
    const Vector4T<float>& c = ctx.getHLColor();
    const Vector3T<float>& k = body_->getStateColorHighlight().getValue();
    const Vector4T<float> tint(k.x * (1 - w) + c.x * w, k.y * (1 - w) + c.y * w, k.z * (1 - w) + c.z * w,
                               alpha * (1 - w) + c.w * w);
    ctx.applyHLRenderMix(selected ? 0.5f : body_->getStateMixHighlight().getValue(), tint);
    proto_->render(ctx, mat, alpha);
    // Back to weight 0, or the tint would carry over to what is drawn next with this context.
    ctx.applyHLRenderMix(0.0f);
}

void Body::renderHL(KGL::Context& ctx) {
    if (!(ctx.getDrawMode() & 0x1) || isHoveredInSel(ctx.getHLMode())) return;
    KGL::ScopedHighlight<KGL::Context> scope(ctx, getOwnBit(ctx.getHLMode()));
    // Visibility is not asked here, so a hidden body still shows while highlighted.
    if (ctx.isHighlight() && proto_)
        proto_->renderHL(ctx, body_->getStateMat().getValue(), body_->getStateAlpha().getValue());
}

void Body::renderHLMask(KGL::Context& ctx) {
    if (!(ctx.getDrawMode() & 0x1) || isHoveredInSel(ctx.getHLMode()) || !proto_) return;
    const bool own = getOwnBit(ctx.getHLMode());
    KGL::ScopedHighlight<KGL::Context> scope(ctx, own);
    if (!ctx.isHighlight()) return;
    const Matrix4x4T<double>& mat = body_->getStateMat().getValue();
    // For the body's own bit the context's model matrix is applied after the pose; under an
    // enclosing highlight the bare pose is passed on.
    proto_->renderHLMask(ctx, own ? ctx.getModelMat() * mat : mat);
}

void Body::renderHUD(KGL::Context& ctx) {
    const unsigned drawMode = ctx.getDrawMode();
    if (!(drawMode & 0x18) || hlBits_ || !body_->getStateVisible().getValue()) return;
    if (!(drawMode & getGlyphBit())) return;
    ::glLineWidth(2.0f);
    ctx.renderCS(body_->getStateMat().getValue(), 1.0f);
}

void Body::renderHUDHL(KGL::Context& ctx) {
    const unsigned drawMode = ctx.getDrawMode();
    if (!(drawMode & 0x18)) return;
    const bool own = getOwnBit(ctx.getHLMode());
    KGL::ScopedHighlight<KGL::Context> scope(ctx, own);
    if (!ctx.isHighlight() || !(drawMode & getGlyphBit())) return;
    ::glLineWidth(2.0f);
    ctx.renderCS(body_->getStateMat().getValue(), ctx.getHLColor(), own ? 0.5f : 1.0f);
}

void Body::renderHUDHLMask(KGL::Context& ctx) {
    const unsigned drawMode = ctx.getDrawMode();
    if (!(drawMode & 0x18) || isHoveredInSel(ctx.getHLMode())) return;
    const bool own = getOwnBit(ctx.getHLMode());
    KGL::ScopedHighlight<KGL::Context> scope(ctx, own);
    if (!ctx.isHighlight() || !(drawMode & getGlyphBit())) return;
    ::glLineWidth(2.0f);
    const Matrix4x4T<double>& mat = body_->getStateMat().getValue();
    ctx.renderCS(own ? ctx.getModelMat() * mat : mat);
}

BSphereT<double> Body::getBSphere(KGL::Context&, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    // Tells whether the part drawn under `bit` shows in some pass. Visibility matters to the
    // normal passes alone: a hidden but selected body still counts when drawModeHL0 has the bit,
    // so the sphere covers what the highlight passes draw.
    const auto counts = [&](unsigned bit) {
        return ((drawMode & bit) && body_->getStateVisible().getValue()) ||
               ((drawModeHL0 & bit) && isHighlighted(KGL::HLModeSel)) ||
               ((drawModeHL1 & bit) && isHighlighted(KGL::HLModeHover));
    };
    BSphereT<double> result;
    const Matrix4x4T<double>& mat = body_->getStateMat().getValue();
    if (proto_ && counts(0x1)) {
        // The sphere has half the box diagonal as radius: a 2 × 2 × 1 box has diagonal 3 and
        // radius 1.5.
        const BBoxT<double> box(proto_->getBBox());
        // add passes over a radius that is negative or not a number.
        if (box.valid)
            result.add(BSphereT<double>(box.getCenter(), (box.max - box.min).getLength() / 2).getTransformed(mat));
    }
    if (counts(getGlyphBit())) result.add(BSphereT<double>(Vector3T<double>(0, 0, 0), 1.0).getTransformed(mat));
    return result;
}

void Body::isect(Segment3T<double>& seg, FrustumT<double>& frustum, KGL::Isect::Context& ctx, Isect::Hit& hit) {
    const KGL::HLMode mode = ctx.getHLMode();
    KGL::ScopedHighlight<KGL::Isect::Context> scope(ctx, getOwnBit(mode));
    // Outside the highlight modes a body must be visible and clickable to be picked; in them the
    // highlight alone decides.
    if (mode == KGL::HLModeNone) {
        if (!body_->getStateVisible().getValue() || !body_->getStateClickable().getValue()) return;
    } else if (!ctx.isHighlight()) {
        return;
    }
    const Matrix4x4T<double>& mat = body_->getStateMat().getValue();
    if (ctx.getDrawMode() & getGlyphBit()) {
        const Vector3T<double> origin = mat.getTranslation();
        if (frustum.isInside(origin)) {
            recordPointHit(seg, frustum, hit, origin, mode);
        }
    }
    // The prototype is shared and clears hit.node on a hit, so the body has to enter itself after
    // the call returns.
    if ((ctx.getDrawMode() & 0x1) && proto_ && proto_->isect(seg, frustum, mat, ctx, hit)) hit.node = RefT<Node>(this);
}

// Changes the bit of one mode on this body alone, so ending a hover keeps the selection. The
// shared prototype is not touched, and the recursive argument is ignored.
void Body::setHighlight(KGL::HLMode mode, bool on, bool) {
    if (on)
        hlBits_ |= KGL::getHLBit(mode);
    else
        hlBits_ &= ~KGL::getHLBit(mode);
}

void Body::release() {}

void Body::update() {}

} // namespace Ko::Tesu::Sim::GL
