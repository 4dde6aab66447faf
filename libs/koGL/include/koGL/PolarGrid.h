// Small GL geometries: the polar placing grid.
#pragma once

#include <koGL/GL.h>

namespace Ko::GL {

/// A square from (−1, −1) to (1, 1) with a mip-mapped texture of a white
/// disc that fades out towards its rim, with a centre cross and angle ticks.
/// The caller initialises it, binds getTex and draws it with its own matrix.
class PolarGrid {
public:
    PolarGrid() = default;
    PolarGrid(const PolarGrid&) = delete;
    PolarGrid& operator=(const PolarGrid&) = delete;
    ~PolarGrid();

    /// Loads the entry points and creates the vertex array, the buffer and
    /// the texture (nine levels of 1024 down to 4 pixels, painted on the
    /// CPU; left bound on unit 0, which is made active).
    bool init();
    /// Draws the square as a triangle fan; the vertex array stays bound.
    void render();
    GLuint getTex() const { return tex_; }
    /// Deletes the vertex array, the buffer and the texture.
    void release();

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    GLuint tex_ = 0;
};

} // namespace Ko::GL
