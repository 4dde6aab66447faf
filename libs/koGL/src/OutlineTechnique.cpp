// The outline technique: mask and soft outline.
#include <koGL/OutlineTechnique.h>

#include "ScreenQuad.h"

namespace Ko::GL {

namespace {

// Draws a soft outline around highlighted objects in two passes. After init, setSize records the
// view's size, and initRenderMask gives the mask texture that size, clears it and directs drawing
// into it. The caller then draws the highlighted objects, and render covers the target with a quad
// whose shader reads the mask around each pixel. Neither pass sets the viewport or blending, so
// both are up to the caller. The size, thickness and colour setters write uniforms and need the
// program in use.
const char* const outlineVertexShader = R"(#version 330
layout(location = 0) in vec2 coord;
layout(location = 1) in vec2 texCoord;

out vec2 texCoordVtx;

void main() {
    gl_Position = vec4(coord, 0.0, 1.0);
    texCoordVtx = texCoord;
}
)";

// A pixel counts as highlighted by the mask's red channel, so objects must be drawn into the mask
// with some red. Each marked neighbour adds by its distance d, the larger of the two offsets: at
// thickness 2 that is 2 / 5 / 2 = 0.2 for d = 1 and 2 / 9 / 2 = 0.11 for d = 2. Beside a long
// straight edge the sum passes 1, and two pixels away it is 5 * 0.11 = 0.56, which gives the fade.
// The cost grows with the square of the thickness.
const char* const outlineFragmentShader = R"(#version 330
in vec2 texCoordVtx;

uniform sampler2D tex;
uniform float thickness;
uniform int width;
uniform int height;
uniform vec4 color;

out vec4 fragColor;

void main() {
    // Pixels of highlighted objects get no outline.
    if (texture(tex, texCoordVtx).r >= 0.01) discard;
    float alpha = 0.0;
    for (float i = -thickness; i <= thickness; i += 1.0) {
        float y = texCoordVtx.y + i / float(height);
        if (y < 0.0 || y > 1.0) continue;
        for (float j = -thickness; j <= thickness; j += 1.0) {
            float x = texCoordVtx.x + j / float(width);
            if (x < 0.0 || x > 1.0) continue;
            if (texture(tex, vec2(x, y)).r > 0.01) {
                float d = max(abs(i), abs(j));
                alpha += 2.0 / (4.0 * d + 1.0) / thickness;
            }
        }
    }
    if (alpha > 0.0)
        fragColor = vec4(color.rgb, alpha);
    else
        discard;
}
)";

} // namespace

OutlineTechnique::~OutlineTechnique() {
    // The qualified call states what happens anyway: during destruction no override of a derived
    // class can be reached.
    if (isInited()) OutlineTechnique::release();
}

bool OutlineTechnique::init(ErrorManager& errors) {
    if (!initProgram(
            errors, outlineVertexShader, outlineFragmentShader,
            {{"tex", &tex_}, {"width", &width_}, {"height", &height_}, {"thickness", &thickness_}, {"color", &color_}},
            true))
        return false;

    glGenTextures(1, &maskTex_);
    glBindTexture(GL_TEXTURE_2D, maskTex_);
    // One pixel of storage is enough for the framebuffer to be complete; initRenderMask replaces
    // it once a real size is known.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    maskWidth_ = maskHeight_ = wantedWidth_ = wantedHeight_ = 1;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // With a single level allowed, the texture is complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Unfiltered reads keep the mask's values from bleeding into neighbouring pixels, where they
    // could pass the shader's 0.01 threshold.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    GLint previous = 0;
    // The target in use may be a framebuffer other than 0, so its name is kept and bound again
    // after the check.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &maskFBO_);
    glBindFramebuffer(GL_FRAMEBUFFER, maskFBO_);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, maskTex_, 0);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));

    static const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    glGenVertexArrays(1, &vao_);
    detail::createScreenQuad(vao_, vbo_, quad, sizeof quad, true);
    return true;
}

// Each name is checked and zeroed, so a second call deletes nothing twice, and setSize and
// initRenderMask then leave the mask's storage alone.
void OutlineTechnique::release() {
    if (maskFBO_ != 0) {
        glDeleteFramebuffers(1, &maskFBO_);
        maskFBO_ = 0;
    }
    if (maskTex_ != 0) {
        glDeleteTextures(1, &maskTex_);
        maskTex_ = 0;
    }
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
    Technique::release();
}

void OutlineTechnique::setSize(GLuint width, GLuint height) {
    // The mask takes its storage when a mask is drawn at this size: most
    // views highlight nothing for long, and the first frame at each size
    // had the driver allocate and clear an image of the view's size that
    // no pass read.
    if (maskTex_ != 0) {
        wantedWidth_ = width;
        wantedHeight_ = height;
        // Afterwards unit 0 is active with no 2D texture bound, so callers have to bind theirs
        // again.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUniform1i(width_, static_cast<GLint>(width));
    glUniform1i(height_, static_cast<GLint>(height));
}

void OutlineTechnique::setThickness(GLuint pixels) { glUniform1f(thickness_, static_cast<float>(pixels)); }

void OutlineTechnique::setColor(const Vector4T<float>& color) { glUniform4fv(color_, 1, &color.x); }

void OutlineTechnique::initRenderMask() {
    // Storage is replaced only when the size has changed: going from 1 × 1 to 800 × 600 allocates
    // once, and later masks at that size reuse it. The texture keeps its name, so it stays
    // attached to the framebuffer.
    if (maskTex_ != 0 && (maskWidth_ != wantedWidth_ || maskHeight_ != wantedHeight_)) {
        // The caller's texture state stays as it was.
        GLint unit = GL_TEXTURE0, bound = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        glActiveTexture(GL_TEXTURE0);
        // The binding belongs to a unit, so it is read after switching to unit 0 and restored
        // before switching back.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, maskTex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(wantedWidth_), static_cast<GLsizei>(wantedHeight_),
                     0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        glActiveTexture(static_cast<GLenum>(unit));
        maskWidth_ = wantedWidth_;
        maskHeight_ = wantedHeight_;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, maskFBO_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // The mask framebuffer has no depth attachment, so hidden parts of highlighted objects are
    // marked as well. The framebuffer, the clear colour and the disabled depth test stay in force
    // for the caller.
    glDisable(GL_DEPTH_TEST);
}

// The target is a framebuffer name, 0 being the default one. Depth test and face culling remain
// disabled afterwards.
void OutlineTechnique::render(int target) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    use();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, maskTex_);
    glUniform1i(tex_, 0);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

} // namespace Ko::GL
