// The background techniques: gradient and sky box.
#include <koGL/GradientBgTechnique.h>
#include <koGL/SkyBoxTechnique.h>

#include "Uniforms.h"

namespace Ko::GL {

namespace {

// The position is used as clip coordinates directly, with z = w = 1, so the gradient lies at depth
// 1. f0 maps y from −1..1 to 0..1: y = 0.5 gives f0 = 0.75, so 75 % color0 and 25 % color1.
const char* const gradientVertexShader = R"(#version 330
layout(location = 0) in vec2 position;

uniform vec4 color0;
uniform vec4 color1;

out vec4 color;

void main() {
    gl_Position = vec4(position, 1.0, 1.0);
    float f0 = (position.y + 1.0) / 2.0;
    color = f0 * color0 + (1.0 - f0) * color1;
}
)";

const char* const gradientFragmentShader = R"(#version 330
in vec4 color;

out vec4 fragColor;

void main() {
    fragColor = color;
}
)";

const char* const skyBoxVertexShader = R"(#version 330
layout(location = 0) in vec3 coord;

uniform mat4 matVP;

out vec3 texCoordVtx;

void main() {
    vec4 p = matVP * vec4(coord, 1.0);
    // z = w: depth 1 after the division, wherever the vertex is.
    gl_Position = p.xyww;
    texCoordVtx = coord;
}
)";

const char* const skyBoxFragmentShader = R"(#version 330
in vec3 texCoordVtx;

uniform samplerCube texCubeMap;

out vec4 fragColor;

void main() {
    fragColor = texture(texCubeMap, texCoordVtx);
}
)";

} // namespace

bool GradientBgTechnique::init(ErrorManager& errors) {
    return initProgram(errors, gradientVertexShader, gradientFragmentShader,
                       {{"color0", &color0_}, {"color1", &color1_}});
}

// Needs the program current, since glUniform4fv writes to the current program. Each call reads
// four floats starting at x, so the components of Vector4T must lie one after another in memory.
// color0 is reached at y = 1, hence `top`.
void GradientBgTechnique::setColors(const Vector4T<float>& top, const Vector4T<float>& bottom) {
    glUniform4fv(color0_, 1, &top.x);
    glUniform4fv(color1_, 1, &bottom.x);
}

bool SkyBoxTechnique::init(ErrorManager& errors) {
    return initProgram(errors, skyBoxVertexShader, skyBoxFragmentShader,
                       {{"matVP", &matVP_}, {"texCubeMap", &texCubeMap_}});
}

void SkyBoxTechnique::setVPMatrix(const Matrix4x4T<float>& vp) { detail::setUniformMatrix(matVP_, vp); }

// A sampler uniform takes the unit's index (0, 1, ...), not GL_TEXTURE0 + index and not a texture
// name.
void SkyBoxTechnique::setTextureUnit(GLuint unit) { glUniform1i(texCubeMap_, static_cast<GLint>(unit)); }

} // namespace Ko::GL
