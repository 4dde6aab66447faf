// The shadow-map technique: the light's depth map.
#include <koGL/ShadowMapTechnique.h>

#include "Uniforms.h"

namespace Ko::GL {

namespace {

// Renders the depth of a scene along a light direction into a square depth texture and discards
// fragments that are too transparent to cast a shadow. init builds the program through the base
// class, then makes the texture and the frame buffer that writes to it. For a new map,
// initRenderMap directs drawing to that frame buffer, clears it and returns the matrix from world
// to map space. The setters write to whichever program is current, so use() has to come before
// them.
const char* const shadowMapVertexShader = R"(#version 330
layout(location = 0) in vec3 coord;
layout(location = 2) in vec4 color;
layout(location = 3) in vec2 texCoord;

uniform mat4 matMVP;

out float alphaVtx;
out vec2 texCoordVtx;

void main() {
    gl_Position = matMVP * vec4(coord, 1.0);
    alphaVtx = color.a;
    texCoordVtx = texCoord;
}
)";

// w chooses how the two alphas combine. With alphaAll 0.8 and alphaVtx 0.4, w = 0.25 gives 0.7,
// which is drawn, while a negative w gives the product 0.32, which is discarded. threshold is not
// among the uniforms that init looks up, so it keeps its initial 0.5.
const char* const shadowMapFragmentShader = R"(#version 330
const int FlagTexture = 0x08;

in float alphaVtx;
in vec2 texCoordVtx;

uniform int flags;
uniform float alphaFront;
uniform float alphaBack;
uniform float alphaPerVtxFront;
uniform float alphaPerVtxBack;
uniform sampler2D tex;
uniform float threshold = 0.5;

void main() {
    float alphaAll = gl_FrontFacing ? alphaFront : alphaBack;
    float w = gl_FrontFacing ? alphaPerVtxFront : alphaPerVtxBack;
    float a = w >= 0.0 ? mix(alphaAll, alphaVtx, w) : alphaAll * alphaVtx;
    if ((flags & FlagTexture) != 0) a *= texture(tex, texCoordVtx).a;
    // Shadows are all or nothing: transparent parts cast none.
    if (a < threshold) discard;
    gl_FragDepth = gl_FragCoord.z;
}
)";

} // namespace

ShadowMapTechnique::~ShadowMapTechnique() {
    // Frees the program as well, so the base destructor then finds program_ at 0.
    if (isInited()) ShadowMapTechnique::release();
}

bool ShadowMapTechnique::init(ErrorManager& errors) {
    if (!initProgram(errors, shadowMapVertexShader, shadowMapFragmentShader,
                     {{"matMVP", &matMVP_},
                      {"flags", &flags_},
                      {"alphaFront", &alphaFront_},
                      {"alphaBack", &alphaBack_},
                      {"alphaPerVtxFront", &alphaPerVtxFront_},
                      {"alphaPerVtxBack", &alphaPerVtxBack_},
                      {"tex", &tex_}}))
        return false;

    glGenTextures(1, &mapTex_);
    glBindTexture(GL_TEXTURE_2D, mapTex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, MapSize, MapSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The caller may be drawing to a frame buffer other than 0, so its binding is saved and put
    // back.
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, mapTex_, 0);
    // There is no colour attachment to draw to.
    glDrawBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return true;
}

void ShadowMapTechnique::release() {
    if (fbo_ != 0) {
        glDeleteFramebuffers(1, &fbo_);
        fbo_ = 0;
    }
    if (mapTex_ != 0) {
        glDeleteTextures(1, &mapTex_);
        mapTex_ = 0;
    }
    Technique::release();
}

Matrix4x4T<double> ShadowMapTechnique::initRenderMap(const Vector3T<double>& lightDir, const SphereT<double>& bounds) {
    glViewport(0, 0, MapSize, MapSize);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);

    // The radius is a divisor below and must not be 0.
    const double r = bounds.radius;
    const Matrix4x4T<double> t = Matrix4x4T<double>::makeTranslation(-bounds.centre);
    const Matrix4x4T<double> v = Matrix4x4T<double>::makeRotation(lightDir, Vector3T<double>(0, 0, -1), 1e-10);
    // Scales the sphere to the clip cube and flips z: with r = 2, z = -2 becomes 1 (far) and z = 2
    // becomes -1 (near).
    const Matrix4x4T<double> p(1 / r, 0, 0, 0, 0, 1 / r, 0, 0, 0, 0, -1 / r, 0, 0, 0, 0, 1);
    return p * v * t;
}

void ShadowMapTechnique::setMVPMatrix(const Matrix4x4T<float>& mvp) { detail::setUniformMatrix(matMVP_, mvp); }

void ShadowMapTechnique::setMVPMatrix(const Matrix4x4T<double>& mvp) { detail::setUniformMatrix(matMVP_, mvp); }

// Also changes the face culling state: 0x09 turns on the texture and culls back faces.
void ShadowMapTechnique::setFlags(int flags) { detail::setUniformFlags(flags_, flags); }

void ShadowMapTechnique::setFrontAlpha(float alpha) { glUniform1f(alphaFront_, alpha); }

void ShadowMapTechnique::setBackAlpha(float alpha) { glUniform1f(alphaBack_, alpha); }

void ShadowMapTechnique::setFrontAlphaPerVtx(float w) { glUniform1f(alphaPerVtxFront_, w); }

void ShadowMapTechnique::setBackAlphaPerVtx(float w) { glUniform1f(alphaPerVtxBack_, w); }

void ShadowMapTechnique::setTexture(GLuint texture) { detail::setUniformTexture(tex_, 0, texture); }

} // namespace Ko::GL
