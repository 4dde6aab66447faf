// Vertex attributes and deletion shared by the small GL geometries.
#pragma once

#include <koGL/GL.h>

namespace Ko::GL::detail {

/// Describes attribute `index` of `size` floats at `offset` floats into
/// vertices of `stride` floats, and enables it.
inline void setFloatAttribute(GLuint index, GLint size, GLsizei stride, unsigned offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)),
                          reinterpret_cast<const void*>(offset * sizeof(float)));
}

/// Deletes a texture whose name is not 0 and sets it to 0.
inline void deleteTexture(GLuint& texture) {
    if (texture == 0) return;
    glDeleteTextures(1, &texture);
    texture = 0;
}

} // namespace Ko::GL::detail
