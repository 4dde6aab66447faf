// The depth-peeling technique: its layers' targets and their composition.
#include <koGL/DepthPeelingTechnique.h>
#include <koTest/GLContext.h>

#include "support/GLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Ko::GL::DepthPeelingTechnique;
using KoGLTest::Color;

// Checks the layers of the peeling technique by asking GL about them, and its composition by
// comparing a rendered pixel with blending done on the CPU. The first fixture supplies a context
// and an initialised technique; the second builds on it, fills the layers with flat colours and
// renders them. The helpers query sizes, bindings and names, so the tests see the real GL objects
// and not just the getters' answers. The size query leaves its texture bound on the active unit.
std::array<GLint, 2> textureSize(GLuint texture) {
    std::array<GLint, 2> size{};
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
    return size;
}

GLint boundFramebuffer() {
    // Starts at -1 so that a failed query cannot pass for frame buffer 0.
    GLint fbo = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    return fbo;
}

class DepthPeelingTest : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running on a technique without a program.
    void SetUp() override { ASSERT_TRUE(peeling.init()); }

    /// The three names of each layer.
    std::vector<std::array<GLuint, 3>> names() const {
        std::vector<std::array<GLuint, 3>> n;
        for (std::size_t i = 0; i < peeling.getNumLayers(); ++i)
            n.push_back({peeling.getFBO(i), peeling.getRGBATex(i), peeling.getZTex(i)});
        return n;
    }

    // Checks the half-open range from first up to, but not including, end.
    void expectSizes(std::size_t first, std::size_t end, std::array<GLint, 2> size) {
        for (std::size_t i = first; i < end; ++i) {
            EXPECT_EQ(textureSize(peeling.getRGBATex(i)), size) << "colour " << i;
            EXPECT_EQ(textureSize(peeling.getZTex(i)), size) << "depth " << i;
        }
    }

    // Declared before peeling, so it is built first and destroyed last: the technique's destructor
    // still has a context for its deletions.
    KoTest::GLContext ctx;
    DepthPeelingTechnique peeling;
};

TEST_F(DepthPeelingTest, LayersFollowTheCount) {
    peeling.setNumLayers(5, 16, 16);
    EXPECT_EQ(boundFramebuffer(), 0);
    ASSERT_EQ(peeling.getNumLayers(), 5u);
    expectSizes(0, 5, {16, 16});
    const auto before = names();

    // Fewer: the last two go, the others stay as they are.
    peeling.setNumLayers(3, 8, 8);
    ASSERT_EQ(peeling.getNumLayers(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(names()[i], before[i]);
    // The 8 × 8 passed with the smaller count has no effect on layers that already exist.
    expectSizes(0, 3, {16, 16});
    for (std::size_t i = 3; i < 5; ++i) {
        // Asked before any new layer is made, because GL may hand out deleted names again.
        EXPECT_FALSE(glIsFramebuffer(before[i][0])) << i;
        EXPECT_FALSE(glIsTexture(before[i][1])) << i;
        EXPECT_FALSE(glIsTexture(before[i][2])) << i;
    }

    // More: only the new layers get the new size, until setViewSize.
    peeling.setNumLayers(5, 24, 12);
    EXPECT_EQ(boundFramebuffer(), 0);
    expectSizes(0, 3, {16, 16});
    expectSizes(3, 5, {24, 12});
    peeling.setViewSize(24, 12);
    expectSizes(0, 5, {24, 12});
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);

    // Each layer's frame buffer renders into its two textures.
    for (std::size_t i = 0; i < 5; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, peeling.getFBO(i));
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE)) << i;
        GLint color = 0, depth = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &color);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth);
        EXPECT_EQ(static_cast<GLuint>(color), peeling.getRGBATex(i));
        EXPECT_EQ(static_cast<GLuint>(depth), peeling.getZTex(i));
    }
    ctx.expectNoGLError();

    // release deletes every layer.
    const auto last = names();
    peeling.release();
    EXPECT_EQ(peeling.getNumLayers(), 0u);
    for (const auto& n : last) {
        EXPECT_FALSE(glIsFramebuffer(n[0]));
        EXPECT_FALSE(glIsTexture(n[1]));
    }
}

/// Fills layer i's colour with colours[i], composes onto the test frame
/// buffer (cleared to 0) and returns the pixel.
class DepthPeelingRenderTest : public DepthPeelingTest {
protected:
    KoTest::RGBA compose(const std::vector<Color>& colors) {
        // Same size as the test frame buffer. The count is an unsigned char, so at most 255
        // colours fit.
        peeling.setNumLayers(static_cast<unsigned char>(colors.size()), 64, 64);
        for (std::size_t i = 0; i < colors.size(); ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, peeling.getFBO(i));
            glClearColor(colors[i][0], colors[i][1], colors[i][2], colors[i][3]);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The last layer's frame buffer is still bound; without this the clear and the composition
        // would go there.
        ctx.makeCurrent();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        peeling.use();
        peeling.render();
        ctx.expectNoGLError();
        return ctx.pixel(32, 32);
    }

    /// Blending (source alpha, 1 − source alpha) of the colours in `order`
    /// over 0.
    static Color blend(const std::vector<Color>& colors, const std::vector<int>& order) {
        Color dst{0, 0, 0, 0};
        for (int i : order) {
            const Color& src = colors[static_cast<std::size_t>(i)];
            // Alpha is blended like the colours: {1, 0, 0, 0.5} over zero gives {0.5, 0, 0, 0.25}.
            for (int c = 0; c < 4; ++c) dst[c] = src[c] * src[3] + dst[c] * (1 - src[3]);
        }
        return dst;
    }
};

TEST_F(DepthPeelingRenderTest, OpaqueLayerFirstThenFarthestToNearest) {
    const std::vector<Color> colors = {{0.2f, 0.4f, 0.6f, 1}, {1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.5f}};
    const KoTest::RGBA p = compose(colors);
    // Layer 0 is the opaque base, then 3, 2 and 1 go over it. The result is {0.525, 0.3, 0.2,
    // 0.5625}; the order 0, 1, 2, 3 would give {0.15, 0.3, 0.575, 0.5625}, far enough apart to
    // tell them from each other.
    EXPECT_TRUE(KoGLTest::near(p, blend(colors, {0, 3, 2, 1}))) << KoGLTest::toString(p);
    // Another order would give another colour.
    EXPECT_FALSE(KoGLTest::near(p, blend(colors, {0, 1, 2, 3})));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    // Layer 1 is drawn last, so its colour texture is the one left bound.
    EXPECT_EQ(static_cast<GLuint>(texture), peeling.getRGBATex(1));
}

TEST_F(DepthPeelingRenderTest, OneLayer) {
    const std::vector<Color> colors = {{0.2f, 0.4f, 0.6f, 1}};
    EXPECT_TRUE(KoGLTest::near(compose(colors), colors[0]));
}

TEST_F(DepthPeelingRenderTest, SecondInitKeepsTheQuad) {
    // Created after SetUp's init, so the release below is the first one counted.
    KoGLTest::CountDeletes deletes;
    peeling.release();
    ASSERT_TRUE(peeling.init());
    ASSERT_EQ(deletes.vertexArrays(), 1);
    // A second init creates a program but no second quad.
    const GLuint program = peeling.getProgram();
    ASSERT_TRUE(peeling.init());
    // Deletes the earlier program by the name saved before the second init.
    glDeleteProgram(program);
    const std::vector<Color> colors = {{0.2f, 0.4f, 0.6f, 1}};
    EXPECT_TRUE(KoGLTest::near(compose(colors), colors[0]));
    peeling.release();
    // One deletion for each of the two releases: a second quad from the repeated init would show
    // up as a third or stay undeleted.
    EXPECT_EQ(deletes.vertexArrays(), 2);
    EXPECT_EQ(deletes.buffers(), 2);
}

} // namespace
