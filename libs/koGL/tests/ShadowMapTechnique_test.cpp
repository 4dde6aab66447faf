// The shadow-map technique: the light's view-projection, the pass state, the
// alpha test as the depth texture shows it, and its GL objects.
#include <koGL/ShadowMapTechnique.h>
#include <koTest/GLContext.h>

#include "support/GLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Ko::Matrix4x4T;
using Ko::SphereT;
using Ko::Vector3T;
using Ko::Vector4T;
using Ko::GL::ShadowMapTechnique;

// Transforms a point with w = 1 and divides by the resulting w, so the result is in normalised
// device coordinates, where the visible range is -1 to 1 on each axis.
Vector3T<double> apply(const Matrix4x4T<double>& m, const Vector3T<double>& p) {
    const Vector4T<double> r = m * Vector4T<double>(p, 1);
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

void expectNear(const Vector3T<double>& got, const Vector3T<double>& expected, const char* what) {
    EXPECT_NEAR(got.x, expected.x, 1e-12) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-12) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-12) << what;
}

class ShadowMapTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shadowMap.init()); }

    KoTest::GLContext ctx;
    ShadowMapTechnique shadowMap;
};

TEST_F(ShadowMapTest, LightViewProjection) {
    // Centre and radius differ from 0 and 1, so that a missing shift or scale shows up in the
    // results.
    const SphereT<double> sphere{{1, 2, 3}, 4};
    const Vector3T<double> c = sphere.centre;
    const double r = sphere.radius;
    const struct {
        const char* name;
        Vector3T<double> dir;
        Vector3T<double> nearest; //!< the sphere's point nearest to the light, at depth -1
        Vector3T<double> up;      //!< a point of the sphere that maps to y = 1
    } cases[] = {
        // The light looks along −z already: no turn.
        {"down -z", {0, 0, -1}, {0, 0, 4}, {0, 4, 0}},
        // The opposite way: a half turn.
        {"up +z", {0, 0, 1}, {0, 0, -4}, {}},
        {"along x", {1, 0, 0}, {-4, 0, 0}, {0, 4, 0}},
        // Too short to turn: the light looks along −z.
        {"zero", {0, 0, 0}, {0, 0, 4}, {0, 4, 0}},
    };
    for (const auto& k : cases) {
        // The light's projection is fitted to the sphere: its centre goes to the origin, the side
        // facing the light to depth -1 and the far side to depth 1.
        const Matrix4x4T<double> m = shadowMap.initRenderMap(k.dir, sphere);
        expectNear(apply(m, c), {0, 0, 0}, k.name);
        EXPECT_NEAR(apply(m, c + k.nearest).z, -1, 1e-12) << k.name;
        EXPECT_NEAR(apply(m, c - k.nearest).z, 1, 1e-12) << k.name;
        // For the half turn the vector is zero and the check is skipped: a turn about any axis
        // perpendicular to z reverses the direction, so the direction does not settle where y ends
        // up.
        if (k.up.getSqrLength() > 0) {
            EXPECT_NEAR(apply(m, c + k.up).y, 1, 1e-12) << k.name;
        }
        // Every point of the sphere lies in the unit cube.
        for (const Vector3T<double>& d :
             {Vector3T<double>(r, 0, 0), Vector3T<double>(0, -r, 0), Vector3T<double>(0, 0, r)}) {
            // Samples one point on each axis. The small margin absorbs rounding for points that
            // land exactly on a face of the cube.
            const Vector3T<double> p = apply(m, c + d);
            EXPECT_LE(std::abs(p.x), 1 + 1e-12) << k.name;
            EXPECT_LE(std::abs(p.y), 1 + 1e-12) << k.name;
            EXPECT_LE(std::abs(p.z), 1 + 1e-12) << k.name;
        }
    }
    // For the identity turn the matrix is exactly P · T.
    const Matrix4x4T<double> pt(0.25, 0, 0, -0.25, 0, 0.25, 0, -0.5, 0, 0, -0.25, 0.75, 0, 0, 0, 1);
    // The scale is 1 / 4 = 0.25 and the shift is the scaled centre: -0.25 · 1 and -0.25 · 2. Depth
    // is -0.25 · z + 0.75, so the centre at z = 3 gives 0 and the nearest point at z = 7 gives -1.
    EXPECT_TRUE(shadowMap.initRenderMap({0, 0, -1}, sphere).isEqual(pt, 1e-15));
}

TEST_F(ShadowMapTest, RenderMapState) {
    shadowMap.initRenderMap({0, 0, -1}, {{0, 0, 0}, 1});
    GLint viewport[4] = {}, fbo = 0, depthTex = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    // initRenderMap sets the viewport to the size of the map, so the caller has to restore its own
    // before drawing to the screen.
    EXPECT_EQ(viewport[2], 2048);
    EXPECT_EQ(viewport[3], 2048);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_NE(static_cast<GLuint>(fbo), ctx.getFBO());
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depthTex);
    // The texture handed out for the lighting pass has to be the very one that this pass writes
    // its depth into.
    EXPECT_EQ(static_cast<GLuint>(depthTex), shadowMap.getMapTex());
    ctx.expectNoGLError();
}

TEST_F(ShadowMapTest, AlphaDecidesWhatCastsAShadow) {
    const GLuint halfTransparent = KoGLTest::makeTexture(1, 1, {255, 255, 255, 102}); // alpha 0.4
    // Weight 0 takes the overall alpha, 1 the vertex alpha, and 0.5 mixes them: 0.5 · 0.2 + 0.5 ·
    // 0.9 = 0.55. Weight -1 multiplies: 0.6 · 0.5 = 0.3. The texture's alpha is a further factor.
    // A fragment is kept from 0.5 upwards, the limit included.
    const struct {
        const char* name;
        float alpha, perVtx, vertexAlpha;
        bool backFace, textured;
        bool casts;
    } cases[] = {
        {"overall alpha only (w 0)", 0.6f, 0, 0.5f, false, false, true},
        {"product below 0.5 (w -1)", 0.6f, -1, 0.5f, false, false, false},
        {"product of 0.5 (w -1)", 1.0f, -1, 0.5f, false, false, true},
        {"vertex alpha only (w 1)", 0.1f, 1, 0.7f, false, false, true},
        {"mixed to 0.55 (w 0.5)", 0.2f, 0.5f, 0.9f, false, false, true},
        {"mixed to 0.4 (w 0.5)", 0.2f, 0.5f, 0.6f, false, false, false},
        {"overall alpha below 0.5", 0.3f, 0, 1, false, false, false},
        {"texture alpha 0.4", 1, 0, 1, false, true, false},
        {"back face, own alpha", 0.9f, 0, 0.2f, true, false, true},
        {"back face, own product", 0.9f, -1, 0.2f, true, false, false},
    };
    shadowMap.initRenderMap({0, 0, -1}, {{0, 0, 0}, 1});
    GLint fbo = 0;
    // Kept because the depth is read back through the read binding, which is set separately in the
    // loop.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    // Replaces the map-sized viewport set by initRenderMap, so that the quad's middle falls on
    // pixel (32, 32), where the depth is read.
    glViewport(0, 0, 64, 64);
    shadowMap.use();
    // With the identity the quad's coordinates are already clip coordinates.
    shadowMap.setMVPMatrix(Matrix4x4T<double>());
    shadowMap.setTexture(halfTransparent);
    for (const auto& k : cases) {
        glClear(GL_DEPTH_BUFFER_BIT);
        // The other side's values would let the fragment through.
        shadowMap.setFrontAlpha(k.backFace ? 1.0f : k.alpha);
        shadowMap.setFrontAlphaPerVtx(k.backFace ? 0.0f : k.perVtx);
        shadowMap.setBackAlpha(k.backFace ? k.alpha : 1.0f);
        shadowMap.setBackAlphaPerVtx(k.backFace ? k.perVtx : 0.0f);
        // The texture takes part only when 0x08 is set, so the other cases ignore the
        // half-transparent texture bound above.
        shadowMap.setFlags(3 | (k.textured ? 0x08 : 0));
        // The last argument flips the winding, which is what makes the quad a back face.
        KoGLTest::Mesh(KoGLTest::makeScreenQuad(0, {1, 1, 1, k.vertexAlpha}, {0, 0, 1}, !k.backFace)).draw();
        // Starts outside the depth range, so a failed read matches neither expected value.
        float depth = -1;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(fbo));
        glReadPixels(32, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        // The quad at z = 0 has the window depth (0 + 1) / 2 = 0.5. If its fragments are
        // discarded, the cleared depth of 1 remains.
        EXPECT_FLOAT_EQ(depth, k.casts ? 0.5f : 1.0f) << k.name;
    }
    ctx.expectNoGLError();
    glDeleteTextures(1, &halfTransparent);
}

TEST_F(ShadowMapTest, ReleaseAndInitAgain) {
    const GLuint first = shadowMap.getMapTex();
    // The name is kept because getMapTex returns 0 after the release, and the deletion has to be
    // checked on the old name.
    EXPECT_TRUE(glIsTexture(first));
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), ctx.getFBO());
    GLint size = 0;
    glBindTexture(GL_TEXTURE_2D, first);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size);
    EXPECT_EQ(size, 2048);

    shadowMap.release();
    EXPECT_EQ(shadowMap.getMapTex(), 0u);
    EXPECT_EQ(shadowMap.getProgram(), 0u);
    EXPECT_FALSE(glIsTexture(first));
    shadowMap.release();

    ASSERT_TRUE(shadowMap.init());
    // Not compared with the first name: OpenGL may hand out a deleted name again.
    EXPECT_NE(shadowMap.getMapTex(), 0u);
    EXPECT_TRUE(glIsTexture(shadowMap.getMapTex()));
    ctx.expectNoGLError();
}

} // namespace
