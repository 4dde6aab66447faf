// The body prototype drawer: drawing in the passes.
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/GState.h>

namespace Ko::Tesu::Kest::GL {

namespace {

/// Whether the primitive's graphics-state drawer is highlighted in `mode`.
bool isGPrimHighlighted(const BodyProto::GPrim& p, HLMode mode) {
    const RefT<GState> gs = p.getGLGState();
    return gs && gs->isHighlighted(mode);
}

/// The mask and on-top passes draw a body that is highlighted itself moved
/// by the pass's model matrix.
Matrix4x4T<double> getHLMat(const Context& ctx, const Body& body) {
    return body.isHighlighted(ctx.getHLMode()) ? ctx.getModelMat() * body.getMat() : body.getMat();
}

} // namespace

// Visits the vertex types that have a buffer and hands over points, lines and triangles in that
// order. The callers run updateGeo and updateGeoGL first, as the buffers are tested here.
template <class F>
void BodyProto::forEachDrawnList(F&& f) {
    for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t) {
        if (!glVBOs_[t]) continue;
        f(GLenum(GL_POINTS), glPoints_[t]);
        f(GLenum(GL_LINES), glLines_[t]);
        f(GLenum(GL_TRIANGLES), glTris_[t]);
    }
}

// The normal pass over all bodies. A prototype highlighted by hovering is left out as a whole when
// the context skips highlighted things, before any geometry is updated.
void BodyProto::render(Context& ctx) {
    if (!(ctx.getDrawMode() & 0x001)) return;
    if (ctx.skipHL() && isHighlighted(HLModeHover)) return;
    updateGeo();
    updateGeoGL();
    forEachDrawnList([&](GLenum mode, GPrims& list) { renderGPrims(ctx, mode, list); });
    if ((ctx.getDrawMode() & 0x100) && bBoxVBO_) renderBBoxGPrim(ctx);
    flushUnused();
}

void BodyProto::renderHL(Context& ctx) { renderHLSlot(ctx, true); }

void BodyProto::renderHLMask(Context& ctx) { renderHLSlot(ctx, false); }

// Shared by the highlight pass and the mask pass. They differ in `withGState`: the mask pass
// applies no graphics states and switches the HUD rescaling off.
void BodyProto::renderHLSlot(Context& ctx, bool withGState) {
    if (!(ctx.getDrawMode() & 0x001)) return;
    updateGeo();
    updateGeoGL();
    // Covers the lists and the bounding box alike: with the prototype highlighted, the helpers
    // below see the context's flag and draw all bodies, not just those highlighted themselves.
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (!withGState) ctx.disableHUDRescale();
    forEachDrawnList([&](GLenum mode, GPrims& list) { renderGPrimsHL(ctx, mode, list, withGState); });
    if ((ctx.getDrawMode() & 0x100) && bBoxVBO_) renderBBoxGPrimHL(ctx, withGState);
    flushUnused();
}

// Draws one instance at a placement and opacity given by the caller; the prototype's own bodies
// and its bounding box are not involved.
void BodyProto::render(Context& ctx, const Matrix4x4T<double>& mat, float alpha) {
    if (!(ctx.getDrawMode() & 0x001)) return;
    // An alpha below 1 makes each primitive transparent in renderGPrims, so nothing would be drawn
    // and the updates can be spared.
    if (ctx.skipTransp() && alpha < 1.0f) return;
    updateGeo();
    updateGeoGL();
    forEachDrawnList([&](GLenum mode, GPrims& list) { renderGPrims(ctx, mat, alpha, mode, list); });
    flushUnused();
}

void BodyProto::renderHL(Context& ctx, const Matrix4x4T<double>& mat, float alpha) {
    renderHLMat(ctx, mat, alpha, true);
}

// The alpha of 1 has no effect here, because it is used only together with a graphics state.
void BodyProto::renderHLMask(Context& ctx, const Matrix4x4T<double>& mat) { renderHLMat(ctx, mat, 1.0f, false); }

void BodyProto::renderHLMat(Context& ctx, const Matrix4x4T<double>& mat, float alpha, bool withGState) {
    if (!(ctx.getDrawMode() & 0x001)) return;
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    updateGeo();
    updateGeoGL();
    if (!withGState) ctx.disableHUDRescale();
    forEachDrawnList([&](GLenum mode, GPrims& list) { renderGPrimsHL(ctx, mat, alpha, mode, list, withGState); });
    flushUnused();
}

// Transparency is settled per pair of primitive and body. An opaque primitive on a body with alpha
// 0.4 counts as transparent: it is dropped when the context skips transparent things and drawn
// when it skips opaque ones.
void BodyProto::renderGPrims(Context& ctx, GLenum mode, GPrims& list) {
    for (GPrim& p : list) {
        const bool transp = p.hasTransp();
        // A transparent primitive stays transparent on any body, so it can be dropped here. An
        // opaque one cannot be judged yet for a pass that skips opaque things, since the body's
        // alpha may still make it transparent.
        if (ctx.skipTransp() && transp) continue;
        if (ctx.skipHL() && isGPrimHighlighted(p, HLModeHover)) continue;
        ScopedHighlight<Context> scope(ctx, isGPrimHighlighted(p, HLModeSel));
        // Once per primitive is enough, as all bodies draw from the same buffer; it has to come
        // before the first drawGL.
        p.updateGL(glVBOs_[p.getVertexType()]);
        for (std::size_t i = 0; i < glBodies_.size(); ++i) {
            RefT<Body> holder;
            Body* body = peekBody(i, holder);
            if (!body || !body->isVisible()) continue;
            const float alpha = body->getAlpha();
            const bool bodyTransp = transp || alpha < 1.0f;
            if ((ctx.skipTransp() && bodyTransp) || (ctx.skipOpaque() && !bodyTransp)) continue;
            if (ctx.skipHL() && body->isHighlighted(HLModeHover)) continue;
            ctx.applyGState(p.getGLGState(), alpha);
            // Set for each body, including the 0, so that the half mix of a selected body does not
            // carry over to the next one.
            ctx.applyHLRenderMix(ctx.isHighlight() || body->isHighlighted(HLModeSel) ? 0.5f : 0.0f);
            ctx.applyMats(body->getMat());
            p.drawGL(mode);
        }
    }
}

// Draws a body if the prototype, the primitive or the body itself is highlighted in the context's
// mode. Visibility is not asked, so hidden bodies can be shown highlighted.
void BodyProto::renderGPrimsHL(Context& ctx, GLenum mode, GPrims& list, bool withGState) {
    const HLMode hlMode = ctx.getHLMode();
    for (GPrim& p : list) {
        ScopedHighlight<Context> scope(ctx, isGPrimHighlighted(p, hlMode));
        p.updateGL(glVBOs_[p.getVertexType()]);
        for (std::size_t i = 0; i < glBodies_.size(); ++i) {
            RefT<Body> holder;
            Body* body = peekBody(i, holder);
            if (!body || !(ctx.isHighlight() || body->isHighlighted(hlMode))) continue;
            if (withGState) ctx.applyGState(p.getGLGState(), body->getAlpha());
            // A body drawn only because its prototype or the primitive is highlighted keeps its
            // own placement; the pass's model matrix is for bodies highlighted themselves.
            ctx.applyMats(getHLMat(ctx, *body));
            p.drawGL(mode);
        }
    }
}

void BodyProto::renderGPrims(Context& ctx, const Matrix4x4T<double>& mat, float alpha, GLenum mode, GPrims& list) {
    for (GPrim& p : list) {
        // With a single alpha for the whole draw, both skip tests can be decided per primitive,
        // unlike in the overload that loops over bodies.
        const bool transp = alpha < 1.0f || p.hasTransp();
        if ((ctx.skipTransp() && transp) || (ctx.skipOpaque() && !transp)) continue;
        if (ctx.skipHL() && isGPrimHighlighted(p, HLModeHover)) continue;
        ScopedHighlight<Context> scope(ctx, isGPrimHighlighted(p, HLModeSel));
        p.updateGL(glVBOs_[p.getVertexType()]);
        ctx.applyHLRenderMix(ctx.isHighlight() ? 0.5f : 0.0f);
        ctx.applyGState(p.getGLGState(), alpha);
        ctx.applyMats(mat);
        p.drawGL(mode);
    }
}

void BodyProto::renderGPrimsHL(Context& ctx, const Matrix4x4T<double>& mat, float alpha, GLenum mode, GPrims& list,
                               bool withGState) {
    for (GPrim& p : list) {
        ScopedHighlight<Context> scope(ctx, isGPrimHighlighted(p, ctx.getHLMode()));
        // Has to follow the scope, which brings the primitive's own highlight into the flag tested
        // here. There is no body to ask, so the flag alone decides.
        if (!ctx.isHighlight()) continue;
        p.updateGL(glVBOs_[p.getVertexType()]);
        if (withGState) ctx.applyGState(p.getGLGState(), alpha);
        ctx.applyMats(mat);
        p.drawGL(mode);
    }
}

// Draws the box once per body in the context's box colour, handed over as the colour of the
// highlight mix rather than through a graphics state.
void BodyProto::renderBBoxGPrim(Context& ctx) {
    const Vector3T<float>& c = ctx.getBBoxesColor();
    bBoxGPrim_.updateGL(bBoxVBO_);
    for (std::size_t i = 0; i < glBodies_.size(); ++i) {
        RefT<Body> holder;
        Body* body = peekBody(i, holder);
        if (!body) continue;
        ctx.applyGState(bBoxGPrim_.getGLGState(), body->getAlpha());
        Vector4T<float> color(c.x, c.y, c.z, 1.0f);
        if (ctx.isHighlight() || body->isHighlighted(HLModeSel)) {
            const Vector4T<float>& h = ctx.getHLColor();
            // Halfway from the box colour to the highlight colour, alpha included. A red of 0.2
            // with a highlight red of 1.0 gives 0.2 + 0.5 * 0.8 = 0.6.
            color = {c.x + 0.5f * (h.x - c.x), c.y + 0.5f * (h.y - c.y), c.z + 0.5f * (h.z - c.z),
                     1.0f + 0.5f * (h.w - 1.0f)};
        }
        ctx.applyHLRenderMix(1.0f, color);
        ctx.applyMats(body->getMat());
        bBoxGPrim_.drawGL(GL_LINES);
        // Puts the highlight colour back as the mix colour, so that the box colour does not stay
        // set for what is drawn next.
        ctx.applyHLRenderMix(1.0f, ctx.getHLColor());
    }
}

void BodyProto::renderBBoxGPrimHL(Context& ctx, bool withGState) {
    const HLMode hlMode = ctx.getHLMode();
    // Does not depend on the body, so it is worked out once: if it holds, all bodies get their
    // box, otherwise just those highlighted themselves.
    const bool hl = ctx.isHighlight() || isGPrimHighlighted(bBoxGPrim_, hlMode);
    bBoxGPrim_.updateGL(bBoxVBO_);
    for (std::size_t i = 0; i < glBodies_.size(); ++i) {
        RefT<Body> holder;
        Body* body = peekBody(i, holder);
        if (!body || !(hl || body->isHighlighted(hlMode))) continue;
        // The box is drawn with full opacity here, while the normal pass uses the body's alpha.
        if (withGState) ctx.applyGState(bBoxGPrim_.getGLGState(), 1.0f);
        ctx.applyMats(getHLMat(ctx, *body));
        bBoxGPrim_.drawGL(GL_LINES);
    }
}

} // namespace Ko::Tesu::Kest::GL
