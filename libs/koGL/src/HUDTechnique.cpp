// The HUD technique: unlit overlays.
#include <koGL/HUDTechnique.h>

#include "Uniforms.h"

namespace Ko::GL {

namespace {

// Draws unlit geometry coloured by a uniform, by vertex colours, by a texture or by a combination
// of them. After init has built the program, the setters write straight to its uniforms, so it has
// to be the current program when they are called. Values persist between draws until they are set
// again. Sprites get a matrix of their own that keeps them facing the viewer.
const char* const hudVertexShader = R"(#version 330
layout(location = 0) in vec3 coord;
layout(location = 2) in vec4 color;
layout(location = 3) in vec2 texCoord;

uniform mat4 matMVP;
uniform vec4 colorAll;
uniform float colorPerVtx;
uniform bool rescale;

out vec4 colorVtx;
out vec2 texCoordVtx;

void main() {
    // w grows with the distance from the eye under a perspective projection:
    // scaling by it cancels the shrinking (1 under an orthographic one).
    float s = rescale ? (matMVP * vec4(coord, 1.0)).w : 1.0;
    gl_Position = matMVP * vec4(s * coord, 1.0);
    colorVtx = colorPerVtx >= 0.0 ? mix(colorAll, color, colorPerVtx) : colorAll * color;
    texCoordVtx = texCoord;
}
)";

const char* const hudFragmentShader = R"(#version 330
in vec4 colorVtx;
in vec2 texCoordVtx;

uniform int texMode;
uniform sampler2D tex;

out vec4 fragColor;

void main() {
    if (texMode == 2)
        fragColor = colorVtx * texture(tex, texCoordVtx);
    else if (texMode == 1)
        fragColor = texture(tex, texCoordVtx);
    else
        fragColor = colorVtx;
}
)";

} // namespace

// The names must match the uniforms in the shader text; the setters write through the members
// paired with them here.
bool HUDTechnique::init(ErrorManager& errors) {
    return initProgram(errors, hudVertexShader, hudFragmentShader,
                       {{"matMVP", &matMVP_},
                        {"colorPerVtx", &colorPerVtx_},
                        {"colorAll", &colorAll_},
                        {"tex", &tex_},
                        {"texMode", &texMode_},
                        {"rescale", &rescale_}});
}

void HUDTechnique::setMVPMatrix(const Matrix4x4T<float>& mvp) { detail::setUniformMatrix(matMVP_, mvp); }

void HUDTechnique::setMVPMatrix(const Matrix4x4T<double>& mvp) { detail::setUniformMatrix(matMVP_, mvp); }

// Builds a matrix that keeps the model's position and scale but ignores the rotation of both model
// and view. This relies on the upper 3 × 3 part of the view being a pure rotation.
template <class T>
Matrix4x4T<T> HUDTechnique::makeSpriteMVP(const Matrix4x4T<T>& model, const Matrix4x4T<T>& view,
                                          const Matrix4x4T<T>& projection) {
    // The rotation of the model is dropped, its scale and shear kept.
    Matrix4x4T<T> rotation = model;
    Matrix4x4T<T> scale;
    rotation.orthonormalize(scale, T(1e-6));
    // The view's rotation undone, so that view · t only moves the origin.
    Matrix4x4T<T> t;
    // Swapping the indices transposes the rotation, which is its inverse, so the 3 × 3 part of
    // view * t becomes the identity.
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) t(r, c) = view(c, r);
    t.setTranslation(model.getTranslation());
    t(3, 3) = view(3, 3);
    // Read from the right: the scale acts around the sprite's own origin, then t and the view
    // place that origin before the eye.
    return projection * view * t * scale;
}

void HUDTechnique::setSpriteMVPMatrix(const Matrix4x4T<float>& model, const Matrix4x4T<float>& view,
                                      const Matrix4x4T<float>& projection) {
    detail::setUniformMatrix(matMVP_, makeSpriteMVP(model, view, projection));
}

void HUDTechnique::setSpriteMVPMatrix(const Matrix4x4T<double>& model, const Matrix4x4T<double>& view,
                                      const Matrix4x4T<double>& projection) {
    detail::setUniformMatrix(matMVP_, makeSpriteMVP(model, view, projection));
}

void HUDTechnique::setColor(const Vector4T<float>& color) { glUniform4fv(colorAll_, 1, &color.x); }

// From 0 to 1 the weight blends from the uniform colour to the vertex colour, so 0.25 takes a
// quarter of the vertex colour. A negative weight multiplies the two instead.
void HUDTechnique::setColorPerVtx(float w) { glUniform1f(colorPerVtx_, w); }

void HUDTechnique::setTex(GLuint texture, TexMode mode) {
    detail::setUniformTexture(tex_, 0, texture);
    glUniform1i(texMode_, mode);
}

// Only the mode changes; with it off, the shader no longer samples the texture.
void HUDTechnique::unsetTex() { glUniform1i(texMode_, TexModeOff); }

void HUDTechnique::setRescale(bool rescale) { glUniform1i(rescale_, rescale ? 1 : 0); }

} // namespace Ko::GL
