// Small GL geometries: the coordinate-system glyph.
//
// Every geometry of this library is made without a GL context, creates its
// GL objects in init (idempotent), draws with whatever program the caller
// made current (the HUD technique: attributes 0 position, 2 colour,
// 3 texture coordinate), deletes them in release, and deletes them on
// destruction only when the entry points were loaded, so that one that never
// met a context is destroyed without GL calls.
#pragma once

#include <koGL/GL.h>

namespace Ko::GL {

/// Three unit axis lines from the origin in the axis colours (x dark red,
/// y dark green, z dark blue).
class CoordSys {
public:
    CoordSys() = default;
    CoordSys(const CoordSys&) = delete;
    CoordSys& operator=(const CoordSys&) = delete;
    ~CoordSys();

    /// Loads the entry points and creates the vertex array and buffer.
    bool init();
    /// Draws the six vertices as GL_LINES (initialising first when needed);
    /// the vertex array stays bound.
    void render();
    /// Deletes the vertex array and the buffer.
    void release();

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

} // namespace Ko::GL
