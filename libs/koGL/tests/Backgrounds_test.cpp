// The background techniques: the gradient's rows and the sky box at the far
// plane, sampled on the unit it is given.
#include <koGL/GradientBgTechnique.h>
#include <koGL/SkyBoxTechnique.h>
#include <koMath3d/Mesh.h>
#include <koTest/GLContext.h>

#include "support/GLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Ko::Matrix4x4T;
using KoGLTest::Color;

TEST(GradientBg, RowsBlendTopToBottom) {
    KoTest::GLContext ctx;
    Ko::GL::GradientBgTechnique gradient;
    ASSERT_TRUE(gradient.init());
    gradient.use();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const KoGLTest::Mesh quad(KoGLTest::makeScreenQuad(0, {0, 0, 0, 1}));

    gradient.setColors({1, 0, 0, 1}, {0, 0, 1, 1});
    quad.draw();
    ctx.expectNoGLError();
    // Row y has its centre at (y + 0.5) / 32 − 1; the top colour's share is
    // half of that plus one half.
    for (int y : {0, 31, 32, 63}) {
        const float top = ((y + 0.5f) / 32 - 1 + 1) / 2;
        const KoTest::RGBA p = ctx.pixel(10, y);
        EXPECT_TRUE(KoGLTest::near(p, {top, 0, 1 - top, 1}, 1)) << y << ": " << KoGLTest::toString(p);
    }
    // At the far plane.
    EXPECT_EQ(ctx.depth(10, 10), 1.0f);

    gradient.setColors({0.3f, 0.6f, 0.9f, 1}, {0.3f, 0.6f, 0.9f, 1});
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    quad.draw();
    for (int y : {0, 32, 63}) EXPECT_TRUE(KoGLTest::near(ctx.pixel(50, y), {0.3f, 0.6f, 0.9f, 1}, 1)) << y;
}

/// A cube map whose six faces have one colour each, +X first.
GLuint makeCubeMap(const std::array<std::array<std::uint8_t, 4>, 6>& faces) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    for (GLenum i = 0; i < 6; ++i)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     faces[i].data());
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

/// The unit sphere scaled to `radius`, as separate triangles.
std::vector<KoGLTest::Vertex> makeSphere(float radius) {
    const auto& mesh = Ko::getSphereMesh(2);
    std::vector<KoGLTest::Vertex> vertices;
    for (std::uint32_t i : mesh.indices) {
        const auto& p = mesh.vertices[i].pos;
        vertices.push_back({{p.x * radius, p.y * radius, p.z * radius}, {0, 0, 1}, {1, 1, 1, 1}, {0, 0}});
    }
    return vertices;
}

TEST(SkyBox, AtTheFarPlaneOnItsUnit) {
    KoTest::GLContext ctx;
    Ko::GL::SkyBoxTechnique skyBox;
    ASSERT_TRUE(skyBox.init());
    // The faces towards −z differ: unit 3 holds the sky, unit 0 another map.
    const GLuint sky = makeCubeMap({{{255, 0, 0, 255},
                                     {0, 255, 0, 255},
                                     {0, 0, 255, 255},
                                     {255, 255, 0, 255},
                                     {0, 255, 255, 255},
                                     {255, 0, 255, 255}}});
    const GLuint other =
        makeCubeMap({{{9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}}});
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_CUBE_MAP, sky);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, other);

    skyBox.use();
    skyBox.setTextureUnit(3);
    const double n = 0.1, f = 1000;
    const Matrix4x4T<float> projection(
        Matrix4x4T<double>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), 2 * f * n / (n - f), 0, 0, -1, 0));
    skyBox.setVPMatrix(projection);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    for (float radius : {0.5f, 50.0f}) {
        glClearDepth(0);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        KoGLTest::Mesh(makeSphere(radius)).draw(GL_TRIANGLES);
        ctx.expectNoGLError();
        for (const auto& p : {std::array<int, 2>{32, 32}, {5, 5}, {60, 40}})
            EXPECT_EQ(ctx.depth(p[0], p[1]), 1.0f) << radius << " at " << p[0] << ", " << p[1];
        // Looking along −z: the −Z face.
        EXPECT_EQ(ctx.pixel(32, 32), (KoTest::RGBA{255, 0, 255, 255})) << radius;
    }
    glDeleteTextures(1, &sky);
    glDeleteTextures(1, &other);
}

} // namespace
