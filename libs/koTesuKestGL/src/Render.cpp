// The pass sequence of a frame.
#include <koTesuKestGL/Render.h>

#include <koTesuKestGL/Context.h>

#include <cmath>

namespace Ko::Tesu::Kest::GL {

// Draws one frame as a fixed sequence of passes: shadow map, solids, HUD glyphs, selection
// highlight and, last, hover highlight. Each pass first sets up the context, then sets the draw
// mode, and then calls one drawing method on the drawers of both scenes. The draw modes decide
// which passes run, so a mode of zero leaves its pass out. GL state is shared by the passes, which
// makes their order matter, and this destructor puts bindings, sizes and tests back when the frame
// ends, by an exception too.
ResetGLState::~ResetGLState() {
    Ko::glBindVertexArray(0);
    Ko::glBindBuffer(GL_ARRAY_BUFFER, 0);
    Ko::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    Ko::glUseProgram(0);
    ::glPointSize(1);
    ::glLineWidth(1);
    ::glDisable(GL_DEPTH_TEST);
    ::glDisable(GL_CULL_FACE);
}

void enableDepthAndCulling() {
    ::glEnable(GL_DEPTH_TEST);
    ::glEnable(GL_CULL_FACE);
    ::glCullFace(GL_BACK);
}

void disableDepthAndCulling() {
    ::glDisable(GL_DEPTH_TEST);
    ::glDisable(GL_CULL_FACE);
}

void render(Context& ctx, const std::vector<RefT<DataClass>>& scene, const std::vector<RefT<DataClass>>& auxScene,
            unsigned fbo, unsigned width, unsigned height, unsigned drawMode, unsigned drawModeHL1,
            unsigned drawModeHL0, const Matrix4x4T<double>& cameraMat, const Matrix4x4T<double>& viewProjMat,
            const Ko::GL::DirectionalLight& light, bool shadows, unsigned numLayers, double axesScale, double gripScale,
            unsigned thickness, const Vector4T<float>& hlColor1, const Vector4T<float>& hlColor0,
            const Matrix4x4T<double>& hlMat1, const Matrix4x4T<double>& hlMat0) {
    ResetGLState reset;
    // Runs one drawing method over the main scene and then the auxiliary one; null entries are
    // skipped.
    const auto each = [&](void (DataClass::*op)(Context&)) {
        for (const auto* list : {&scene, &auxScene})
            for (const RefT<DataClass>& drawer : *list)
                if (drawer) ((*drawer).*op)(ctx);
    };
    const auto outline = [&] { ctx.renderHL(fbo); };
    const Matrix4x4T<double> identity;
    // The solid and HUD parts of the three modes are split once: S and W for the plain passes, T
    // and W1 for hover, U and W0 for selection.
    const unsigned S = drawMode & DrawModeSolid, T = drawModeHL1 & DrawModeSolid, U = drawModeHL0 & DrawModeSolid;
    const unsigned W = drawMode & DrawModeHUD, W1 = drawModeHL1 & DrawModeHUD, W0 = drawModeHL0 & DrawModeHUD;

    if (S) {
        ::glLineWidth(1);
        if (shadows) {
            // Only the main scene sets the size of the shadow sphere, although the drawers of both
            // scenes are drawn into the map.
            BSphereT<double> sphere;
            for (const RefT<DataClass>& drawer : scene)
                if (drawer) sphere.add(drawer->getBSphere(ctx, S, T, U));
            // The shadow map is fitted to the sphere: it needs a positive
            // radius.
            shadows = !sphere.isEmpty() && sphere.radius > 0 && std::isfinite(sphere.radius);
            if (shadows) {
                // Culling is off so that back faces cast shadows as well.
                disableDepthAndCulling();
                ctx.initShadowRender(Vector3T<double>(light.dir), SphereT<double>{sphere.centre, sphere.radius});
                // Highlighted solids belong in the map even when the plain mode lacks their bits,
                // hence the union of the three modes.
                ctx.setDrawMode(S | T | U);
                ctx.setTransparency(true, true);
                each(&DataClass::render);
                ::glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
            }
        }
        // By now shadows is false if the sphere was empty, had no extent or was not finite, so the
        // solid pass doesn't read a map that was not drawn.
        ctx.initSolidRender(width, height, cameraMat, viewProjMat, identity, light, shadows, numLayers, HLModeNone,
                            hlColor0, 0.0f);
        ctx.setDrawMode(S);
        enableDepthAndCulling();
        // With no layers, opaque and transparent surfaces share one pass and blending is not
        // turned on here.
        if (numLayers == 0) {
            Ko::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            ctx.setTransparency(true, true);
            each(&DataClass::render);
        } else if (numLayers == 1) {
            Ko::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            // Opaque surfaces come first, so that the blended pass after them mixes with colours
            // already in the framebuffer.
            ctx.setTransparency(true, false);
            each(&DataClass::render);
            ::glEnable(GL_BLEND);
            ::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            ctx.setTransparency(false, true);
            each(&DataClass::render);
            ::glDisable(GL_BLEND);
        } else {
            // One pass for the opaque surfaces and one for each further layer: numLayers 3 gives
            // the opaque pass and layers 1 and 2, three passes over the scenes. Only
            // renderDepthPeeling brings the result to fbo.
            ctx.initDepthPeeling();
            ctx.setTransparency(true, false);
            each(&DataClass::render);
            for (unsigned layer = 1; layer < numLayers; ++layer) {
                ctx.initDepthPeelingLayer(layer);
                ctx.setTransparency(false, true);
                each(&DataClass::render);
            }
            ctx.renderDepthPeeling(fbo);
        }
    }
    // HUD glyphs and outlines lie over the solids, so they must not be rejected by depth or
    // facing. This runs without a solid pass too.
    disableDepthAndCulling();

    if (W) {
        ctx.initHUDRender(cameraMat, viewProjMat, identity, axesScale, gripScale, HLModeNone, hlColor0);
        ctx.setDrawMode(W);
        each(&DataClass::renderHUD);
    }

    if (drawModeHL0) {
        ctx.initHLRender(width, height, hlColor0, thickness);
        // Selected solids get a mask and its outline here, but no colour pass of their own, unlike
        // hovered ones below.
        if (U) {
            ctx.initHLRenderMask(cameraMat, viewProjMat, hlMat0, axesScale, gripScale, HLModeSel);
            ctx.setDrawMode(U);
            each(&DataClass::renderHLMask);
            outline();
        }
        if (W0) {
            // Glyphs are first drawn in their highlight colours and then once more as a mask, from
            // which the outline is made.
            ctx.initHUDRender(cameraMat, viewProjMat, identity, axesScale, gripScale, HLModeSel, hlColor0);
            ctx.setDrawMode(W0);
            each(&DataClass::renderHUDHL);
            ctx.initHLRenderMask(cameraMat, viewProjMat, hlMat0, axesScale, gripScale, HLModeSel);
            ctx.setDrawMode(W0);
            each(&DataClass::renderHUDHLMask);
            outline();
        }
    }

    // Hover comes after selection, so where both mark the same pixels the hover colours are on
    // top.
    if (drawModeHL1) {
        if (T) {
            ::glClear(GL_DEPTH_BUFFER_BIT);
            // The depth buffer has just been cleared: hovered solids hide one another correctly
            // but are not hidden by the rest of the scene.
            enableDepthAndCulling();
            // No shadows and no layers for this pass; the hover colour goes in with a weight of
            // 0.5.
            ctx.initSolidRender(width, height, cameraMat, viewProjMat, identity, light, false, 0, HLModeHover, hlColor1,
                                0.5f);
            ctx.setDrawMode(T);
            each(&DataClass::renderHL);
            ctx.initHLRender(width, height, hlColor1, thickness);
            // The mask needs the full outline of the shape, so depth and facing must not remove
            // parts of it.
            disableDepthAndCulling();
            ctx.initHLRenderMask(cameraMat, viewProjMat, hlMat1, axesScale, gripScale, HLModeHover);
            ctx.setDrawMode(T);
            each(&DataClass::renderHLMask);
            outline();
        }
        if (W1) {
            ctx.initHUDRender(cameraMat, viewProjMat, identity, axesScale, gripScale, HLModeHover, hlColor1);
            ctx.setDrawMode(W1);
            each(&DataClass::renderHUDHL);
            ctx.initHLRender(width, height, hlColor1, thickness);
            ctx.initHLRenderMask(cameraMat, viewProjMat, hlMat1, axesScale, gripScale, HLModeHover);
            ctx.setDrawMode(W1);
            each(&DataClass::renderHUDHLMask);
            outline();
        }
    }
}

} // namespace Ko::Tesu::Kest::GL
