// Ko::Tesu::Sim::GL::render: one frame of a simulation view.
//
// The passes: with solid bits (0x301) in drawMode the shadow map (when
// asked for and the scene sphere has a positive, finite radius), then the
// solid pass into `fbo` (transparency 0 one pass, 1 opaque then blended
// transparent parts, 2 or more depth peeling with that many layers); the
// extra drawers take part in these only. Then the glyph pass (0x2FE), the
// outline of highlight mode 0, and highlight mode 1 drawn on top and
// outlined. However the frame ends, vertex array, buffers and program are 0,
// point size and line width 1, depth test and face culling off.
#pragma once
#include <koGL/LightingTechnique.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>

#include <vector>

namespace Ko::Tesu::Kest::GL {
class Context;
}

namespace Ko::Tesu::Sim::GL {

class Project;

/// Draws a frame of `project` and the extra `drawers` (empty references
/// passed over). `cameraMat` is the camera pose and `viewProjMat` the
/// view-projection, as the render context takes them; `drawModeHL1` and
/// `drawModeHL0` switch the highlight modes' passes off with 0. Needs the GL
/// context current and `ctx` initialised.
void render(Ko::Tesu::Kest::GL::Context& ctx, Project& project,
            const std::vector<RefT<Ko::Tesu::Kest::GL::DataClass>>& drawers, unsigned fbo, unsigned width,
            unsigned height, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0,
            const Matrix4x4T<double>& cameraMat, const Matrix4x4T<double>& viewProjMat,
            const Ko::GL::DirectionalLight& light, bool shadow, unsigned transparency, double axesScale,
            double gripScale, unsigned thicknessHL, const Vector4T<float>& colorHL1, const Vector4T<float>& colorHL0,
            const Matrix4x4T<double>& matHL1, const Matrix4x4T<double>& matHL0);

} // namespace Ko::Tesu::Sim::GL
