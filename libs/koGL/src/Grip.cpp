// The grip glyph.
#include <koGL/Grip.h>

#include <koGL/HUDTechnique.h>

#include "GeometryBuffers.h"
#include "ScreenQuad.h"

namespace Ko::GL {

// Draws a unit square centred on the origin, filled and outlined, through a HUD technique supplied
// by the caller. The vertex array and buffer are made on the first render and kept until release,
// which zeroes their names so that a later render builds them again. The caller has the
// technique's program in use and its matrix set before rendering.
Grip::~Grip() {
    if (isInited()) release();
}

bool Grip::init() {
    if (vao_ != 0 && vbo_ != 0) return true;
    GL::init();
    if (vao_ == 0) glGenVertexArrays(1, &vao_);
    if (vbo_ == 0) {
        static const float vertices[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
        detail::setFloatAttribute(0, 3, 3, 0);
        glBindVertexArray(0);
    }
    return true;
}

void Grip::render(HUDTechnique& hud, const Vector4T<float>& fillColor, const Vector4T<float>& lineColor) {
    if (!init()) return;
    glBindVertexArray(vao_);
    // The square has no colour attribute, so weight 0 makes the shader take the uniform colour
    // alone.
    hud.setColorPerVtx(0);
    const auto drawOutline = [&] {
        hud.setColor(lineColor);
        glDrawArrays(GL_LINE_LOOP, 0, 4);
    };
    const auto drawFill = [&] {
        hud.setColor(fillColor);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    };
    // Both shapes lie in one plane. With a depth function such as GL_LESS the first one drawn
    // keeps the pixel, without a depth test the last one does, so the order is swapped to keep the
    // outline visible.
    if (glIsEnabled(GL_DEPTH_TEST)) {
        drawOutline();
        drawFill();
    } else {
        drawFill();
        drawOutline();
    }
}

void Grip::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
}

} // namespace Ko::GL
