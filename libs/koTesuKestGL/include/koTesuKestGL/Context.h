// Ko::Tesu::Kest::GL::Context: the render context of one 3-D view, and the
// two techniques of this library that take a graphics-state drawer.
//
// The context owns the shader techniques and glyphs a view draws with and
// carries the state of the pass in progress: the current technique, the
// matrices, the highlight mode and colour, the draw-mode word and four pass
// flags. The scene rendering (Render.h) sets each pass up through the
// init…Render operations; drawers read the pass state and push per-object
// data through applyMats, applyGState, the applyHUD… operations and the
// glyph operations.
//
// Life: construct (no GL) → init with the view's GL context current → frames
// → release with the context current → destroy (or init again).
//
// Draw-mode word, one bit per category of drawn things:
//
//     0x001 solid geometry of bodies            solid
//     0x002 tracks                              HUD
//     0x004 joints                              HUD
//     0x008 coordinate systems of bodies without a prototype   HUD
//     0x010 coordinate systems of bodies with a prototype      HUD
//     0x020 coordinate systems of joints        HUD
//     0x040 sensors                             HUD
//     0x080 frames                              HUD
//     0x100 bounding boxes of bodies            solid
//     0x200 the editor's grid is drawn; no drawer tests it    both
//
// Matrices are row-major and used with column vectors (koMath3d); they reach
// the shaders in float, transposed.
#pragma once

#include <koGL/CoordSys.h>
#include <koGL/DepthPeelingTechnique.h>
#include <koGL/Grip.h>
#include <koGL/HUDTechnique.h>
#include <koGL/LightingTechnique.h>
#include <koGL/OutlineTechnique.h>
#include <koGL/ShadowMapTechnique.h>
#include <koMath3d/BSphere.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>
#include <koTesuKestGL/VertexList.h>

namespace Ko::Tesu::Kest::GL {

class GState;

/// Draw-mode masks of the solid and the glyph (HUD) pass groups.
inline constexpr unsigned DrawModeSolid = 0x301;
inline constexpr unsigned DrawModeHUD = 0x2FE;

/// The solid pass's technique, which also takes a graphics-state drawer.
class LightingTechnique : public Ko::GL::LightingTechnique {
public:
    /// Flags from the state's flag word (3 without a state), the front and
    /// back materials of its material drawers with their alpha times
    /// `alpha`, and its texture drawer's texture (uploaded first when
    /// needed). Needs the program current.
    void setGState(const RefT<GState>& gstate, float alpha);
};

/// The shadow pass's technique, which also takes a graphics-state drawer.
class ShadowMapTechnique : public Ko::GL::ShadowMapTechnique {
public:
    /// Flags as the lighting form; per material the alpha (the material's
    /// times `alpha`) and the per-vertex alpha weight (-1 for colour mode 0,
    /// else 0); without a state flags 3 and weights 1. Needs the program
    /// current.
    void setGState(const RefT<GState>& gstate, float alpha);
};

class Context {
public:
    /// The technique of the current pass.
    enum Tech { None = 0, Lighting = 1, HUD = 2, ShadowMap = 3, DepthPeeling = 4 };

    /// Glyphs, techniques, identity matrices (a shadow matrix that is the
    /// identity too), every draw-mode bit set, no highlight mode, cleared
    /// pass flags, the cone lists. No GL.
    Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    /// release, when the entry points were loaded.
    ~Context();

    /// Keeps the two identifiers (the view's GL context and the one it
    /// shares objects with) and initialises the glyphs and the techniques,
    /// which report their own failures; the shadow-map technique waits for
    /// the first pass that needs it (its program and its large depth map
    /// cost a start that draws without shadows). Always true. Needs the GL
    /// context current.
    bool init(const void* ctx, const void* shCtx);
    /// Releases glyphs, techniques, the shadow-map preview quad and the cone
    /// lists; init may follow. Needs the GL context current.
    void release();

    // Pass set-up.

    /// The shadow pass: the shadow-map technique's target set up for the
    /// sphere seen along `lightDir` (its radius must be positive), its
    /// view-projection kept as shadow and view-projection matrix, no
    /// highlight mode, all draw-mode bits, identity model matrix.
    void initShadowRender(const Vector3T<double>& lightDir, const SphereT<double>& sphere);
    /// The solid pass through the lighting technique: view size, eye (the
    /// translation of `cameraMat`), light, highlight colour and mix, shadow
    /// lookup, and with 2 or more layers the depth-peeling layers (texture
    /// unit 2 active afterwards). Sets skipHL, clears isHighlight.
    void initSolidRender(unsigned width, unsigned height, const Matrix4x4T<double>& cameraMat,
                         const Matrix4x4T<double>& viewProjMat, const Matrix4x4T<double>& modelMat,
                         const Ko::GL::DirectionalLight& light, bool shadows, unsigned numLayers, HLMode hlMode,
                         const Vector4T<float>& hlColor, float hlMix);
    /// Layer 0 (the opaque scene): its frame buffer bound and cleared,
    /// peeling off.
    void initDepthPeeling();
    /// Transparent layer `layer` (1 or more): its frame buffer bound and
    /// cleared, peeling against layer 0 and, from layer 2 on, the layer
    /// before. A layer that does not exist is passed over.
    void initDepthPeelingLayer(unsigned layer);
    /// Composes the layers into `fbo` (technique DepthPeeling).
    void renderDepthPeeling(unsigned fbo);
    /// A glyph pass through the HUD technique; glyph scales from
    /// `axesScale` and `gripScale`. Sets skipHL, clears isHighlight.
    void initHUDRender(const Matrix4x4T<double>& cameraMat, const Matrix4x4T<double>& viewProjMat,
                       const Matrix4x4T<double>& modelMat, double axesScale, double gripScale, HLMode hlMode,
                       const Vector4T<float>& hlColor);
    /// The outline of a highlight mode: size, colour and thickness (in whole
    /// pixels) to the outline technique; then the HUD technique without
    /// texture, rescaling and vertex colour, in opaque white.
    void initHLRender(unsigned width, unsigned height, const Vector4T<float>& color, double thickness);
    /// Starts the highlight mask: matrices and scales as initHUDRender, the
    /// highlight colour white. The technique stays. The outline technique's
    /// mask is bound and cleared only when the pass draws into it (the first
    /// applyMats, renderCS, renderGrip or renderCone of the pass): with
    /// nothing highlighted the mask stays untouched.
    void initHLRenderMask(const Matrix4x4T<double>& cameraMat, const Matrix4x4T<double>& viewProjMat,
                          const Matrix4x4T<double>& modelMat, double axesScale, double gripScale, HLMode hlMode);
    /// A new mask in another outline colour, bound and cleared at once.
    void reinitHLRenderMask(const Vector4T<float>& color);
    /// Blends the outline of the mask into `fbo`. A mask that nothing was
    /// drawn into has no outline: the full-screen pass is left out, and only
    /// its state changes are made (`fbo` bound for drawing, depth test,
    /// culling and blending off, texture unit 0 active).
    void renderHL(unsigned fbo);
    /// Shows the shadow map in the lower right corner of the viewport (a
    /// square for any viewport): `fbo` bound and the viewport set first in
    /// the first form. Leaves the depth test off.
    void renderShadowMap(unsigned fbo, unsigned width, unsigned height);
    void renderShadowMap(unsigned width, unsigned height);

    // Per drawer, while a pass runs.

    /// The world matrix of what is drawn next, to the current technique
    /// (nothing for None and DepthPeeling).
    void applyMats(const Matrix4x4T<double>& world);
    /// The graphics state (empty: both faces, nothing else) and alpha, to the
    /// lighting or shadow-map technique; nothing in other passes.
    void applyGState(const RefT<GState>& gstate, float alpha);
    /// The lighting technique's highlight mix (and colour); nothing in other
    /// passes.
    void applyHLRenderMix(float mix, const Vector4T<float>& color);
    void applyHLRenderMix(float mix);
    /// The HUD technique's per-vertex colour weight (and colour), texture
    /// and rescaling, whatever the pass.
    void applyHUDColors(float weight);
    void applyHUDColors(const Vector4T<float>& color, float weight);
    void applyHUDTex(unsigned tex, Ko::GL::HUDTechnique::TexMode mode);
    void disableHUDTex();
    void enableHUDRescale();
    void disableHUDRescale();

    /// The coordinate-system glyph at `mat` (scaled by the axes scale), with
    /// line smoothing and rescaling: with the HUD colours as they are, with
    /// a per-vertex colour weight, or with a colour and a weight.
    void renderCS(const Matrix4x4T<double>& mat);
    void renderCS(const Matrix4x4T<double>& mat, float weight);
    void renderCS(const Matrix4x4T<double>& mat, const Vector4T<float>& color, float weight);
    /// A grip facing the camera at `pos`, scaled by the grip scale.
    void renderGrip(const Vector3T<double>& pos, const Vector4T<float>& fillColor, const Vector4T<float>& outlineColor);
    /// A cone with its apex at the origin of `mat`, pointing along x (base at
    /// x = −0.5, radius 0.25, scaled by the axes scale).
    void renderCone(const Matrix4x4T<double>& mat, const Vector4T<float>& color);

    // Accessors.

    const void* getCtx() const { return ctx_; }
    const void* getShCtx() const { return shCtx_; }
    Tech getTech() const { return tech_; }
    const Matrix4x4T<double>& getCameraMat() const { return cameraMat_; }
    const Matrix4x4T<double>& getViewProjMat() const { return viewProjMat_; }
    const Matrix4x4T<double>& getModelMat() const { return modelMat_; }
    const Matrix4x4T<double>& getShadowMat() const { return shadowMat_; }
    const Matrix4x4T<double>& getAxesMat() const { return axesMat_; }
    const Matrix4x4T<double>& getGripMat() const { return gripMat_; }
    HLMode getHLMode() const { return hlMode_; }
    const Vector4T<float>& getHLColor() const { return hlColor_; }
    const Vector3T<float>& getBBoxesColor() const { return bboxesColor_; }
    unsigned getDrawMode() const { return drawMode_; }
    void setDrawMode(unsigned drawMode) { drawMode_ = drawMode; }
    void setBBoxesColor(const Vector3T<float>& color) { bboxesColor_ = color; }
    /// skipOpaque = !opaque, skipTransp = !transp.
    void setTransparency(bool opaque, bool transp) {
        skipOpaque_ = !opaque;
        skipTransp_ = !transp;
    }

    /// The drawer now drawn lies inside a drawer highlighted in the pass's
    /// mode; drawers set it (ScopedHighlight) and give it back.
    bool isHighlight() const { return isHighlight_; }
    void setHighlight(bool on) { isHighlight_ = on; }
    /// What is highlighted in mode 1 is left to the pass that draws it on
    /// top.
    bool skipHL() const { return skipHL_; }
    bool skipOpaque() const { return skipOpaque_; }
    bool skipTransp() const { return skipTransp_; }

private:
    void useTech(Tech tech);
    /// Binds and clears the mask at the first drawing of a mask pass.
    void openMask() {
        if (maskPending_) startMask();
    }
    void startMask();
    /// Initialises the shadow-map technique once after init.
    void needShadowMap();

    Ko::GL::CoordSys coordSys_;
    Ko::GL::Grip grip_;
    const void* ctx_ = nullptr;
    const void* shCtx_ = nullptr;
    LightingTechnique lighting_;
    Ko::GL::HUDTechnique hud_;
    ShadowMapTechnique shadowMap_;
    Ko::GL::DepthPeelingTechnique depthPeeling_;
    Ko::GL::OutlineTechnique outline_;
    Tech tech_ = None;
    Matrix4x4T<double> cameraMat_, viewProjMat_, modelMat_, shadowMat_, axesMat_, gripMat_;
    HLMode hlMode_ = HLModeNone;
    unsigned drawMode_ = ~0u;
    Vector4T<float> hlColor_{0, 0, 0, 0};
    Vector3T<float> bboxesColor_{0, 0, 0};
    bool isHighlight_ = false;
    bool skipHL_ = false;
    bool skipOpaque_ = false;
    bool skipTransp_ = false;
    bool maskPending_ = false; //!< a mask pass runs, its mask not yet bound
    bool maskDrawn_ = false;   //!< the mask was bound since the last renderHL
    GLuint quadVAO_ = 0;
    GLuint quadVBO_ = 0;
    bool shadowMapTried_ = false; //!< its init ran since init
    VertexList coneSide_;
    VertexList coneBase_;
};

} // namespace Ko::Tesu::Kest::GL
