// Small GL geometries: the grip glyph.
#pragma once

#include <koGL/GL.h>
#include <koMath3d/Vector.h>

namespace Ko::GL {

class HUDTechnique;

/// A unit square centred on the origin in the x-y plane, drawn filled and
/// outlined with the HUD technique.
class Grip {
public:
    Grip() = default;
    Grip(const Grip&) = delete;
    Grip& operator=(const Grip&) = delete;
    ~Grip();

    /// Loads the entry points and creates the vertex array and buffer.
    bool init();
    /// Draws with the overall colour only (colorPerVtx 0): with the depth
    /// test on the outline first and then the fill, without it the fill
    /// first. The caller made `hud` current and set its matrix; the vertex
    /// array stays bound.
    void render(HUDTechnique& hud, const Vector4T<float>& fillColor, const Vector4T<float>& lineColor);
    /// Deletes the vertex array and the buffer that exist.
    void release();

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

} // namespace Ko::GL
