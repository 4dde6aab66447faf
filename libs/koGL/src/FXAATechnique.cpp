// The anti-aliasing technique: internal frame buffer and filter.
#include <koGL/FXAATechnique.h>

#include "ScreenQuad.h"

#include <koUtil/LocText.h>

#include <cstdio>
#include <string>

namespace Ko::GL {

namespace {

const char* const fxaaVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;

out vec2 texCoord;

void main() {
    gl_Position = vec4(aPosition, 0.0, 1.0);
    texCoord = aTexCoord;
}
)";

// Works on luma. A pixel whose neighbourhood range is below max(0.0156, lMax / 16) stays as it is:
// at lMax 0.8 the limit is 0.05. Otherwise the edge's direction is chosen and both its ends are
// sought, in growing steps up to 26.5 pixels each way. The nearer end sets the shift across the
// edge: distances 2 and 6 give 0.5 − 2 / 8 = 0.25 pixel, used only if the luma change at that end
// fits. A subpixel term of at most 0.2 can raise the shift, and the colour is read again at the
// shifted place.
const char* const fxaaFragmentShader = R"(#version 330 core
in vec2 texCoord;

layout(location = 0) out vec4 FragColor;

uniform sampler2D screenTexture;
uniform vec3 inverseScreenSize;

const float EdgeThresholdMin = 0.0156;
const float EdgeThresholdMax = 0.0625;
const int Iterations = 12;
const float SubpixelQuality = 0.2;

float quality(int i) {
    if (i < 5) return 1.0;
    if (i == 5) return 1.5;
    if (i < 10) return 2.0;
    if (i == 10) return 4.0;
    return 8.0;
}

float luma(vec3 rgb) {
    return sqrt(dot(rgb, vec3(0.299, 0.587, 0.114)));
}

float lumaAt(vec2 uv) {
    return luma(textureLod(screenTexture, uv, 0.0).rgb);
}

// Explicit level 0 throughout: the target has no other level, and samples
// taken inside the edge search (non-uniform control flow) must not depend on
// derivatives.
void main() {
    vec3 colorCenter = textureLod(screenTexture, texCoord, 0.0).rgb;
    float lC = luma(colorCenter);
    float lD = luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(0, -1)).rgb);
    float lU = luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(0, 1)).rgb);
    float lL = luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(-1, 0)).rgb);
    float lR = luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(1, 0)).rgb);
    float lMin = min(lC, min(min(lD, lU), min(lL, lR)));
    float lMax = max(lC, max(max(lD, lU), max(lL, lR)));
    float range = lMax - lMin;
    // No edge: the colour as it is.
    if (range < max(EdgeThresholdMin, lMax * EdgeThresholdMax)) {
        FragColor = vec4(colorCenter, 1.0);
        return;
    }

    float lDL = luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(-1, -1)).rgb);
    float lUR = luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(1, 1)).rgb);
    float lUL = luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(-1, 1)).rgb);
    float lDR = luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(1, -1)).rgb);
    float sumDU = lD + lU;
    float sumLR = lL + lR;
    float leftCorners = lDL + lUL;
    float downCorners = lDL + lDR;
    float rightCorners = lDR + lUR;
    float upCorners = lUR + lUL;

    float edgeH = abs(leftCorners - 2.0 * lL) + 2.0 * abs(sumDU - 2.0 * lC) + abs(rightCorners - 2.0 * lR);
    float edgeV = abs(upCorners - 2.0 * lU) + 2.0 * abs(sumLR - 2.0 * lC) + abs(downCorners - 2.0 * lD);
    bool isHorizontal = edgeH >= edgeV;

    float l1 = isHorizontal ? lD : lL;
    float l2 = isHorizontal ? lU : lR;
    float g1 = l1 - lC;
    float g2 = l2 - lC;
    bool is1Steepest = abs(g1) >= abs(g2);
    float gScaled = 0.25 * max(abs(g1), abs(g2));

    float stepLength = isHorizontal ? inverseScreenSize.y : inverseScreenSize.x;
    float localAverage;
    if (is1Steepest) {
        stepLength = -stepLength;
        localAverage = 0.5 * (l1 + lC);
    } else {
        localAverage = 0.5 * (l2 + lC);
    }

    // Half a pixel across the edge, then along it both ways to its ends.
    vec2 start = texCoord;
    if (isHorizontal)
        start.y += 0.5 * stepLength;
    else
        start.x += 0.5 * stepLength;
    vec2 offset = isHorizontal ? vec2(inverseScreenSize.x, 0.0) : vec2(0.0, inverseScreenSize.y);
    vec2 uv1 = start - offset;
    vec2 uv2 = start + offset;
    float e1 = lumaAt(uv1) - localAverage;
    float e2 = lumaAt(uv2) - localAverage;
    bool reached1 = abs(e1) >= gScaled;
    bool reached2 = abs(e2) >= gScaled;
    if (!reached1) uv1 -= offset * quality(1);
    if (!reached2) uv2 += offset * quality(1);
    if (!(reached1 && reached2)) {
        for (int i = 2; i < Iterations; ++i) {
            if (!reached1) e1 = lumaAt(uv1) - localAverage;
            if (!reached2) e2 = lumaAt(uv2) - localAverage;
            reached1 = abs(e1) >= gScaled;
            reached2 = abs(e2) >= gScaled;
            if (!reached1) uv1 -= offset * quality(i);
            if (!reached2) uv2 += offset * quality(i);
            if (reached1 && reached2) break;
        }
    }

    float d1 = isHorizontal ? texCoord.x - uv1.x : texCoord.y - uv1.y;
    float d2 = isHorizontal ? uv2.x - texCoord.x : uv2.y - texCoord.y;
    bool nearer1 = d1 < d2;
    float pixelOffset = 0.5 - min(d1, d2) / (d1 + d2);
    bool centerSmaller = lC < localAverage;
    bool rightVariation = ((nearer1 ? e1 : e2) < 0.0) != centerSmaller;
    float finalOffset = rightVariation ? pixelOffset : 0.0;

    float average = (2.0 * (sumDU + sumLR) + leftCorners + rightCorners) / 12.0;
    float s = clamp(abs(average - lC) / range, 0.0, 1.0);
    float s2 = (3.0 - 2.0 * s) * s * s;
    finalOffset = max(finalOffset, s2 * s2 * SubpixelQuality);

    vec2 finalUv = texCoord;
    if (isHorizontal)
        finalUv.y += finalOffset * stepLength;
    else
        finalUv.x += finalOffset * stepLength;
    FragColor = vec4(textureLod(screenTexture, finalUv, 0.0).rgb, 1.0);
}
)";

// Colour and depth-stencil storage must share one size, so both are replaced together, with
// undefined contents. The names stay the same, so existing attachments remain valid. Leaves no 2-D
// texture bound on the active unit and the renderbuffer bound.
void specifyFXAATargets(GLuint colorTex, GLuint depthStencilRB, int width, int height) {
    glBindTexture(GL_TEXTURE_2D, colorTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencilRB);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
}

} // namespace

// Needs no isInited test of its own: the base release makes no GL call when nothing is held, and
// release compares the target names with 0 before deleting them.
FXAATechnique::~FXAATechnique() { FXAATechnique::release(); }

bool FXAATechnique::init(ErrorManager& errors) {
    // A failure returns before any target exists and leaves initialized_ unset, so resizeFBO goes
    // on to store the size only.
    if (!initProgram(errors, fxaaVertexShader, fxaaFragmentShader,
                     {{"screenTexture", &screenTexture_}, {"inverseScreenSize", &inverseScreenSize_}}))
        return false;

    GLint previous = 0;
    // Remembered because the set-up below binds the internal frame buffer. The later restore uses
    // GL_FRAMEBUFFER, which sets both the draw and the read binding to this value.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &internalFBO_);
    glBindFramebuffer(GL_FRAMEBUFFER, internalFBO_);
    glGenTextures(1, &colorTex_);
    glBindTexture(GL_TEXTURE_2D, colorTex_);
    // The shader reads halfway between pixels and at fractional shifts, so it depends on linear
    // filtering to mix neighbours.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The edge search can run past the border of the image; clamping repeats the border pixels
    // there instead of fetching the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &depthStencilRB_);
    // Uses the size stored by the last resizeFBO, which may have been called before init.
    specifyFXAATargets(colorTex_, depthStencilRB_, width_, height_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencilRB_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // Not fatal: a view constructs the technique with a size that may be
        // 0 × 0, and its first resizeFBO completes the frame buffer.
        const std::string line =
            compose("ERROR::FRAMEBUFFER:: Framebuffer is not complete! Error number: %1;\n", status);
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));

    // Two triangles of three vertices, each x, y, u, v. The corner (−1, 1) has texture coordinate
    // (0, 1), so the image is neither flipped nor mirrored.
    static const float quad[] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
    glGenVertexArrays(1, &vao_);
    detail::createScreenQuad(vao_, vbo_, quad, sizeof quad, true);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // From here on resizeFBO reallocates the targets itself.
    initialized_ = true;
    return true;
}

// Each name returns to 0 after its deletion, so a repeated call does not delete it twice. width_
// and height_ are kept: a later init creates its targets at that size again.
void FXAATechnique::release() {
    Technique::release();
    if (colorTex_ != 0) {
        glDeleteTextures(1, &colorTex_);
        colorTex_ = 0;
    }
    if (depthStencilRB_ != 0) {
        glDeleteRenderbuffers(1, &depthStencilRB_);
        depthStencilRB_ = 0;
    }
    if (internalFBO_ != 0) {
        glDeleteFramebuffers(1, &internalFBO_);
        internalFBO_ = 0;
    }
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
    initialized_ = false;
}

void FXAATechnique::resizeFBO(int width, int height) {
    // Repeated calls with an unchanged size do nothing, so the targets are not reallocated on each
    // of them.
    if (width == width_ && height == height_) return;
    // Stored even before init, since init, the blit in startFXAA and setInverseScreenSize all read
    // the size from here.
    width_ = width;
    height_ = height;
    // Before init there are no targets yet: init makes them at this size.
    if (initialized_) specifyFXAATargets(colorTex_, depthStencilRB_, width, height);
}

// Redirects drawing into the internal frame buffer. The frame buffer bound for drawing at this
// moment is kept in outputFBO_, where finalizeFXAA writes the filtered image; so bind the real
// target first, call this, draw the scene, then call finalizeFXAA.
void FXAATechnique::startFXAA(bool blit) {
    GLint output = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &output);
    outputFBO_ = static_cast<GLuint>(output);
    glBindFramebuffer(GL_FRAMEBUFFER, internalFBO_);
    // Clears with the caller's current clear colour and clear depth.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With `blit` the scene is drawn over the picture already in the output. Only its colour is
    // copied; the depth stays at the cleared value, so earlier objects do not hide new ones.
    if (blit) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, outputFBO_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, internalFBO_);
        // Source and destination rectangles are equal, so GL_LINEAR changes no pixel. OpenGL
        // accepts that filter for colour only; copying depth or stencil too would require
        // GL_NEAREST.
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        // Only the read binding is reset; the internal frame buffer stays bound for drawing, ready
        // for the scene.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
}

void FXAATechnique::finalizeFXAA() {
    // The output must be bound before the draw: sampling colorTex_ while it is attached to the
    // current draw frame buffer would be a feedback loop with undefined results.
    glBindFramebuffer(GL_FRAMEBUFFER, outputFBO_);
    // The quad has to cover every pixel whatever depth the output holds. The test is not turned on
    // again, so the caller does that before further 3-D drawing.
    glDisable(GL_DEPTH_TEST);
    // Must precede the two setters, whose glUniform calls write to the current program.
    use();
    setTextureForScreen();
    setInverseScreenSize();
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void FXAATechnique::setTextureForScreen() {
    // Unit 0 matches the sampler value 0 set below; it stays active with the colour texture bound.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, colorTex_);
    glUniform1i(screenTexture_, 0);
}

// The size of one pixel in texture coordinates, the unit of all the shader's steps: 800 × 600
// gives 0.00125 and about 0.00167. Both sizes must be above 0 by now, or the division yields no
// usable step. The third component only fills the vec3; the shader reads x and y.
void FXAATechnique::setInverseScreenSize() {
    glUniform3f(inverseScreenSize_, 1.0f / static_cast<float>(width_), 1.0f / static_cast<float>(height_), 0.0f);
}

} // namespace Ko::GL
