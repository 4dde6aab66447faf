// Small GL geometries: the rectangular placing grid.
#pragma once

#include <koGL/GL.h>
#include <koMath3d/EulerAngle.h>
#include <koMath3d/Vector.h>

namespace Ko::GL {

/// One plane of 3 × 3 quads: the inner quad opaque, the outer ring fading to
/// transparent, textured with a mip-mapped line pattern whose lines keep
/// their world spacing (one texture repeat spans ten cells). The caller
/// initialises and places it (init, update), binds getTex on its HUD
/// technique and renders.
class Grid {
public:
    Grid() = default;
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    ~Grid();

    /// Loads the entry points and creates the vertex array, the buffers and
    /// the texture (six levels of 100 down to 3 pixels, painted on the CPU;
    /// left bound on the active unit).
    bool init();
    /// Places the grid: centred on `centre` in the plane normal to `normal`,
    /// inner size uSize × vSize, surrounded by a border of `fadeWidth` (all
    /// three taken as absolute values), cells of uCell × vCell. False when
    /// the grid has no buffer or the buffer cannot be mapped. Leaves the
    /// vertex buffer bound to GL_ARRAY_BUFFER.
    bool update(const Vector3T<float>& centre, AxisId normal, float uSize, float vSize, float fadeWidth, float uCell,
                float vCell);
    /// Draws the strip of nine quads; the vertex array stays bound.
    void render();
    GLuint getTex() const { return tex_; }
    /// Deletes the vertex array, both buffers and the texture.
    void release();

    /// The axes of the plane normal to `normal`, so that u, v and the normal
    /// follow each other cyclically (normal z: u is x, v is y).
    static AxisId getUAxis(AxisId normal);
    static AxisId getVAxis(AxisId normal);

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    GLuint ibo_ = 0;
    GLuint numIndices_ = 0;
    GLuint tex_ = 0;
};

} // namespace Ko::GL
