// A headless view for the GL tests of the glyph drawers: a GL context, an
// initialised render context and an orthographic camera looking down −z,
// with helpers to set a glyph pass up and to read pixels and the vertex
// buffer last uploaded.
#pragma once

#include <koTest/GLContext.h>
#include <koTesuKestGL/Context.h>

#include "support/KestGLTest.h"

#include <memory>
#include <vector>

namespace KoKestGLTest {

class GLView {
public:
    /// 64 × 64 pixels over x0 … x1, y0 … y1; the render context initialised.
    GLView(double x0, double x1, double y0, double y1);
    /// Releases the render context.
    ~GLView();

    /// Clears to the background, then sets a glyph pass up: `drawMode`,
    /// highlight mode `mode` in `hlColor`, the glyph scales.
    void hud(unsigned drawMode, KGL::HLMode mode = KGL::HLModeNone, double axesScale = 1, double gripScale = 1,
             const Ko::Vector4T<float>& hlColor = {1, 0, 1, 1});
    /// Sets the solid pass up (no shadows, no layers), without clearing.
    void solid(unsigned drawMode, KGL::HLMode mode = KGL::HLModeNone);

    /// The pixel at the world point (x, y).
    KoTest::RGBA at(double x, double y) const;
    /// Whether any pixel in the world rectangle differs from the background.
    bool drawnIn(double x0, double y0, double x1, double y1) const;
    /// The floats of the buffer bound to GL_ARRAY_BUFFER (empty when none).
    static std::vector<float> boundArrayBuffer();

    KoTest::GLContext& gl() { return *gl_; }
    KGL::Context ctx;
    const KoTest::RGBA background{51, 102, 153, 255};

private:
    int toPixelX(double x) const;
    int toPixelY(double y) const;

    std::unique_ptr<KoTest::GLContext> gl_;
    double x0_, x1_, y0_, y1_;
    Camera cam_;
};

/// Whether two pixels agree within `tolerance` per channel.
bool near(const KoTest::RGBA& a, const KoTest::RGBA& b, int tolerance = 2);

} // namespace KoKestGLTest
