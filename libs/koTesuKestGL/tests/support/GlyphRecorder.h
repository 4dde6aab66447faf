// A recorder of the glyphs drawn with the HUD technique: for each vertex
// array bound while a program with the HUD colour uniforms is current, the
// overall colour and per-vertex colour weight in force.
#pragma once

#include <koGL/GL.h>
#include <koMath3d/Vector.h>

#include <vector>

namespace KoKestGLTest {

/// While it lives, koGL's glUniform1f, glUniform4fv and glBindVertexArray
/// are wrapped: the uniforms record the values set per program and
/// location, and each binding of a vertex array (other than 0) under a
/// program with "colorAll" and "colorPerVtx" notes a glyph with the values
/// of those two uniforms. Glyphs that set their colours after binding (the
/// grip) show the values before. Loads the entry points first (a GL context
/// must be current).
class GlyphRecorder {
public:
    struct Glyph {
        GLuint vao = 0;
        Ko::Vector4T<float> color;
        float weight = 0;
    };

    GlyphRecorder();
    GlyphRecorder(const GlyphRecorder&) = delete;
    GlyphRecorder& operator=(const GlyphRecorder&) = delete;
    ~GlyphRecorder();

    /// The glyphs noted since the start or the last take.
    std::vector<Glyph> take();
    /// The vertex arrays (other than 0) bound under any program since the
    /// start or the last call: whether anything was drawn.
    int takeBinds();
};

} // namespace KoKestGLTest
