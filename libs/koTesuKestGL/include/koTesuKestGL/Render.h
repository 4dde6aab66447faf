// Ko::Tesu::Kest::GL::render: one frame of a 3-D view through the fixed
// sequence of passes.
//
// The passes, each calling a render operation on every drawer of `scene`
// and then of `auxScene` (empty references are passed over):
//
// 1. With solid bits in drawMode (DrawModeSolid): the shadow map (when
//    `shadows` and the bounding sphere of `scene` alone is usable), then the
//    solid pass into `fbo`: numLayers 0 draws opaque and transparent
//    together, 1 the opaque then the transparent blended, 2 or more peels
//    that many layers (one opaque) and composes them.
// 2. With glyph bits in drawMode (DrawModeHUD): the glyph pass, unlit and
//    without depth test.
// 3. With drawModeHL0: the outline of what is highlighted in mode 0 (solid
//    masks, then glyphs).
// 4. With drawModeHL1: the depth buffer cleared, what is highlighted in
//    mode 1 drawn on top half mixed with hlColor1, and outlined.
// 5. Always, also when a drawer throws: vertex array, buffers and program
//    0, point size and line width 1, depth test and face culling off.
//
// The frame buffer binding is left as the last pass left it.
#pragma once

#include <koGL/LightingTechnique.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>

#include <vector>

namespace Ko::Tesu::Kest::GL {

/// Draws a frame (see above). `drawModeHL1` and `drawModeHL0` are the
/// draw-mode words of the two highlight modes (0 switches a mode's passes
/// off), `axesScale` and `gripScale` the glyph scales, `thickness` the
/// outline width in pixels, `hlMat1` and `hlMat0` the model matrices of the
/// two modes' masks. Needs the GL context current and `ctx` initialised.
void render(Context& ctx, const std::vector<RefT<DataClass>>& scene, const std::vector<RefT<DataClass>>& auxScene,
            unsigned fbo, unsigned width, unsigned height, unsigned drawMode, unsigned drawModeHL1,
            unsigned drawModeHL0, const Matrix4x4T<double>& cameraMat, const Matrix4x4T<double>& viewProjMat,
            const Ko::GL::DirectionalLight& light, bool shadows, unsigned numLayers, double axesScale, double gripScale,
            unsigned thickness, const Vector4T<float>& hlColor1, const Vector4T<float>& hlColor0,
            const Matrix4x4T<double>& hlMat1, const Matrix4x4T<double>& hlMat0);

/// Puts back what a frame's passes change, however the frame ends (step 5
/// above); every frame sequence of the drawing libraries holds one.
class ResetGLState {
public:
    ResetGLState() = default;
    ResetGLState(const ResetGLState&) = delete;
    ResetGLState& operator=(const ResetGLState&) = delete;
    ~ResetGLState();
};

/// Depth test and back-face culling for the solid passes, and off again.
void enableDepthAndCulling();
void disableDepthAndCulling();

} // namespace Ko::Tesu::Kest::GL
