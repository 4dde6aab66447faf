// Uniform uploads that several techniques share.
#pragma once

#include <koGL/GL.h>
#include <koMath3d/Matrix4x4.h>

namespace Ko::GL::detail {

/// A row-major matrix to a mat4 uniform (count 1, transposed).
inline void setUniformMatrix(GLint location, const Matrix4x4T<float>& m) {
    glUniformMatrix4fv(location, 1, GL_TRUE, m.m);
}

/// The same, each element converted to float.
inline void setUniformMatrix(GLint location, const Matrix4x4T<double>& m) {
    setUniformMatrix(location, Matrix4x4T<float>(m));
}

/// The flags word of the lighting and shadow-map programs, and face culling
/// from its two low bits: 1 culls back faces, 2 front faces, 0 both, 3 none.
inline void setUniformFlags(GLint location, int flags) {
    glUniform1i(location, flags);
    switch (flags & 3) {
        case 0:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT_AND_BACK);
            break;
        case 1:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        case 2:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        default: glDisable(GL_CULL_FACE); break;
    }
}

/// Binds a 2-D texture on `unit` (left active) and points the sampler at it.
inline void setUniformTexture(GLint location, GLuint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(location, static_cast<GLint>(unit));
}

} // namespace Ko::GL::detail
