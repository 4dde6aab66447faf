// One frame of a simulation view.
#include <koTesuSimGL/Render.h>

#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Render.h>
#include <koTesuSimGL/Project.h>

#include <cmath>

namespace Ko::Tesu::Sim::GL {

namespace KGL = Ko::Tesu::Kest::GL;

// Draws back to front in meaning: solid geometry, glyphs, selection (HL0), then hover (HL1), so
// hover ends up on top. The extra drawers join the shadow and solid passes, while the glyph and
// highlight passes belong to the project alone. A pass whose mode bits are zero is left out.
void render(KGL::Context& ctx, Project& project, const std::vector<RefT<KGL::DataClass>>& drawers, unsigned fbo,
            unsigned width, unsigned height, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0,
            const Matrix4x4T<double>& cameraMat, const Matrix4x4T<double>& viewProjMat,
            const Ko::GL::DirectionalLight& light, bool shadow, unsigned transparency, double axesScale,
            double gripScale, unsigned thicknessHL, const Vector4T<float>& colorHL1, const Vector4T<float>& colorHL0,
            const Matrix4x4T<double>& matHL1, const Matrix4x4T<double>& matHL0) {
    KGL::ResetGLState reset;
    const Matrix4x4T<double> identity;
    const double thickness = thicknessHL;
    const unsigned solid = drawMode & KGL::DrawModeSolid, solid1 = drawModeHL1 & KGL::DrawModeSolid,
                   solid0 = drawModeHL0 & KGL::DrawModeSolid;
    const unsigned hud = drawMode & KGL::DrawModeHUD, hud1 = drawModeHL1 & KGL::DrawModeHUD,
                   hud0 = drawModeHL0 & KGL::DrawModeHUD;
    // The project, then the extra drawers.
    const auto renderAll = [&] {
        project.render(ctx);
        for (const RefT<KGL::DataClass>& drawer : drawers)
            if (drawer) drawer->render(ctx);
    };
    // The arguments name what to leave out, while setTransparency() takes what to draw, hence the
    // negation: skip(false, true) draws opaque parts only.
    const auto skip = [&](bool skipOpaque, bool skipTransp) { ctx.setTransparency(!skipOpaque, !skipTransp); };

    if (solid) {
        ::glLineWidth(1);
        if (shadow) {
            // The highlight modes count too, since the shadow pass below draws the union of all
            // three.
            const BSphereT<double> sphere = project.getBSphere(ctx, solid, solid1, solid0);
            // The shadow map is fitted to the sphere: it needs a positive,
            // finite radius.
            shadow = !sphere.isEmpty() && sphere.radius > 0 && std::isfinite(sphere.radius);
            // The parameter itself was overwritten, so an unusable sphere also turns shadows off
            // in the solid pass.
            if (shadow) {
                KGL::disableDepthAndCulling();
                ctx.initShadowRender(Vector3T<double>(light.dir), SphereT<double>{sphere.centre, sphere.radius});
                ctx.setDrawMode(solid | solid1 | solid0);
                skip(false, false);
                renderAll();
                ::glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
            }
        }
        ctx.initSolidRender(width, height, cameraMat, viewProjMat, identity, light, shadow, transparency,
                            KGL::HLModeNone, colorHL0, 0.0f);
        ctx.setDrawMode(solid);
        KGL::enableDepthAndCulling();
        // The value selects the method: 0 draws everything in one go without blending, 1 blends in
        // a second pass, and a larger value is the number of depth-peeling layers.
        if (transparency == 0) {
            Ko::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            skip(false, false);
            renderAll();
        } else if (transparency == 1) {
            Ko::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            // Opaque parts go first so that the blended ones mix with finished colours and are
            // hidden where something opaque lies in front.
            skip(false, true);
            renderAll();
            ::glEnable(GL_BLEND);
            ::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            skip(true, false);
            renderAll();
            ::glDisable(GL_BLEND);
        } else {
            ctx.initDepthPeeling();
            skip(false, true);
            renderAll();
            // Layer 0 is the opaque pass above, so a transparency of 4 gives one opaque and three
            // transparent layers.
            for (unsigned layer = 1; layer < transparency; ++layer) {
                ctx.initDepthPeelingLayer(layer);
                skip(true, false);
                renderAll();
            }
            // This branch does not bind fbo itself; the target is handed over here, once all
            // layers are drawn.
            ctx.renderDepthPeeling(fbo);
        }
    }
    // From here on depth testing is off, so the glyphs are not hidden by the solid geometry. The
    // hovered solid pass turns it on again for itself.
    KGL::disableDepthAndCulling();

    if (hud) {
        ctx.initHUDRender(cameraMat, viewProjMat, identity, axesScale, gripScale, KGL::HLModeNone, colorHL0);
        ctx.setDrawMode(hud);
        project.renderHUD(ctx);
    }

    if (drawModeHL0) {
        // One setup serves both the solid and the glyph part of the selection, as they share
        // colour and thickness.
        ctx.initHLRender(width, height, colorHL0, thickness);
        if (solid0) {
            ctx.initHLRenderMask(cameraMat, viewProjMat, matHL0, axesScale, gripScale, KGL::HLModeSel);
            ctx.setDrawMode(solid0);
            project.renderHLMask(ctx);
            ctx.renderHL(fbo);
        }
        if (hud0) {
            ctx.initHUDRender(cameraMat, viewProjMat, identity, axesScale, gripScale, KGL::HLModeSel, colorHL0);
            ctx.setDrawMode(hud0);
            // Selected glyphs are drawn in colour first; the mask pass after it draws them again
            // for the outline that renderHL() puts into fbo.
            project.renderHUDHL(ctx);
            ctx.initHLRenderMask(cameraMat, viewProjMat, matHL0, axesScale, gripScale, KGL::HLModeSel);
            ctx.setDrawMode(hud0);
            project.renderHUDHLMask(ctx);
            ctx.renderHL(fbo);
        }
    }

    if (drawModeHL1) {
        if (solid1) {
            ::glClear(GL_DEPTH_BUFFER_BIT);
            // With the depth buffer just cleared, hovered bodies show through whatever covers them
            // but still hide their own far sides.
            KGL::enableDepthAndCulling();
            ctx.initSolidRender(width, height, cameraMat, viewProjMat, identity, light, false, 0, KGL::HLModeHover,
                                colorHL1, 0.5f);
            ctx.setDrawMode(solid1);
            project.renderHL(ctx);
            ctx.initHLRender(width, height, colorHL1, thickness);
            // The mask has to cover the full outline, so depth testing goes off again before it is
            // drawn.
            KGL::disableDepthAndCulling();
            ctx.initHLRenderMask(cameraMat, viewProjMat, matHL1, axesScale, gripScale, KGL::HLModeHover);
            ctx.setDrawMode(solid1);
            project.renderHLMask(ctx);
            ctx.renderHL(fbo);
        }
        if (hud1) {
            ctx.initHUDRender(cameraMat, viewProjMat, identity, axesScale, gripScale, KGL::HLModeHover, colorHL1);
            ctx.setDrawMode(hud1);
            project.renderHUDHL(ctx);
            // Set up again here because the solid branch may not have run.
            ctx.initHLRender(width, height, colorHL1, thickness);
            ctx.initHLRenderMask(cameraMat, viewProjMat, matHL1, axesScale, gripScale, KGL::HLModeHover);
            ctx.setDrawMode(hud1);
            project.renderHUDHLMask(ctx);
            ctx.renderHL(fbo);
        }
    }
}

} // namespace Ko::Tesu::Sim::GL
