// The HUD technique: colour weights, texture modes, rescaling with the
// distance and the sprite matrix.
#include <koGL/HUDTechnique.h>
#include <koTest/GLContext.h>

#include "support/GLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

using Ko::DegreeT;
using Ko::Matrix4x4T;
using Ko::Vector3T;
using Ko::GL::HUDTechnique;
using KoGLTest::Color;

/// Perspective projection with a field of view of 90 degrees, aspect 1,
/// near 0.1 and far 100.
Matrix4x4T<double> perspective() {
    const double n = 0.1, f = 100;
    // The last row gives w = -z, so a point at z = -2 is divided by 2 and one at z = -4 by 4. With
    // 1 on the diagonal for x and y, a half-width of 1 at distance 2 reaches 0.5 in normalised
    // device coordinates.
    return Matrix4x4T<double>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), 2 * f * n / (n - f), 0, 0, -1, 0);
}

Matrix4x4T<double> translation(double x, double y, double z) { return Matrix4x4T<double>::makeTranslation({x, y, z}); }

/// The box of the drawn (non-zero) pixels: x0, y0, x1, y1; all −1 when none.
std::array<int, 4> coverage(const std::vector<std::uint8_t>& pixels, int w, int h) {
    // −1 marks a side as unset. The minimum sides need the explicit check for it, while std::max
    // replaces it by itself.
    std::array<int, 4> box{-1, -1, -1, -1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Only the alpha byte decides, so this relies on a clear colour with alpha 0 and on
            // shapes drawn with non-zero alpha.
            if (pixels[(y * w + x) * 4 + 3] == 0) continue;
            if (box[0] < 0 || x < box[0]) box[0] = x;
            if (box[1] < 0 || y < box[1]) box[1] = y;
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    }
    // Both ends are inclusive: a box from 16 to 47 is 47 - 16 + 1 = 32 pixels wide.
    return box;
}

class HUDTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hud.init());
        reset();
    }

    // Puts the technique in a neutral state: identity matrix, vertex colour alone (weight 1), no
    // texture and no rescaling. The constant colour differs from the vertex colours used below, so
    // a wrong weight shows.
    void reset() {
        hud.use();
        hud.setMVPMatrix(Matrix4x4T<double>());
        hud.setColor({0.2f, 0.4f, 0.6f, 1});
        hud.setColorPerVtx(1);
        hud.unsetTex();
        hud.setRescale(false);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 0);
    }

    KoTest::RGBA drawScreen(const Color& vertexColor) {
        glClear(GL_COLOR_BUFFER_BIT);
        KoGLTest::Mesh(KoGLTest::makeScreenQuad(0, vertexColor)).draw();
        ctx.expectNoGLError();
        return ctx.pixel(32, 32);
    }

    // Draws a white square of half-width `half` in model units with the current matrix and returns
    // its pixel box. Callers assert that the box is not −1 before they compare sizes.
    std::array<int, 4> drawSquare(float half) {
        glClear(GL_COLOR_BUFFER_BIT);
        KoGLTest::Mesh(KoGLTest::makeRect(-half, -half, half, half, 0, {1, 1, 1, 1})).draw();
        ctx.expectNoGLError();
        return coverage(ctx.readPixels(), ctx.getWidth(), ctx.getHeight());
    }

    // Declared before the technique, so the context exists when hud is constructed and is
    // destroyed after it.
    KoTest::GLContext ctx;
    HUDTechnique hud;
};

// Weights from 0 to 1 blend the constant colour with the vertex colour: at 0.5, red is (1 + 0.2) /
// 2 = 0.6 and alpha (0.5 + 1) / 2 = 0.75. Weight −1 multiplies them: green is 0.5 · 0.4 = 0.2.
TEST_F(HUDTest, ColourWeight) {
    const Color vertex{1, 0.5f, 0, 0.5f};
    const struct {
        float w;
        Color expected;
    } cases[] = {
        {1, vertex},
        {0, {0.2f, 0.4f, 0.6f, 1}},
        {0.5f, {0.6f, 0.45f, 0.3f, 0.75f}},
        {-1, {0.2f, 0.2f, 0, 0.5f}},
    };
    for (const auto& c : cases) {
        hud.setColorPerVtx(c.w);
        const KoTest::RGBA p = drawScreen(vertex);
        EXPECT_TRUE(KoGLTest::near(p, c.expected)) << c.w << ": " << KoGLTest::toString(p);
    }
}

TEST_F(HUDTest, TextureModes) {
    const GLuint texture = KoGLTest::makeTexture(1, 1, {128, 255, 64, 255});
    const Color vertex{1, 0.5f, 0, 0.5f}, texel{128 / 255.0f, 1, 64 / 255.0f, 1};
    const struct {
        int mode;
        Color expected;
    } cases[] = {
        {0, vertex},
        {1, texel},
        {2, {texel[0], 0.5f, 0, 0.5f}},
        {3, vertex},
    };
    hud.use();
    for (const auto& c : cases) {
        hud.setTex(texture, static_cast<HUDTechnique::TexMode>(c.mode));
        const KoTest::RGBA p = drawScreen(vertex);
        EXPECT_TRUE(KoGLTest::near(p, c.expected)) << c.mode << ": " << KoGLTest::toString(p);
    }
    // unsetTex ignores the texture that is still bound.
    hud.setTex(texture, HUDTechnique::TexModeReplace);
    hud.unsetTex();
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    EXPECT_TRUE(KoGLTest::near(drawScreen(vertex), vertex));
    glDeleteTextures(1, &texture);
}

TEST_F(HUDTest, RescaleKeepsTheSizeOnScreen) {
    hud.setRescale(true);
    hud.setMVPMatrix(perspective() * translation(0, 0, -2));
    const auto near = drawSquare(0.5f);
    hud.setMVPMatrix(perspective() * translation(0, 0, -4));
    const auto far = drawSquare(0.5f);
    // Two empty boxes would be equal, all −1, and pass the comparison below.
    ASSERT_GE(near[0], 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(far[i], near[i], 1) << i;
    // Half the width of the screen, centred.
    EXPECT_NEAR(near[2] - near[0] + 1, 32, 1);

    // Without rescaling the farther square is half as wide.
    hud.setRescale(false);
    // A half-width of 1 covers ±0.5 of the screen at distance 2, about 32 pixels, and ±0.25 at
    // distance 4, about 16.
    hud.setMVPMatrix(perspective() * translation(0, 0, -2));
    const auto a = drawSquare(1.0f);
    hud.setMVPMatrix(perspective() * translation(0, 0, -4));
    const auto b = drawSquare(1.0f);
    EXPECT_NEAR(b[2] - b[0] + 1, (a[2] - a[0] + 1) / 2, 1);
}

TEST_F(HUDTest, SpriteMatrixDropsTheRotation) {
    const Matrix4x4T<double> view =
        Matrix4x4T<double>::makeRotation(Vector3T<double>(0, 1, 0), DegreeT<double>(30)) * translation(0.5, 0, -1);
    const Matrix4x4T<double> placed = translation(1, 2, -5);
    // The rotation is multiplied on the right, so it turns the object about its own origin and
    // leaves its position as in `placed`. Both calls must therefore write the same matrix.
    const Matrix4x4T<double> rotated =
        placed * Matrix4x4T<double>::makeRotation(Vector3T<double>(0, 0, 1), DegreeT<double>(90));
    const GLuint program = hud.getProgram();

    hud.setSpriteMVPMatrix(placed, view, perspective());
    const std::vector<float> expected = KoGLTest::getUniformFloats(program, "matMVP", 16);
    hud.setSpriteMVPMatrix(rotated, view, perspective());
    const std::vector<float> got = KoGLTest::getUniformFloats(program, "matMVP", 16);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << i;
    // The float form gives the same.
    hud.setSpriteMVPMatrix(Matrix4x4T<float>(rotated), Matrix4x4T<float>(view), Matrix4x4T<float>(perspective()));
    const std::vector<float> single = KoGLTest::getUniformFloats(program, "matMVP", 16);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(single[i], expected[i], 1e-5) << i;
}

TEST_F(HUDTest, SpriteMatrixKeepsTheScale) {
    const Matrix4x4T<double> view = Matrix4x4T<double>::makeRotation(Vector3T<double>(1, 0, 0), DegreeT<double>(20));
    // Undoing the view first puts the square straight ahead of the eye at distance 2, whatever the
    // view's rotation.
    const Matrix4x4T<double> placed = view.invertTR() * translation(0, 0, -2);
    Matrix4x4T<double> wide = placed * Matrix4x4T<double>::makeRotation(Vector3T<double>(0, 0, 1), DegreeT<double>(90));
    const Matrix4x4T<double> scaleX(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The scale acts before the rotation, so the doubled axis points along y in `wide`. Once the
    // rotation is dropped, the stretch must appear along the screen's x axis; if it were kept, the
    // height would double instead.
    wide = wide * scaleX;

    hud.setSpriteMVPMatrix(placed, view, perspective());
    const auto plain = drawSquare(0.25f);
    hud.setSpriteMVPMatrix(wide, view, perspective());
    const auto scaled = drawSquare(0.25f);
    ASSERT_GE(plain[0], 0);
    // The tolerance is 2 because doubling the plain width also doubles its rounding error of a
    // pixel.
    EXPECT_NEAR(scaled[2] - scaled[0] + 1, 2 * (plain[2] - plain[0] + 1), 2);
    EXPECT_NEAR(scaled[3] - scaled[1], plain[3] - plain[1], 1);
}

} // namespace
