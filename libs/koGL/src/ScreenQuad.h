// The screen-filling quads of the screen-space techniques.
#pragma once

#include <koGL/GL.h>

namespace Ko::GL::detail {

/// Creates the buffer `vbo` in the vertex array `vao` with `bytes` of
/// `vertices`: pairs of floats (x, y) for attribute 0, or with `texCoords`
/// quadruples (x, y, s, t) for attributes 0 and 1. The vertex array is
/// unbound afterwards.
inline void createScreenQuad(GLuint vao, GLuint& vbo, const float* vertices, GLsizeiptr bytes, bool texCoords) {
    const GLsizei stride = (texCoords ? 4 : 2) * sizeof(float);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, bytes, vertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    if (texCoords) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(float)));
    }
    glBindVertexArray(0);
}

/// Deletes a vertex array or buffer whose name is not 0 and sets it to 0.
inline void deleteVertexArray(GLuint& vao) {
    if (vao == 0) return;
    glDeleteVertexArrays(1, &vao);
    vao = 0;
}

inline void deleteBuffer(GLuint& buffer) {
    if (buffer == 0) return;
    glDeleteBuffers(1, &buffer);
    buffer = 0;
}

} // namespace Ko::GL::detail
