// The headless view of the glyph tests.
#include "support/GLView.h"

#include <koGL/GL.h>

#include <cmath>
#include <cstdlib>

namespace KoKestGLTest {

// Draws into a 64 × 64 framebuffer and reads it back by world position, with one set of ranges
// behind both the camera and the pixel mapping. A test sets a pass up with hud or solid, draws,
// then asks at or drawnIn. The render context is initialised in the body because ctx is
// constructed before gl_.
GLView::GLView(double x0, double x1, double y0, double y1)
    : gl_(std::make_unique<KoTest::GLContext>(64, 64)),
      x0_(x0),
      x1_(x1),
      y0_(y0),
      y1_(y1),
      cam_(orthoCamera(x0, x1, y0, y1)) {
    ctx.init(nullptr, nullptr);
}

// ctx is declared before gl_ and so is destroyed after it; releasing here happens while the GL
// context still exists.
GLView::~GLView() { ctx.release(); }

void GLView::hud(unsigned drawMode, KGL::HLMode mode, double axesScale, double gripScale,
                 const Ko::Vector4T<float>& hlColor) {
    // Times 255 the clear colour is 51, 102, 153, the background that drawnIn compares exactly, so
    // both must change together.
    Ko::glBindFramebuffer(GL_FRAMEBUFFER, gl_->getFBO());
    ::glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ::glDisable(GL_DEPTH_TEST);
    ctx.initHUDRender(cam_.cameraMat, cam_.viewProjMat, M(), axesScale, gripScale, mode, hlColor);
    ctx.setDrawMode(drawMode);
}

void GLView::solid(unsigned drawMode, KGL::HLMode mode) {
    ctx.initSolidRender(64, 64, cam_.cameraMat, cam_.viewProjMat, M(), Ko::GL::DirectionalLight(), false, 0, mode,
                        {1, 0, 1, 1}, 0.5f);
    ctx.setDrawMode(drawMode);
}

// Over 0 … 2, x = 1 gives pixel 32 and x = 2 gives 64, one past the last; the result is not
// clamped here.
int GLView::toPixelX(double x) const { return static_cast<int>(std::floor((x - x0_) / (x1_ - x0_) * 64)); }
int GLView::toPixelY(double y) const { return static_cast<int>(std::floor((y - y0_) / (y1_ - y0_) * 64)); }

KoTest::RGBA GLView::at(double x, double y) const { return gl_->pixel(toPixelX(x), toPixelY(y)); }

bool GLView::drawnIn(double x0, double y0, double x1, double y1) const {
    // Clamped to the view with both ends included; a rectangle wholly outside leaves the loops
    // empty and gives false.
    for (int y = std::max(0, toPixelY(y0)); y <= std::min(63, toPixelY(y1)); ++y)
        for (int x = std::max(0, toPixelX(x0)); x <= std::min(63, toPixelX(x1)); ++x)
            if (gl_->pixel(x, y) != background) return true;
    return false;
}

std::vector<float> GLView::boundArrayBuffer() {
    GLint buffer = 0;
    ::glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    if (!buffer) return {};
    GLint size = 0;
    ::glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<float> v(static_cast<std::size_t>(size) / sizeof(float));
    if (!v.empty()) ::glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, v.data());
    return v;
}

bool near(const KoTest::RGBA& a, const KoTest::RGBA& b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

} // namespace KoKestGLTest
