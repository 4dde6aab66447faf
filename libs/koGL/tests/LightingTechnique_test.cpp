// The lighting technique: its uniforms as the setters write them, face
// culling, and the colours it draws.
#include <koGL/LightingTechnique.h>
#include <koTest/GLContext.h>

#include "support/GLTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Ko::Matrix4x4T;
using Ko::Vector3T;
using Ko::Vector4T;
using Ko::GL::DirectionalLight;
using Ko::GL::LightingTechnique;
using Ko::GL::Material;
using KoGLTest::Color;

/// What glGetUniformfv gives for a row-major matrix passed transposed: the
/// elements column by column.
std::vector<float> columnMajor(const Matrix4x4T<double>& m) {
    std::vector<float> v;
    // The outer loop runs over columns, so a matrix with the rows 1 2 3 4, 5 6 7 8 and so on
    // yields 1, 5, 9, 13, 2, … and a translation ends up at indices 12 to 14.
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned r = 0; r < 4; ++r) v.push_back(static_cast<float>(m(r, c)));
    return v;
}

Material makeMaterial(int colorMode, Vector3T<float> ambient, Vector3T<float> diffuse, Vector3T<float> specular,
                      Vector3T<float> emission, float shininess, float alpha) {
    // The four colours share one type, so swapping two of them would still compile; the order here
    // has to follow Material's.
    return Material{colorMode, ambient, diffuse, specular, emission, shininess, alpha};
}

// GL_TEXTURE_BINDING_2D answers for the active unit only. The function therefore switches to the
// unit asked for and then restores the previous one, so that looking does not change the state
// under test.
GLint boundTexture(GLenum unit) {
    GLint active = 0, texture = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glActiveTexture(static_cast<GLenum>(active));
    return texture;
}

class LightingTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lighting.init());
        lighting.use();
    }

    // The context comes first because members are constructed in order and destroyed in reverse:
    // the technique lives entirely within the context's lifetime.
    KoTest::GLContext ctx;
    LightingTechnique lighting;
};

// Calls the setters once with values that differ from one another, then reads the uniforms back
// from the program. A setter that wrote to the wrong uniform, or mixed up front and back material,
// would show as a mismatch.
TEST_F(LightingTest, SettersWriteTheirUniforms) {
    const GLuint program = lighting.getProgram();
    // Sixteen different elements, so a matrix passed without transposing cannot go unnoticed.
    const Matrix4x4T<double> mvp(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const Matrix4x4T<double> model(0, 1, 0, 5, -1, 0, 0, 6, 0, 0, 2, 7, 0, 0, 0, 1);
    // The bias maps −1 … 1 to 0 … 1 by halving a row and adding half of the last row. Row 0, (2,
    // 0, 0, 1), becomes (1, 0, 0, 0.5 + 0.5), and the last element of row 2 becomes 1.5 + 0.5 = 2.
    const Matrix4x4T<double> lightMVP(2, 0, 0, 1, 0, 4, 0, 2, 0, 0, -1, 3, 0, 0, 0, 1);
    // The bias matrix times lightMVP, worked out by hand.
    const Matrix4x4T<double> biased(1, 0, 0, 1, 0, 2, 0, 1.5, 0, 0, -0.5, 2, 0, 0, 0, 1);

    lighting.setViewSize(640, 480);
    lighting.setMVPMatrices(mvp, model);
    lighting.setEyePos({1, 2, 3});
    lighting.setHLRenderMix(0.25f);
    lighting.setHLRenderColor({0.1f, 0.2f, 0.3f, 0.4f});
    lighting.setFlags(LightingTechnique::FlagFront | LightingTechnique::FlagLighting);
    lighting.setFrontMaterial(makeMaterial(3, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f},
                                           {0.15f, 0.25f, 0.35f}, 12.0f, 0.75f));
    lighting.setBackMaterial(
        makeMaterial(5, {0.9f, 0.8f, 0.7f}, {0.6f, 0.5f, 0.4f}, {0.3f, 0.2f, 0.1f}, {0.05f, 0.06f, 0.07f}, 3.0f, 0.5f));
    // The numbers 11 to 15 serve as texture names without any image behind them. That is enough
    // here, as this test reads bindings back and draws nothing.
    lighting.setTexture(11);
    // The direction has length 5, so the normalised uniform expected below is (0, 0.6, 0.8).
    lighting.setLight(DirectionalLight({0, 3, 4}, {0.11f, 0.12f, 0.13f}, {0.21f, 0.22f, 0.23f}, {0.31f, 0.32f, 0.33f}));
    lighting.enableShadow(12);
    lighting.setShadowMVPMatrix(lightMVP);
    lighting.enableDepthPeeling(13, 14);
    ctx.expectNoGLError();

    // The values are kept as floats for both kinds of uniform; isInt selects the query and the
    // comparison. The integers used are small enough for a float to hold exactly.
    const struct {
        const char* name;
        std::vector<float> value;
        bool isInt;
    } uniforms[] = {
        {"wView", {640}, true},
        {"hView", {480}, true},
        {"matM", columnMajor(model), false},
        {"matMVP", columnMajor(mvp), false},
        {"posEye", {1, 2, 3}, false},
        {"mixHL", {0.25f}, false},
        {"colorHL", {0.1f, 0.2f, 0.3f, 0.4f}, false},
        {"flags", {5}, true},
        {"fMtl.colorMode", {3}, true},
        {"fMtl.colorAmbient", {0.1f, 0.2f, 0.3f}, false},
        {"fMtl.colorDiffuse", {0.4f, 0.5f, 0.6f}, false},
        {"fMtl.colorSpecular", {0.7f, 0.8f, 0.9f}, false},
        {"fMtl.colorEmission", {0.15f, 0.25f, 0.35f}, false},
        {"fMtl.shininess", {12}, false},
        {"fMtl.alpha", {0.75f}, false},
        {"bMtl.colorMode", {5}, true},
        {"bMtl.colorAmbient", {0.9f, 0.8f, 0.7f}, false},
        {"bMtl.colorDiffuse", {0.6f, 0.5f, 0.4f}, false},
        {"bMtl.colorSpecular", {0.3f, 0.2f, 0.1f}, false},
        {"bMtl.colorEmission", {0.05f, 0.06f, 0.07f}, false},
        {"bMtl.shininess", {3}, false},
        {"bMtl.alpha", {0.5f}, false},
        {"tex", {0}, true},
        {"light.colorAmbient", {0.11f, 0.12f, 0.13f}, false},
        {"light.colorDiffuse", {0.21f, 0.22f, 0.23f}, false},
        {"light.colorSpecular", {0.31f, 0.32f, 0.33f}, false},
        {"light.dir", {0, 0.6f, 0.8f}, false},
        {"shadow", {1}, true},
        {"texShadow", {1}, true},
        {"matMVPShadow", columnMajor(biased), false},
        {"depthPeel", {2}, true},
        {"texZPeelOpaque", {2}, true},
        {"texZPeel", {3}, true},
    };
    // The array's size is deduced from its rows, so this catches a row lost or added by accident.
    // Change the number together with the table.
    ASSERT_EQ(std::size(uniforms), 33u);
    for (const auto& u : uniforms) {
        const int n = static_cast<int>(u.value.size());
        if (u.isInt) {
            const std::vector<int> got = KoGLTest::getUniformInts(program, u.name, n);
            for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], static_cast<int>(u.value[i])) << u.name << " " << i;
        } else {
            const std::vector<float> got = KoGLTest::getUniformFloats(program, u.name, n);
            // Compared with a small tolerance, since values such as the normalised direction are
            // computed and may differ in the last bits.
            for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(got[i], u.value[i]) << u.name << " " << i;
        }
    }
    // The units match the sampler values in the table: tex 0, texShadow 1, texZPeelOpaque 2 and
    // texZPeel 3.
    EXPECT_EQ(boundTexture(GL_TEXTURE0), 11);
    EXPECT_EQ(boundTexture(GL_TEXTURE1), 12);
    EXPECT_EQ(boundTexture(GL_TEXTURE2), 13);
    EXPECT_EQ(boundTexture(GL_TEXTURE3), 14);

    // The switches off again; a direction too short to normalise is zero.
    lighting.disableShadow();
    lighting.disableDepthPeeling();
    lighting.setLight(DirectionalLight({1e-11f, 0, 0}));
    EXPECT_EQ(KoGLTest::getUniformInts(program, "shadow", 1), std::vector<int>{0});
    EXPECT_EQ(KoGLTest::getUniformInts(program, "depthPeel", 1), std::vector<int>{0});
    EXPECT_EQ(KoGLTest::getUniformFloats(program, "light.dir", 3), (std::vector<float>{0, 0, 0}));
    // With the opaque depth alone depthPeel is 1; with the previous layer's depth as well it was 2
    // above, and 0 means off.
    lighting.enableDepthPeeling(15);
    EXPECT_EQ(KoGLTest::getUniformInts(program, "depthPeel", 1), std::vector<int>{1});
    EXPECT_EQ(boundTexture(GL_TEXTURE2), 15);
    ctx.expectNoGLError();
}

// Bit 1 shows front faces and bit 2 back faces, and setFlags culls whichever is not asked for.
// With neither, both are culled; with both, culling is switched off. The last case checks that the
// texture flag has no influence on this.
TEST_F(LightingTest, FlagsChooseFaceCulling) {
    const struct {
        int flags;
        bool culling;
        GLint mode;
    } cases[] = {
        {0, true, GL_FRONT_AND_BACK},
        {1, true, GL_BACK},
        {2, true, GL_FRONT},
        {3, false, 0},
        {LightingTechnique::FlagFront | LightingTechnique::FlagTexture, true, GL_BACK},
    };
    for (const auto& c : cases) {
        lighting.setFlags(c.flags);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.culling ? GL_TRUE : GL_FALSE) << c.flags;
        // The mode has no effect while culling is disabled, so the 0 in that row is a filler and
        // is not compared.
        if (c.culling) {
            GLint mode = 0;
            glGetIntegerv(GL_CULL_FACE_MODE, &mode);
            EXPECT_EQ(mode, c.mode) << c.flags;
        }
        EXPECT_EQ(KoGLTest::getUniformInts(lighting.getProgram(), "flags", 1), std::vector<int>{c.flags});
    }
}

/// Colours of a screen-filling quad facing the light, which shines along −z
/// (diffuse factor 1) with the eye in front of it.
class LightingPixelTest : public LightingTest {
protected:
    void SetUp() override {
        // The base class has to initialise the technique and make it current before reset() can
        // set its state.
        LightingTest::SetUp();
        reset();
    }

    // Brings the technique and the GL state back to the plain lit case, so that a test only sets
    // what it wants to differ. It is also called between the cases of a table.
    void reset() {
        lighting.use();
        lighting.setViewSize(64, 64);
        // With identity matrices the quad's coordinates are clip coordinates already: it fills the
        // screen, and its z of 0 becomes a window depth of 0.5, on which the shadow and peeling
        // tests rely.
        lighting.setMVPMatrices(Matrix4x4T<double>(), Matrix4x4T<double>());
        lighting.setEyePos({0, 0, 10});
        lighting.setHLRenderMix(0);
        lighting.setFlags(LightingTechnique::FlagFront | LightingTechnique::FlagBack | LightingTechnique::FlagLighting);
        lighting.setLight(DirectionalLight({0, 0, -1}, {0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}));
        lighting.setFrontMaterial(front);
        lighting.setBackMaterial(back);
        lighting.disableShadow();
        lighting.disableDepthPeeling();
        glDisable(GL_DEPTH_TEST);
        // Without blending the shader's alpha reaches the framebuffer unchanged and can be
        // compared directly.
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
    }

    /// Clears, draws the quad and reads the pixel (x, y).
    KoTest::RGBA draw(const std::vector<KoGLTest::Vertex>& quad, int x = 32, int y = 32) {
        glClear(GL_COLOR_BUFFER_BIT);
        // The picture stays in the framebuffer after the call, so a test may draw once and read
        // further pixels through ctx.pixel.
        KoGLTest::Mesh(quad).draw();
        ctx.expectNoGLError();
        return ctx.pixel(x, y);
    }

    // Lit: 0.2·ambient + 0.5·diffuse + emission = (0.48, 0.34, 0.2).
    Material front = makeMaterial(0, {0.4f, 0.2f, 0}, {0.6f, 0.4f, 0.2f}, {1, 1, 1}, {0.1f, 0.1f, 0.1f}, 0, 1);
    // Lit: (0, 0.1, 0.5).
    Material back = makeMaterial(0, {0, 0.5f, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, 0, 1);
    // Pure red with alpha 0.5 is unlike either material's result, so it is visible whenever the
    // vertex colour or its alpha is used.
    const Color vertexColor{1, 0, 0, 0.5f};
};

TEST_F(LightingPixelTest, Colours) {
    const auto quad = KoGLTest::makeScreenQuad(0, vertexColor);
    const auto setMaterial = [&](int colorMode, float shininess) {
        // Works on a copy, so that reset() still finds the original front material for the next
        // case.
        Material m = front;
        m.colorMode = colorMode;
        m.shininess = shininess;
        lighting.setFrontMaterial(m);
    };
    // Each expected colour starts from the lit one, (0.48, 0.34, 0.2). In colour mode 3 the red
    // vertex colour stands in for the diffuse colour: 0.08 + 0.5 · 1 + 0.1 = 0.68 in red and 0.04
    // + 0 + 0.1 = 0.14 in green. With shininess 8 the light reflects straight back to the eye,
    // which adds the full specular 0.3 · 1 to each channel.
    const struct {
        const char* name;
        std::function<void()> setup;
        Color expected;
    } cases[] = {
        {"lit", [] {}, {0.48f, 0.34f, 0.2f, 1}},
        {"mixHL 1 gives the highlight colour",
         [&] {
             lighting.setHLRenderMix(1);
             lighting.setHLRenderColor({0.1f, 0.9f, 0.3f, 0.7f});
         },
         {0.1f, 0.9f, 0.3f, 0.7f}},
        {"mixHL -1 multiplies",
         [&] {
             // A mix of −1 multiplies component by component, alpha included: 0.48 · 0.5 = 0.24 in
             // red, 1 · 0.5 in alpha.
             lighting.setHLRenderMix(-1);
             lighting.setHLRenderColor({0.5f, 1, 0.5f, 0.5f});
         },
         {0.24f, 0.34f, 0.1f, 0.5f}},
        {"mixHL 0.5 averages",
         [&] {
             // Halfway between the lit colour and white: (0.48 + 1) / 2 = 0.74 in red.
             lighting.setHLRenderMix(0.5f);
             lighting.setHLRenderColor({1, 1, 1, 1});
         },
         {0.74f, 0.67f, 0.6f, 1}},
        {"colour mode 0 ignores the vertex colour and alpha", [&] { setMaterial(0, 0); }, {0.48f, 0.34f, 0.2f, 1}},
        {"colour mode 3 replaces the diffuse colour and takes the vertex alpha",
         [&] { setMaterial(3, 0); },
         {0.68f, 0.14f, 0.1f, 0.5f}},
        {"shininess 8 reflects into the eye", [&] { setMaterial(0, 8); }, {0.78f, 0.64f, 0.5f, 1}},
        {"shininess 0 has no specular light", [&] { setMaterial(0, 0); }, {0.48f, 0.34f, 0.2f, 1}},
        {"a light direction too short leaves ambient and emission",
         [&] {
             // A zero direction gives no diffuse light, which leaves 0.2 · 0.4 + 0.1 = 0.18 in
             // red.
             lighting.setLight(DirectionalLight({0, 0, 0}, {0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}));
         },
         {0.18f, 0.14f, 0.1f, 1}},
        {"without lighting the vertex colour",
         [&] { lighting.setFlags(LightingTechnique::FlagFront); },
         {1, 0, 0, 0.5f}},
    };
    for (const auto& c : cases) {
        // Every case starts afresh; otherwise a highlight or light set by one case would carry
        // over into the next.
        reset();
        c.setup();
        const KoTest::RGBA p = draw(quad);
        EXPECT_TRUE(KoGLTest::near(p, c.expected)) << c.name << ": " << KoGLTest::toString(p);
    }
}

TEST_F(LightingPixelTest, TextureModulatesAlsoWithoutLighting) {
    const GLuint texture = KoGLTest::makeTexture(1, 1, {255, 128, 0, 255});
    lighting.use();
    lighting.setTexture(texture);
    lighting.setFlags(LightingTechnique::FlagFront | LightingTechnique::FlagTexture);
    // The white vertex colour lets the texel through unchanged, while its alpha of 0.5 shows that
    // alpha is multiplied too.
    const KoTest::RGBA p = draw(KoGLTest::makeScreenQuad(0, {1, 1, 1, 0.5f}));
    EXPECT_TRUE(KoGLTest::near(p, {1, 128 / 255.0f, 0, 0.5f})) << KoGLTest::toString(p);
    glDeleteTextures(1, &texture);
}

TEST_F(LightingPixelTest, BackFacesUseTheBackMaterialAndTheReversedNormal) {
    // Clockwise, with the normal pointing away from the light: reversed for
    // the back face, it faces the light.
    const auto quad = KoGLTest::makeScreenQuad(0, vertexColor, {0, 0, -1}, false);
    // The back material gives 0.2 · 0.5 = 0.1 in green and 0.5 · 1 in blue. The blue part appears
    // only if the normal was reversed, as it is the diffuse share. The second draw in the message
    // runs only when the check fails.
    EXPECT_TRUE(KoGLTest::near(draw(quad), {0, 0.1f, 0.5f, 1})) << KoGLTest::toString(draw(quad));
    // Without FlagBack the quad is culled, and just the clear colour remains.
    lighting.setFlags(LightingTechnique::FlagFront | LightingTechnique::FlagLighting);
    EXPECT_EQ(draw(quad), (KoTest::RGBA{0, 0, 0, 0}));
}

TEST_F(LightingPixelTest, ShadowMap) {
    // The quad's shadow-map coordinates are its screen coordinates mapped to
    // 0 … 1, its shadow depth 0.5. Rows 0–31: the map lies behind (lit);
    // 32–47: in front (shadow); 48–55: 0.001 in front, which a surface
    // facing the light (bias 0) does not tolerate; 56–63: equal (lit).
    std::vector<float> depths(64 * 64);
    // Row y of the map is compared with row y of the picture, since both are 64 pixels high and
    // the shadow matrix below is the identity.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) depths[y * 64 + x] = y < 32 ? 1.0f : y < 48 ? 0.2f : y < 56 ? 0.499f : 0.5f;
    const GLuint map = KoGLTest::makeDepthTexture(64, 64, depths);
    lighting.use();
    lighting.enableShadow(map);
    lighting.setShadowMVPMatrix(Matrix4x4T<double>());
    const auto quad = KoGLTest::makeScreenQuad(0, vertexColor);
    // In shadow the diffuse share is missing, and ambient plus emission remain: 0.2 · 0.4 + 0.1 =
    // 0.18 in red.
    const Color lit{0.48f, 0.34f, 0.2f, 1}, shadowed{0.18f, 0.14f, 0.1f, 1};
    const struct {
        int y;
        Color expected;
    } rows[] = {{16, lit}, {40, shadowed}, {52, shadowed}, {60, lit}};
    // One draw covers all four bands; the rows read below lie in the middle of each, away from the
    // edges.
    draw(quad);
    for (const auto& r : rows) {
        const KoTest::RGBA p = ctx.pixel(32, r.y);
        EXPECT_TRUE(KoGLTest::near(p, r.expected)) << r.y << ": " << KoGLTest::toString(p);
    }
    glDeleteTextures(1, &map);
}

TEST_F(LightingPixelTest, DepthPeelingDiscardsAtEqualDepths) {
    // The quad lies at depth 0.5. Opaque depth: left half 0.5 (equal,
    // dropped), right half 1 (behind the quad). Previous layer's depth:
    // bottom half 0.5 (equal, dropped), top half 0.
    std::vector<float> opaque(64 * 64), previous(64 * 64);
    // A fragment survives if it is nearer than the opaque depth and farther than the previous
    // layer, with equality failing both tests. The two halves cross, so the four quadrants cover
    // the combinations.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            opaque[y * 64 + x] = x < 32 ? 0.5f : 1.0f;
            previous[y * 64 + x] = y < 32 ? 0.5f : 0.0f;
        }
    }
    const GLuint opaqueTex = KoGLTest::makeDepthTexture(64, 64, opaque);
    const GLuint previousTex = KoGLTest::makeDepthTexture(64, 64, previous);
    const auto quad = KoGLTest::makeScreenQuad(0, vertexColor);
    const KoTest::RGBA none{0, 0, 0, 0};
    lighting.use();

    // Only the opaque depth takes part here, so the left half is dropped and the right half stays
    // at both heights.
    lighting.enableDepthPeeling(opaqueTex);
    draw(quad);
    EXPECT_EQ(ctx.pixel(16, 16), none);
    EXPECT_EQ(ctx.pixel(16, 48), none);
    EXPECT_NE(ctx.pixel(48, 16), none);
    EXPECT_NE(ctx.pixel(48, 48), none);

    lighting.enableDepthPeeling(opaqueTex, previousTex);
    draw(quad);
    // The top left pixel fails only the opaque test and the bottom right only the previous-layer
    // test, so each test is shown to work by itself. The top right passes both: 0 < 0.5 < 1.
    EXPECT_EQ(ctx.pixel(16, 48), none);
    EXPECT_EQ(ctx.pixel(48, 16), none);
    EXPECT_NE(ctx.pixel(48, 48), none);

    // mixHL 1 draws only what survives the peeling test.
    lighting.setHLRenderMix(1);
    // Channels of exactly 0 or 1 convert to bytes without rounding, which allows the exact
    // comparison below.
    lighting.setHLRenderColor({0, 1, 0, 1});
    draw(quad);
    EXPECT_EQ(ctx.pixel(48, 16), none);
    EXPECT_EQ(ctx.pixel(48, 48), (KoTest::RGBA{0, 255, 0, 255}));

    glDeleteTextures(1, &opaqueTex);
    glDeleteTextures(1, &previousTex);
}

} // namespace
