// The screen-space techniques: outline and anti-aliasing.
#include <koGL/FXAATechnique.h>
#include <koGL/OutlineTechnique.h>
#include <koTest/GLContext.h>

#include "support/GLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Ko::GL::FXAATechnique;
using Ko::GL::OutlineTechnique;

/// Paints the pixels (x, y) … (x + w − 1, y + h − 1) of the bound draw frame
/// buffer in a colour.
void paint(int x, int y, int w, int h, float r, float g, float b, float a) {
    // The scissor test confines glClear to the rectangle; without it the whole buffer would be
    // filled. Clearing needs no shader, blending or vertex data, so the pixels get exactly this
    // colour. The clear colour stays changed afterwards, so a test that clears later has to set
    // its own again.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Starts from -1, which is no object name, so a query that OpenGL rejects cannot pass for a
// binding of 0.
GLint binding(GLenum which) {
    GLint name = -1;
    glGetIntegerv(which, &name);
    return name;
}

class OutlineTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // technique that failed to initialise.
        ASSERT_TRUE(outline.init());
        // init creates a frame buffer of its own for the mask but must leave the context's one
        // bound.
        EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(ctx.getFBO()));
        // OpenGL writes uniforms to the program in use, so the tests make the technique current
        // before calling its setters.
        outline.use();
        outline.setSize(64, 64);
        outline.setColor({0, 0.5f, 1, 0.25f});
        // With blending on, the alpha read back would depend on the blend function and the old
        // pixel, and values such as 102 could not be compared directly.
        glDisable(GL_BLEND);
    }

    /// Draws the outline of `mask` (pixels painted red) with `thickness`
    /// onto the cleared test frame buffer.
    void drawOutline(const std::vector<std::array<int, 2>>& mask, unsigned thickness) {
        // The test frame buffer has to be cleared before initRenderMask, because from then on the
        // mask's own target is bound and clears land there.
        ctx.makeCurrent();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        outline.initRenderMask();
        // These clears go into the mask, one pixel at a time, since initRenderMask has just bound
        // its target.
        for (const auto& p : mask) paint(p[0], p[1], 1, 1, 1, 0, 0, 1);
        outline.use();
        outline.setThickness(thickness);
        outline.render(static_cast<int>(ctx.getFBO()));
        ctx.expectNoGLError();
    }

    // Declared before the technique so that it is constructed first and destroyed last: the
    // technique's destructor may still delete OpenGL objects and needs a live context.
    KoTest::GLContext ctx;
    OutlineTechnique outline;
};

TEST_F(OutlineTest, ThicknessZeroDrawsNothing) {
    drawOutline({{20, 20}, {21, 20}}, 0);
    // ASSERT leaves the test at the first byte that differs from the cleared 0, instead of
    // reporting a failure for every wrong byte.
    for (std::uint8_t b : ctx.readPixels()) ASSERT_EQ(b, 0);
}

// Diagonal neighbours count as well as direct ones: (21, 21) touches (20, 20), (21, 20) and (22,
// 20), giving 3 · 0.4 = 1.2, which the target clamps to 1, so 255. Two neighbours give 0.8 · 255 =
// 204 and one gives 0.4 · 255 = 102.
TEST_F(OutlineTest, ThicknessOneAddsPerMaskNeighbour) {
    // Three mask pixels in a row, one at the left border of the view.
    drawOutline({{20, 20}, {21, 20}, {22, 20}, {0, 40}}, 1);
    const struct {
        int x, y;
        int alpha; // 0.4 per neighbour, clamped by the 8-bit target
    } cases[] = {
        {21, 21, 255}, // three neighbours: 1.2
        {21, 19, 255}, //
        {19, 20, 102}, // one: 0.4
        {19, 21, 102}, //
        {23, 21, 102}, //
        {20, 21, 204}, // two: 0.8
        {18, 20, 0},   // two pixels away
        {21, 20, 0},   // inside the mask
        {1, 40, 102},  // beside the mask pixel at the border
        {63, 40, 0},   // the other border: the outline does not wrap round
        {0, 41, 102},  //
    };
    for (const auto& c : cases) {
        const KoTest::RGBA p = ctx.pixel(c.x, c.y);
        EXPECT_EQ(p[3], c.alpha) << c.x << ", " << c.y;
        // Where nothing is drawn only the alpha matters, so the colour is compared just for pixels
        // of the outline.
        if (c.alpha > 0) {
            // Red, green and blue are those given to setColor in SetUp. The alpha of 0.25 given
            // there is not what comes out: a pixel with one neighbour has 102 / 255 = 0.4.
            EXPECT_TRUE(KoGLTest::near(p, {0, 0.5f, 1, c.alpha / 255.0f})) << KoGLTest::toString(p);
        }
    }
    // render leaves both tests off, so whatever is drawn after an outline has to enable them
    // itself if it needs them.
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

/// The size of the texture the bound draw frame buffer draws into.
std::array<GLint, 2> drawTargetSize() {
    // The attachment yields only the texture's name. Its size can be asked only of a bound
    // texture, so the texture is bound for a moment on the active unit and the earlier binding is
    // put back.
    GLint tex = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &tex);
    GLint unit = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Stays at -1 x -1 if the queries fail, which matches none of the expected sizes.
    std::array<GLint, 2> size{-1, -1};
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return size;
}

TEST_F(OutlineTest, MaskTakesTheSizeSetLast) {
    // A caller's texture on another unit, and one on unit 0 that setSize
    // unbinds, as it always did.
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    // The steps cover a smaller size, the same size twice, one that is narrower but taller (16 x 8
    // to 5 x 40), and the return to the first size.
    const struct { GLuint width, height; } sizes[] = {{64, 64}, {16, 8}, {16, 8}, {5, 40}, {64, 64}};
    for (const auto& size : sizes) {
        // The previous round ended on unit 3, so unit 0 is selected again and given a texture;
        // otherwise the check for 0 after setSize would prove nothing.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        outline.use();
        outline.setSize(size.width, size.height);
        EXPECT_EQ(binding(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        EXPECT_EQ(binding(GL_TEXTURE_BINDING_2D), 0);
        // Another unit with its own texture stands for a caller's state, which initRenderMask must
        // hand back unchanged, both the active unit and its binding.
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        outline.initRenderMask();
        EXPECT_EQ(binding(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
        EXPECT_EQ(binding(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[1]));
        // Measured only after initRenderMask, which binds the mask's frame buffer. The test
        // therefore does not care whether the new size takes effect in setSize or in
        // initRenderMask.
        const std::array<GLint, 2> drawn = drawTargetSize();
        EXPECT_EQ(drawn[0], static_cast<GLint>(size.width)) << size.width << " x " << size.height;
        EXPECT_EQ(drawn[1], static_cast<GLint>(size.height)) << size.width << " x " << size.height;
    }
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(2, textures);
    ctx.expectNoGLError();
}

TEST_F(OutlineTest, OutlineAfterResizeIsOfTheNewMask) {
    // A mask drawn at a quarter of the view, then the view's own size: the
    // second outline reads a mask of the view's size.
    outline.setSize(32, 32);
    drawOutline({{5, 5}}, 1);
    outline.use();
    outline.setSize(64, 64);
    drawOutline({{20, 20}, {21, 20}, {22, 20}}, 1);
    EXPECT_EQ(ctx.pixel(21, 21)[3], 255); // three neighbours
    EXPECT_EQ(ctx.pixel(19, 20)[3], 102); // one
    EXPECT_EQ(ctx.pixel(18, 20)[3], 0);   // two pixels away
    // The pixel touches (5, 5) diagonally, so a mask that still held the first drawing could show
    // up here as 102.
    EXPECT_EQ(ctx.pixel(6, 6)[3], 0);     // beside the first mask only
}

TEST_F(OutlineTest, Release) {
    // Counting starts after SetUp, so only the two releases below are counted. The totals of 1
    // show that the second release finds its handles already cleared.
    KoGLTest::CountDeletes deletes;
    outline.release();
    outline.release();
    EXPECT_EQ(deletes.framebuffers(), 1);
    EXPECT_EQ(deletes.vertexArrays(), 1);
    EXPECT_EQ(deletes.buffers(), 1);
    EXPECT_EQ(deletes.programs(), 1);
    EXPECT_EQ(outline.getProgram(), 0u);
}

class FXAATest : public testing::Test {
protected:
    void SetUp() override {
        // init reports an incomplete frame buffer only on standard output, so an empty capture
        // shows that the 64 x 64 target is complete.
        testing::internal::CaptureStdout();
        const bool ok = fxaa.init();
        // The capture is ended before the fatal check of ok. Leaving SetUp with it open would keep
        // the output redirected, and googletest aborts when a second capture starts.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(ok);
        EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(ctx.getFBO()));
    }

    // Must come before the technique, whose destructor may need the context.
    KoTest::GLContext ctx;
    FXAATechnique fxaa{64, 64};
};

TEST_F(FXAATest, FlatAreasAreUnchanged) {
    EXPECT_TRUE(fxaa.isInitialized());
    // startFXAA clears the internal target with the current clear colour, so the colour has to be
    // set before the call.
    glClearColor(0.2f, 0.4f, 0.6f, 0.5f);
    fxaa.startFXAA(false);
    EXPECT_EQ(fxaa.getOutputFBO(), ctx.getFBO());
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(fxaa.getInternalFBO()));
    // A hard vertical edge on the right.
    paint(48, 0, 16, 64, 1, 1, 1, 1);
    fxaa.finalizeFXAA();
    ctx.expectNoGLError();
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(ctx.getFBO()));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    const KoTest::RGBA flat = ctx.pixel(20, 30);
    // The clear alpha was 0.5, yet 1 is expected: the final pass writes opaque pixels. The last
    // argument allows for rounding to 8 bits.
    EXPECT_TRUE(KoGLTest::near(flat, {0.2f, 0.4f, 0.6f, 1}, 1)) << KoGLTest::toString(flat);
    EXPECT_TRUE(KoGLTest::near(ctx.pixel(60, 30), {1, 1, 1, 1}, 1));
    // Next to the edge the colours are blended.
    const KoTest::RGBA edge = ctx.pixel(47, 30);
    EXPECT_EQ(edge[3], 255);
    // Pixel 47 is the last one on the flat side of the edge at x = 48. Its red has to rise above
    // the flat area's 0.2 towards the white beyond.
    EXPECT_GT(edge[0], flat[0]);
}

TEST_F(FXAATest, StartWithOrWithoutCopy) {
    ctx.makeCurrent();
    paint(0, 0, 64, 64, 0.8f, 0.2f, 0.4f, 1);
    // paint left its own colour as the clear colour, so black is set before startFXAA clears with
    // it.
    glClearColor(0, 0, 0, 0);
    fxaa.startFXAA(false);
    fxaa.finalizeFXAA();
    // Without the copy, the colour painted beforehand must not come through: only the black clear
    // reaches the output.
    EXPECT_TRUE(KoGLTest::near(ctx.pixel(10, 10), {0, 0, 0, 1}, 1));

    // Lands in the test frame buffer again, because finalizeFXAA has bound it.
    paint(0, 0, 64, 64, 0.8f, 0.2f, 0.4f, 1);
    // If the clear colour were still the painted one, a start that merely cleared would pass the
    // check below without copying anything.
    glClearColor(0, 0, 0, 0);
    fxaa.startFXAA(true);
    EXPECT_EQ(binding(GL_READ_FRAMEBUFFER_BINDING), 0);
    fxaa.finalizeFXAA();
    EXPECT_TRUE(KoGLTest::near(ctx.pixel(10, 10), {0.8f, 0.2f, 0.4f, 1}, 1));
    ctx.expectNoGLError();
}

TEST_F(FXAATest, ResizeKeepsTheFrameBuffer) {
    const GLuint fbo = fxaa.getInternalFBO();
    GLint texture = 0, width = 0, height = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &texture);
    // Binds the texture on each call, since resizeFBO may leave another one bound. The name was
    // read once at the start, so the later sizes also show that the same texture object is given
    // new storage rather than replaced.
    const auto size = [&] {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        return std::array<GLint, 2>{width, height};
    };
    EXPECT_EQ(size(), (std::array<GLint, 2>{64, 64}));
    // Asking for the size it already has must leave the target as it is.
    fxaa.resizeFBO(64, 64);
    EXPECT_EQ(size(), (std::array<GLint, 2>{64, 64}));
    // Width and height differ, so swapping them would be noticed.
    fxaa.resizeFBO(32, 48);
    EXPECT_EQ(size(), (std::array<GLint, 2>{32, 48}));
    EXPECT_EQ(fxaa.getInternalFBO(), fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    ctx.expectNoGLError();
}

TEST_F(FXAATest, ReleaseTwice) {
    KoGLTest::CountDeletes deletes;
    fxaa.release();
    // Checked between the two releases: the first alone already resets the state.
    EXPECT_FALSE(fxaa.isInitialized());
    fxaa.release();
    EXPECT_EQ(deletes.framebuffers(), 1);
    EXPECT_EQ(deletes.renderbuffers(), 1);
    EXPECT_EQ(deletes.vertexArrays(), 1);
    EXPECT_EQ(deletes.buffers(), 1);
    EXPECT_EQ(deletes.programs(), 1);
    EXPECT_EQ(fxaa.getInternalFBO(), 0u);
}

TEST(FXAAWithoutSize, IncompleteFrameBufferIsOnlyPrinted) {
    KoTest::GLContext ctx;
    // Made without a size, so init has no valid dimensions for its targets. It still returns true;
    // the incomplete frame buffer only produces a line of output.
    FXAATechnique fxaa;
    testing::internal::CaptureStdout();
    const bool ok = fxaa.init();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(fxaa.isInitialized());
    // rfind with position 0 tests whether the text starts with the prefix. The number after it is
    // left open.
    EXPECT_EQ(printed.rfind("ERROR::FRAMEBUFFER:: Framebuffer is not complete! Error number: ", 0), 0u) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), ";\n");
    // The first resize completes it.
    fxaa.resizeFBO(64, 64);
    glBindFramebuffer(GL_FRAMEBUFFER, fxaa.getInternalFBO());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
}

TEST(FXAABeforeInit, SizeGivenBeforeInitMakesTheTargets) {
    // A size given before init: no GL call on objects that do not exist
    // yet, and init makes complete targets of that size at once.
    KoTest::GLContext ctx;
    FXAATechnique fxaa;
    fxaa.resizeFBO(48, 32);
    // Checked before init, so an error raised by the early resize is not mistaken for one of init.
    ctx.expectNoGLError();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fxaa.init());
    // No printed line means that init found the frame buffer complete, in contrast to the
    // technique without a size.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    glBindFramebuffer(GL_FRAMEBUFFER, fxaa.getInternalFBO());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLint texture = 0, width = 0, height = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &texture);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // The two sides differ, so this also shows that width and height were not exchanged.
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 32);
    ctx.expectNoGLError();
}

} // namespace
