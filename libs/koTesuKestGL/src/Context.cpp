// The render context: pass set-up, per-drawer operations and glyphs.
#include <koTesuKestGL/Context.h>

#include <cmath>
#include <limits>
#include <utility>

namespace Ko::Tesu::Kest::GL {

namespace {

// Writes only the three scale entries; the rest of the matrix, the homogeneous 1 included, comes
// from the default constructor.
Matrix4x4T<double> makeScale(double s) {
    Matrix4x4T<double> m;
    m(0, 0) = m(1, 1) = m(2, 2) = s;
    return m;
}

Matrix4x4T<float> toFloat(const Matrix4x4T<double>& m) { return Matrix4x4T<float>(m); }

} // namespace

Context::Context() {
    // The y and z of the rim points at 45 degrees on a circle of radius 0.25: s is about 0.177,
    // and s * s + s * s gives 0.0625, which is 0.25 squared. The tip sits at the origin and the
    // base at x = -0.5, so the cone points along +x and ends exactly where its matrix places it.
    const float s = 0.25f * std::sqrt(2.0f) / 2.0f;
    const std::vector<Vector3T<float>> cone = {{0, 0, 0},         {-0.5f, 0.25f, 0},  {-0.5f, s, s},
                                               {-0.5f, 0, 0.25f}, {-0.5f, -s, s},     {-0.5f, -0.25f, 0},
                                               {-0.5f, -s, -s},   {-0.5f, 0, -0.25f}, {-0.5f, s, -s}};
    // A fan around the tip (index 0) through the eight rim points; the closing 1 makes the eighth
    // triangle.
    coneSide_.set(cone, {0, 1, 2, 3, 4, 5, 6, 7, 8, 1});
    // The rim runs backwards here so that the base faces away from the tip, giving both fans the
    // same outward winding. It needs no centre point: eight rim points make six triangles.
    coneBase_.set(cone, {8, 7, 6, 5, 4, 3, 2, 1});
}

Context::~Context() {
    // release() makes GL calls, so it runs only while isInited() holds.
    if (Ko::GL::isInited()) release();
}

bool Context::init(const void* ctx, const void* shCtx) {
    ctx_ = ctx;
    shCtx_ = shCtx;
    coordSys_.init();
    grip_.init();
    lighting_.init();
    hud_.init();
    // The shadow map is left out of the set-up here: needShadowMap() makes it on first use, and
    // clearing the flag allows that attempt after each init.
    shadowMapTried_ = false;
    depthPeeling_.init();
    outline_.init();
    return true;
}

void Context::release() {
    coordSys_.release();
    grip_.release();
    lighting_.release();
    hud_.release();
    shadowMap_.release();
    // Cleared along with the map, so that a later pass with shadows builds it again instead of
    // taking it as already tried.
    shadowMapTried_ = false;
    depthPeeling_.release();
    outline_.release();
    if (quadVAO_) Ko::glDeleteVertexArrays(1, &quadVAO_);
    if (quadVBO_) Ko::glDeleteBuffers(1, &quadVBO_);
    quadVAO_ = quadVBO_ = 0;
    coneSide_.release();
    coneBase_.release();
    tech_ = None;
    maskPending_ = maskDrawn_ = false;
}

// Makes the shadow map the first time a pass needs it. It can be called in the middle of a pass,
// which is why the GL bindings are read before the set-up and put back after it.
void Context::needShadowMap() {
    if (shadowMapTried_) return;
    // Once, failed or not: a failure is reported once, as init reports it.
    shadowMapTried_ = true;
    // The pass under way keeps its program, texture and targets.
    GLint program = 0, texture = 0, drawFBO = 0, readFBO = 0;
    ::glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ::glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    ::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFBO);
    ::glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFBO);
    shadowMap_.init();
    Ko::glUseProgram(static_cast<GLuint>(program));
    ::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    // Draw and read targets are put back one by one because they may differ; binding
    // GL_FRAMEBUFFER would set both to the same one.
    Ko::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFBO));
    Ko::glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFBO));
}

// Makes a technique current and records it in tech_, by which applyMats, applyGState and
// applyHLRenderMix choose their receiver. Switching programs without recording it here would send
// their values to the wrong technique.
void Context::useTech(Tech tech) {
    switch (tech) {
        case Lighting: lighting_.use(); break;
        case HUD: hud_.use(); break;
        case ShadowMap: shadowMap_.use(); break;
        case DepthPeeling: depthPeeling_.use(); break;
        default: break;
    }
    tech_ = tech;
}

// Starts the shadow pass. It must run before the solid pass that uses the map: shadowMat_ is kept
// from here, and applyMats later combines it with each world matrix for the shadow lookup. During
// this pass the same matrix also serves as the view projection.
void Context::initShadowRender(const Vector3T<double>& lightDir, const SphereT<double>& sphere) {
    maskPending_ = false;
    needShadowMap();
    shadowMat_ = viewProjMat_ = shadowMap_.initRenderMap(lightDir, sphere);
    isHighlight_ = skipHL_ = false;
    hlMode_ = HLModeNone;
    drawMode_ = ~0u;
    modelMat_ = Matrix4x4T<double>();
    useTech(ShadowMap);
}

void Context::initSolidRender(unsigned width, unsigned height, const Matrix4x4T<double>& cameraMat,
                              const Matrix4x4T<double>& viewProjMat, const Matrix4x4T<double>& modelMat,
                              const Ko::GL::DirectionalLight& light, bool shadows, unsigned numLayers, HLMode hlMode,
                              const Vector4T<float>& hlColor, float hlMix) {
    maskPending_ = false;
    // Done before the lighting technique is chosen, since getMapTex() is asked further down for
    // the finished map.
    if (shadows) needShadowMap();
    cameraMat_ = cameraMat;
    viewProjMat_ = viewProjMat;
    modelMat_ = modelMat;
    hlMode_ = hlMode;
    hlColor_ = hlColor;
    isHighlight_ = false;
    skipHL_ = true;
    drawMode_ = ~0u;
    useTech(Lighting);
    lighting_.setViewSize(width, height);
    lighting_.setEyePos(Vector3T<float>(cameraMat.getTranslation()));
    lighting_.setLight(light);
    lighting_.setHLRenderColor(hlColor);
    lighting_.setHLRenderMix(hlMix);
    if (shadows)
        lighting_.enableShadow(shadowMap_.getMapTex());
    else
        lighting_.disableShadow();
    if (numLayers >= 2) {
        Ko::glActiveTexture(GL_TEXTURE2);
        // A size above the int range would turn negative in the cast, so it is held at 2147483647.
        const int w = static_cast<int>(std::min<unsigned>(width, std::numeric_limits<int>::max()));
        const int h = static_cast<int>(std::min<unsigned>(height, std::numeric_limits<int>::max()));
        depthPeeling_.setNumLayers(static_cast<unsigned char>(numLayers), w, h);
        depthPeeling_.setViewSize(w, h);
        // The layers are made on unit 0; the solid pass leaves unit 2
        // active, as the peeling textures are bound there.
        Ko::glActiveTexture(GL_TEXTURE2);
    }
}

// Starts layer 0. The clear values set here also serve the clears in initDepthPeelingLayer, so
// this comes first.
void Context::initDepthPeeling() {
    if (depthPeeling_.getNumLayers() == 0) return;
    Ko::glBindFramebuffer(GL_FRAMEBUFFER, depthPeeling_.getFBO(0));
    ::glClearColor(0, 0, 0, 0);
    ::glClearDepth(1.0);
    ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The first layer has no earlier depth to peel against.
    lighting_.disableDepthPeeling();
}

void Context::initDepthPeelingLayer(unsigned layer) {
    if (layer == 0 || layer >= depthPeeling_.getNumLayers()) return;
    Ko::glBindFramebuffer(GL_FRAMEBUFFER, depthPeeling_.getFBO(layer));
    ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Layer 1 has only layer 0 before it. From layer 2 on, two depth textures are given: layer 3,
    // for example, gets those of layers 0 and 2.
    if (layer == 1)
        lighting_.enableDepthPeeling(depthPeeling_.getZTex(0));
    else
        lighting_.enableDepthPeeling(depthPeeling_.getZTex(0), depthPeeling_.getZTex(layer - 1));
}

// Puts the layers together in `fbo`. The lighting technique is made current first so that its
// peeling can be turned off for later passes. Afterwards tech_ stays at DepthPeeling, for which
// applyMats does nothing, so the next pass has to choose its own technique.
void Context::renderDepthPeeling(unsigned fbo) {
    if (tech_ != Lighting) useTech(Lighting);
    lighting_.disableDepthPeeling();
    Ko::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    useTech(DepthPeeling);
    if (depthPeeling_.getNumLayers() > 0) depthPeeling_.render();
}

void Context::initHUDRender(const Matrix4x4T<double>& cameraMat, const Matrix4x4T<double>& viewProjMat,
                            const Matrix4x4T<double>& modelMat, double axesScale, double gripScale, HLMode hlMode,
                            const Vector4T<float>& hlColor) {
    maskPending_ = false;
    cameraMat_ = cameraMat;
    viewProjMat_ = viewProjMat;
    modelMat_ = modelMat;
    hlMode_ = hlMode;
    hlColor_ = hlColor;
    // Both scales are later multiplied in on the right, so a glyph grows about its own origin
    // without moving.
    axesMat_ = makeScale(axesScale);
    gripMat_ = makeScale(gripScale);
    isHighlight_ = false;
    skipHL_ = true;
    drawMode_ = ~0u;
    useTech(HUD);
}

// Prepares the outline and then the HUD technique that draws the mask. The outline settings come
// first, while outline_ is in use; the mask itself is plain white, and the visible colour belongs
// to the outline.
void Context::initHLRender(unsigned width, unsigned height, const Vector4T<float>& color, double thickness) {
    outline_.use();
    outline_.setSize(width, height);
    outline_.setColor(color);
    // Whole pixels; NaN and negative widths draw no outline.
    const double limit = std::numeric_limits<GLuint>::max();
    // Fractions are cut off, so 2.7 becomes 2. The upper limit matters because converting a double
    // beyond the range of GLuint is undefined: 1e12 is held at 4294967295.
    outline_.setThickness(thickness >= 0 ? static_cast<GLuint>(std::min(thickness, limit)) : 0);
    useTech(HUD);
    hud_.unsetTex();
    hud_.setRescale(false);
    hud_.setColorPerVtx(0);
    hud_.setColor({1, 1, 1, 1});
}

// Sets matrices and modes only; the technique and its colours must already stand as initHLRender
// leaves them.
void Context::initHLRenderMask(const Matrix4x4T<double>& cameraMat, const Matrix4x4T<double>& viewProjMat,
                               const Matrix4x4T<double>& modelMat, double axesScale, double gripScale, HLMode hlMode) {
    cameraMat_ = cameraMat;
    viewProjMat_ = viewProjMat;
    modelMat_ = modelMat;
    axesMat_ = makeScale(axesScale);
    gripMat_ = makeScale(gripScale);
    isHighlight_ = false;
    drawMode_ = ~0u;
    hlMode_ = hlMode;
    hlColor_ = {1, 1, 1, 1};
    // Most frames highlight nothing: the mask is bound by the pass's first
    // drawing, and an outline of an empty mask is not drawn. A mask drawn
    // into since the last outline is cleared now, as a new pass asks.
    if (maskDrawn_)
        startMask();
    else
        maskPending_ = true;
}

// Both flags change together: the mask is no longer waiting to be bound, and renderHL knows that
// it has an outline to draw.
void Context::startMask() {
    maskPending_ = false;
    maskDrawn_ = true;
    outline_.initRenderMask();
}

// Begins a further mask in another colour with the matrices of the current one. Unlike
// initHLRenderMask it does not wait for a first drawing, so the next renderHL runs the outline
// pass even if nothing is drawn in between.
void Context::reinitHLRenderMask(const Vector4T<float>& color) {
    outline_.use();
    outline_.setColor(color);
    useTech(HUD);
    startMask();
}

void Context::renderHL(unsigned fbo) {
    maskPending_ = false;
    // Reading the flag also clears it, so the next initHLRenderMask can again put off binding the
    // mask.
    if (!std::exchange(maskDrawn_, false)) {
        // What the outline pass would leave, for the passes that follow.
        Ko::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        ::glDisable(GL_DEPTH_TEST);
        ::glDisable(GL_CULL_FACE);
        ::glDisable(GL_BLEND);
        Ko::glActiveTexture(GL_TEXTURE0);
        return;
    }
    ::glEnable(GL_BLEND);
    ::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    outline_.render(static_cast<int>(fbo));
    ::glDisable(GL_BLEND);
}

void Context::renderShadowMap(unsigned fbo, unsigned width, unsigned height) {
    Ko::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    ::glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    renderShadowMap(width, height);
}

// Draws the map as a small square in the lower right corner of the target and viewport already
// bound.
void Context::renderShadowMap(unsigned width, unsigned height) {
    // An empty viewport shows nothing (and has no aspect ratio).
    if (width == 0 || height == 0) return;
    needShadowMap();
    if (!quadVAO_) {
        // Four corners of x, y, u, v: 16 bytes each, with the texture coordinates 8 bytes in. The
        // vertex array keeps this layout, so later calls only bind it.
        static const float quad[] = {-0.5f, 0, 0, 0, 0, 0, 1, 0, 0, 0.5f, 1, 1, -0.5f, 0.5f, 0, 1};
        Ko::glGenVertexArrays(1, &quadVAO_);
        Ko::glBindVertexArray(quadVAO_);
        Ko::glGenBuffers(1, &quadVBO_);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, quadVBO_);
        Ko::glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        Ko::glEnableVertexAttribArray(0);
        Ko::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        Ko::glEnableVertexAttribArray(3);
        Ko::glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    } else {
        Ko::glBindVertexArray(quadVAO_);
    }
    ::glDisable(GL_DEPTH_TEST);
    useTech(HUD);
    hud_.setRescale(false);
    Matrix4x4T<float> m;
    // Evens out the aspect ratio. At 800 by 400 the factor is 2: the quad covers x from 0.5 to 1
    // and y from -1 to 0, which is 200 by 200 pixels.
    m(1, 1) = static_cast<float>(width) / static_cast<float>(height);
    m.setTranslation({1, -1, 0});
    hud_.setMVPMatrix(m);
    hud_.setTex(shadowMap_.getMapTex(), Ko::GL::HUDTechnique::TexModeReplace);
    ::glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    hud_.unsetTex();
}

// Gives the current technique the matrices for a drawer's world matrix. Call it before drawing,
// since openMask() comes first, ahead of any drawing into a waiting mask.
void Context::applyMats(const Matrix4x4T<double>& world) {
    openMask();
    switch (tech_) {
        case Lighting:
            lighting_.setMVPMatrices(viewProjMat_ * world, world);
            lighting_.setShadowMVPMatrix(shadowMat_ * world);
            break;
        // The product is formed in double and narrowed last, so large translations can cancel
        // before precision is lost.
        case HUD: hud_.setMVPMatrix(toFloat(viewProjMat_ * world)); break;
        case ShadowMap: shadowMap_.setMVPMatrix(toFloat(viewProjMat_ * world)); break;
        default: break;
    }
}

// In the HUD and peeling techniques a graphics state has no receiver and is ignored.
void Context::applyGState(const RefT<GState>& gstate, float alpha) {
    if (tech_ == Lighting)
        lighting_.setGState(gstate, alpha);
    else if (tech_ == ShadowMap)
        shadowMap_.setGState(gstate, alpha);
}

void Context::applyHLRenderMix(float mix, const Vector4T<float>& color) {
    if (tech_ != Lighting) return;
    lighting_.setHLRenderColor(color);
    lighting_.setHLRenderMix(mix);
}

void Context::applyHLRenderMix(float mix) {
    if (tech_ == Lighting) lighting_.setHLRenderMix(mix);
}

// The HUD setters do not look at tech_; they are meant for passes in which the HUD technique is
// current.
void Context::applyHUDColors(float weight) { hud_.setColorPerVtx(weight); }

void Context::applyHUDColors(const Vector4T<float>& color, float weight) {
    hud_.setColor(color);
    hud_.setColorPerVtx(weight);
}

void Context::applyHUDTex(unsigned tex, Ko::GL::HUDTechnique::TexMode mode) { hud_.setTex(tex, mode); }

void Context::disableHUDTex() { hud_.unsetTex(); }

void Context::enableHUDRescale() { hud_.setRescale(true); }

void Context::disableHUDRescale() { hud_.setRescale(false); }

// Draws with whatever HUD colour and weight were set last; the two overloads below set them and
// then end here. Rescaling stays on afterwards.
void Context::renderCS(const Matrix4x4T<double>& mat) {
    openMask();
    ::glEnable(GL_LINE_SMOOTH);
    hud_.setMVPMatrix(toFloat(viewProjMat_ * mat * axesMat_));
    hud_.setRescale(true);
    coordSys_.render();
}

void Context::renderCS(const Matrix4x4T<double>& mat, float weight) {
    hud_.setColorPerVtx(weight);
    renderCS(mat);
}

void Context::renderCS(const Matrix4x4T<double>& mat, const Vector4T<float>& color, float weight) {
    hud_.setColor(color);
    renderCS(mat, weight);
}

void Context::renderGrip(const Vector3T<double>& pos, const Vector4T<float>& fillColor,
                         const Vector4T<float>& outlineColor) {
    openMask();
    ::glDisable(GL_LINE_SMOOTH);
    // Takes the camera's rotation but the grip's own position, so the grip keeps facing the viewer
    // as the camera turns.
    Matrix4x4T<double> m = cameraMat_;
    m.setTranslation(pos);
    hud_.setColorPerVtx(0);
    hud_.setMVPMatrix(toFloat(viewProjMat_ * m * gripMat_));
    hud_.setRescale(true);
    grip_.render(hud_, fillColor, outlineColor);
}

void Context::renderCone(const Matrix4x4T<double>& mat, const Vector4T<float>& color) {
    openMask();
    hud_.setColor(color);
    hud_.setColorPerVtx(0);
    // Uses the scale of the axes, not of the grips, so cones keep their proportion to the
    // coordinate systems.
    hud_.setMVPMatrix(toFloat(viewProjMat_ * mat * axesMat_));
    hud_.setRescale(true);
    coneSide_.draw(GL_TRIANGLE_FAN);
    coneBase_.draw(GL_TRIANGLE_FAN);
}

} // namespace Ko::Tesu::Kest::GL
