// The depth-peeling technique: layers and their composition.
#include <koGL/DepthPeelingTechnique.h>

#include "ScreenQuad.h"

#include <cassert>
#include <utility>

namespace Ko::GL {

namespace {

// The corners are already clip coordinates; 0.5 · coord + 0.5 turns −1..1 into the texture range
// 0..1, so a layer fills the viewport exactly once.
const char* const peelVertexShader = R"(#version 330
layout(location = 0) in vec2 coord;

out vec2 texCoordVtx;

void main() {
    gl_Position = vec4(coord, 0.0, 1.0);
    texCoordVtx = 0.5 * coord + 0.5;
}
)";

const char* const peelFragmentShader = R"(#version 330
in vec2 texCoordVtx;

uniform sampler2D tex;

out vec4 fragColor;

void main() {
    fragColor = texture(tex, texCoordVtx);
}
)";

// Gives both textures new storage of one common size with undefined contents. It works on the
// active unit, which the callers set to 0, and leaves the depth texture bound there.
void specifyLayerImages(GLuint colorTex, GLuint depthTex, int width, int height) {
    glBindTexture(GL_TEXTURE_2D, colorTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_BGRA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
}

// Acts on the texture bound at the moment. The default minifying filter expects mipmaps; these
// textures have level 0 only and would be incomplete with it.
void setNearest() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

} // namespace

// Starts with 1 × 1 images so that the frame buffer has attachments of equal size before the first
// resize. Leaves the new frame buffer bound; setNumLayers, which creates the layers, binds 0 at
// its end.
DepthPeelingTechnique::Layer::Layer() {
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &colorTex);
    glBindTexture(GL_TEXTURE_2D, colorTex);
    setNearest();
    glGenTextures(1, &depthTex);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    setNearest();
    specifyLayerImages(colorTex, depthTex, 1, 1);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colorTex, 0);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTex, 0);
}

// Takes over the GL names and leaves 0 in the source, so that the source's destructor deletes
// nothing. The vector relies on this when `reserve` in setNumLayers moves existing layers to new
// memory.
DepthPeelingTechnique::Layer::Layer(Layer&& other) noexcept
    : colorTex(std::exchange(other.colorTex, 0)),
      depthTex(std::exchange(other.depthTex, 0)),
      fbo(std::exchange(other.fbo, 0)),
      width_(other.width_),
      height_(other.height_) {}

DepthPeelingTechnique::Layer& DepthPeelingTechnique::Layer::operator=(Layer&& other) noexcept {
    // Without this test a self-assignment would delete the very objects it is about to keep.
    if (this != &other) {
        destroy();
        colorTex = std::exchange(other.colorTex, 0);
        depthTex = std::exchange(other.depthTex, 0);
        fbo = std::exchange(other.fbo, 0);
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}

DepthPeelingTechnique::Layer::~Layer() { destroy(); }

void DepthPeelingTechnique::Layer::destroy() {
    // A moved-from layer holds nothing and makes no GL call.
    if (colorTex == 0 && depthTex == 0 && fbo == 0) return;
    const GLuint textures[] = {colorTex, depthTex};
    glDeleteTextures(2, textures);
    glDeleteFramebuffers(1, &fbo);
    colorTex = depthTex = fbo = 0;
}

void DepthPeelingTechnique::Layer::resize(int width, int height) {
    // An unchanged size costs no reallocation and keeps the contents. Otherwise the textures keep
    // their names and only their images are replaced, so the frame buffer's attachments need no
    // renewal.
    if (width == width_ && height == height_) return;
    glActiveTexture(GL_TEXTURE0);
    specifyLayerImages(colorTex, depthTex, width, height);
    width_ = width;
    height_ = height;
}

DepthPeelingTechnique::~DepthPeelingTechnique() {
    if (isInited()) DepthPeelingTechnique::release();
}

bool DepthPeelingTechnique::init(ErrorManager& errors) {
    if (!initProgram(errors, peelVertexShader, peelFragmentShader, {{"tex", &tex_}})) return false;
    if (vao_ == 0) glGenVertexArrays(1, &vao_);
    // The quad is made only when absent, so a repeated init reuses it.
    if (vbo_ == 0) {
        static const float corners[] = {-1, -1, 1, -1, 1, 1, -1, 1};
        detail::createScreenQuad(vao_, vbo_, corners, sizeof corners, false);
    }
    return true;
}

void DepthPeelingTechnique::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
    // The layers' destructors delete their GL objects here, so the context must still be current.
    layers_.clear();
    Technique::release();
}

void DepthPeelingTechnique::setNumLayers(unsigned char count, int width, int height) {
    glActiveTexture(GL_TEXTURE0);
    const std::size_t before = layers_.size();
    while (layers_.size() > count) layers_.pop_back();
    layers_.reserve(count);
    while (layers_.size() < count) layers_.emplace_back();
    // Only added layers get the size: going from 2 to 4 resizes layers 2 and 3, while the first
    // two keep theirs until setViewSize. After shrinking, `before` exceeds the new count and the
    // loop does not run.
    for (std::size_t i = before; i < layers_.size(); ++i) layers_[i].resize(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void DepthPeelingTechnique::setViewSize(int width, int height) {
    glActiveTexture(GL_TEXTURE0);
    for (Layer& layer : layers_) layer.resize(width, height);
}

GLuint DepthPeelingTechnique::getFBO(std::size_t index) const {
    // The index is checked in debug builds only; the caller must keep it below the number of
    // layers.
    assert(index < layers_.size());
    return layers_[index].fbo;
}

GLuint DepthPeelingTechnique::getRGBATex(std::size_t index) const {
    assert(index < layers_.size());
    return layers_[index].colorTex;
}

GLuint DepthPeelingTechnique::getZTex(std::size_t index) const {
    assert(index < layers_.size());
    return layers_[index].depthTex;
}

// Composes the layers into the frame buffer bound by the caller, who must also have made the
// program current. Blending stays enabled and the depth test disabled afterwards.
void DepthPeelingTechnique::render() {
    assert(!layers_.empty());
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(tex_, 0);
    glBindVertexArray(vao_);
    const auto drawLayer = [](const Layer& layer) {
        glBindTexture(GL_TEXTURE_2D, layer.colorTex);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    };
    // Layer 0 goes first, beneath the rest; the others follow from the last down to 1, each
    // blended over what is there. Four layers are drawn in the order 0, 3, 2, 1. The test `i-- >
    // 1` stops before 0, so a single layer is drawn just once.
    drawLayer(layers_[0]);
    for (std::size_t i = layers_.size(); i-- > 1;) drawLayer(layers_[i]);
}

} // namespace Ko::GL
