// The coordinate-system glyph, and the axis colours.
#include <koGL/CoordSys.h>
#include <koGL/DrawCoordSys.h>

#include "GeometryBuffers.h"
#include "ScreenQuad.h"

namespace Ko::GL {

namespace DrawCoordSys {
// The same three colours stand again in the vertex array of CoordSys::init; a change here does not
// reach the glyph, so change both.
constinit const float colorsDefault[3][4] = {
    {0.7f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.6f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.8f, 1.0f}};
} // namespace DrawCoordSys

CoordSys::~CoordSys() {
    if (isInited()) release();
}

bool CoordSys::init() {
    // With both objects present nothing is touched, which lets render call init on every draw.
    if (vao_ != 0 && vbo_ != 0) return true;
    GL::init();
    if (vao_ == 0) glGenVertexArrays(1, &vao_);
    if (vbo_ == 0) {
        static const float vertices[] = {
            0, 0, 0, 0.7f, 0,    0,    1, // x axis
            1, 0, 0, 0.7f, 0,    0,    1, //
            0, 0, 0, 0,    0.6f, 0,    1, // y axis
            0, 1, 0, 0,    0.6f, 0,    1, //
            0, 0, 0, 0,    0,    0.8f, 1, // z axis
            0, 0, 1, 0,    0,    0.8f, 1, //
        };
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
        // Each vertex is seven floats: three of position for attribute 0, then four of colour for
        // attribute 2, starting at float 3.
        detail::setFloatAttribute(0, 3, 7, 0);
        detail::setFloatAttribute(2, 4, 7, 3);
        // Unbound so that later attribute calls elsewhere cannot alter this vertex array.
        glBindVertexArray(0);
    }
    return true;
}

// Creates the geometry on the first draw if the caller has not called init. The vertex array stays
// bound afterwards.
void CoordSys::render() {
    if (!init()) return;
    glBindVertexArray(vao_);
    glDrawArrays(GL_LINES, 0, 6);
}

void CoordSys::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
}

} // namespace Ko::GL
