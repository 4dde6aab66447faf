// The body prototype drawer with GL: buffers, highlight mixes, bounding
// boxes, transparency methods, the on-top pass, shadows, recycled
// primitives and drawing again after release.
#include <koTest/GLContext.h>
#include <koTest/GLRecorder.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Render.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace KoKestGLTest;
using Ko::Tesu::BufferT;
using KoTest::GLRecorder;
using KoTest::RGBA;
using Color = Ko::Vector4T<float>;

bool near(const RGBA& a, const RGBA& b, int tolerance = 2) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

std::string str(const RGBA& p) {
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
}

/// A scene of prototypes over the view x −0.5 … 3.5, y −1.5 … 2.5 (16
/// pixels a unit, (0, 0) at pixel (8, 24)), drawn on a black background.
struct Scene {
    KoTest::GLContext gl{64, 64};
    KGL::ClassMap map;
    KGL::Context ctx;
    Camera cam = orthoCamera(-0.5, 3.5, -1.5, 2.5);
    std::vector<RefT<KGL::DataClass>> drawers;
    std::vector<RefT<KGL::Body>> bodies; // held as a view's scene would
    Ko::GL::DirectionalLight light{{0, 0, -1}, {0, 0, 0}, {0.6f, 0.6f, 0.6f}};

    Scene() { ctx.init(&gl, &gl); }
    ~Scene() {
        for (auto& d : drawers) d->decGLRef();
        drawers.clear();
        bodies.clear();
        ctx.release();
        map.release();
    }

    /// A prototype of one square (x0, y0) … (x1, y1) at height z under the
    /// appearance, in layout 1, shown by one body at the identity.
    RefT<KGL::Body> add(const Appearance& a, float x0, float y0, float x1, float y1, float z) {
        RefT<Kest::BodyProto> proto(new Kest::BodyProto());
        setGeometry(*proto, [&](Kest::BodyProto::GeoManager& m) {
            std::vector<float> v;
            std::vector<unsigned> idcs;
            addQuad(v, idcs, Vertex::TypeNormal, x0, y0, x1, y1, z, 0);
            m.getVtxBuffer(1) = BufferT<float>(std::move(v));
            m.getTriIndexBuffers()[Vertex::TypeNormal][a.gstate] = BufferT<unsigned>(std::move(idcs));
        });
        protos.push_back(proto);
        appearances.push_back(a);
        models.push_back(makeBody(*proto));
        RefT<KGL::DataClass> drawer = map.get(RefT<Kest::DataClass>(proto));
        drawer->incGLRef();
        drawers.push_back(drawer);
        bodies.push_back(RefT<KGL::Body>(map.get(RefT<Kest::DataClass>(models.back()))));
        return bodies.back();
    }

    void draw(unsigned drawMode = 1, unsigned hl1 = 0, unsigned hl0 = 0, unsigned layers = 0, bool shadows = false,
              const Color& hlColor1 = {1, 0, 0, 1}, const Color& hlColor0 = {0, 1, 0, 1}) {
        Ko::glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
        ::glClearColor(0, 0, 0, 1);
        ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        KGL::render(ctx, drawers, {}, gl.getFBO(), 64, 64, drawMode, hl1, hl0, cam.cameraMat, cam.viewProjMat, light,
                    shadows, layers, 1, 1, 2, hlColor1, hlColor0, M(), M());
        gl.expectNoGLError();
    }
    /// The pixel at model point (x, y).
    RGBA at(double x, double y) const { return gl.pixel(int((x + 0.5) * 16), int((y + 1.5) * 16)); }

    std::vector<RefT<Kest::BodyProto>> protos;
    std::vector<Appearance> appearances;
    std::vector<RefT<Kest::Body>> models;
};

TEST(BodyProtoGL, HighlightsBoxesTransparencyAndOnTop) {
    Scene s;
    RefT<KGL::Body> blue = s.add(makeGState(0, 1.0, true, {0, 0, 1}), 0, 0, 1, 1, 0);
    s.draw();
    EXPECT_TRUE(near(s.at(0.5, 0.5), {0, 0, 255, 255})) << str(s.at(0.5, 0.5));
    EXPECT_EQ(s.at(2.5, 0.5), (RGBA{0, 0, 0, 255}));
    const std::vector<std::uint8_t> plain = s.gl.readPixels();

    // Mode 0: half the highlight colour in the normal pass.
    blue->setHighlight(KGL::HLModeSel, true, false);
    s.draw();
    EXPECT_TRUE(near(s.at(0.5, 0.5), {0, 128, 128, 255})) << str(s.at(0.5, 0.5));

    // The box of a body highlighted in mode 0: half box colour, half
    // highlight colour. The camera is moved half a pixel so that the box's
    // lower edge runs along the middle of a pixel row.
    s.cam = orthoCamera(-0.5, 3.5, -1.5 + 1.0 / 32, 2.5 + 1.0 / 32);
    s.ctx.setBBoxesColor({0, 0, 1});
    s.draw(0x101, 0, 0, 0, false, {0, 0, 0, 1}, {1, 0, 0, 1});
    EXPECT_TRUE(near(s.gl.pixel(16, 23), {128, 0, 128, 255})) << str(s.gl.pixel(16, 23));
    blue->setHighlight(KGL::HLModeSel, false, false);
    s.draw(0x101);
    EXPECT_TRUE(near(s.gl.pixel(16, 23), {0, 0, 255, 255})) << str(s.gl.pixel(16, 23));
    s.cam = orthoCamera(-0.5, 3.5, -1.5, 2.5);

    // Released, the drawer builds and draws the same pixels.
    for (auto& d : s.drawers) d->release();
    s.draw();
    EXPECT_EQ(s.gl.readPixels(), plain);

    // Half-transparent red over the blue: blended with one layer or peeled
    // with three; unsorted and unblended with none.
    s.add(makeGState(0, 0.5, true, {1, 0, 0}), 0, 0, 1, 1, 1);
    for (const unsigned layers : {0u, 1u, 3u}) {
        s.draw(1, 0, 0, layers);
        // Blending mixes the alpha channel as well: only colours compare.
        RGBA p = s.at(0.5, 0.5);
        p[3] = 255;
        if (layers == 0)
            EXPECT_NE(p, (RGBA{0, 0, 0, 255}));
        else
            EXPECT_TRUE(near(p, {128, 0, 128, 255})) << layers << ": " << str(p);
    }

    // Mode 1: the blue body behind the red one is left out of the normal
    // pass and drawn on top, half mixed with (1, 0, 0, 1).
    s.appearances.back().material->alpha.set(1.0);
    s.draw();
    EXPECT_TRUE(near(s.at(0.5, 0.5), {255, 0, 0, 255})) << str(s.at(0.5, 0.5));
    blue->setHighlight(KGL::HLModeHover, true, false);
    s.draw(1, 1, 0);
    EXPECT_TRUE(near(s.at(0.5, 0.5), {128, 0, 128, 255})) << str(s.at(0.5, 0.5));
    EXPECT_NE(s.at(-0.1, 0.5), (RGBA{0, 0, 0, 255})) << "outlined";
}

TEST(BodyProtoGL, ShadowsBuffersAndRecycledPrimitives) {
    Scene s;
    s.light.dir = {1, 0, -1};
    // A lit floor, and a square above it whose shadow falls at x 1 … 2.
    s.add(makeGState(0, 1.0, true, {0, 0, 0}, {1, 1, 1}), -0.5, -1.5, 3.5, 2.5, 0);
    const Appearance occluder = makeGState(0, 1.0, true, {0, 0, 0}, {1, 1, 1});
    s.add(occluder, 0, 0, 1, 1, 1);
    s.draw(1, 0, 0, 0, false);
    const RGBA lit = s.at(1.5, 0.5);
    EXPECT_GT(lit[0], 30);
    EXPECT_EQ(s.at(3, 0.5), lit);
    s.draw(1, 0, 0, 0, true);
    EXPECT_LT(s.at(1.5, 0.5)[0], lit[0] / 2) << "in the shadow";
    EXPECT_TRUE(near(s.at(3, 0.5), lit));
    occluder.material->alpha.set(0.4);
    s.draw(1, 0, 0, 0, true);
    EXPECT_TRUE(near(s.at(1.5, 0.5), lit)) << "alpha below 0.5 casts none";

    // Two states in layout 3 and lines in layout 0: buffers of those
    // layouts only.
    RefT<Kest::GState> a(new Kest::GState()), b(new Kest::GState()), c(new Kest::GState());
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    const auto geometry = [&](std::vector<RefT<Kest::GState>> states) {
        setGeometry(*proto, [&](Kest::BodyProto::GeoManager& m) {
            m.getTriIndexBuffers().clear();
            std::vector<float> v3, v0;
            for (std::size_t i = 0; i < states.size(); ++i) {
                std::vector<unsigned> idcs;
                addQuad(v3, idcs, Vertex::Type(3), float(i) / 3, 0, float(i + 1) / 3, 1, 0, unsigned(4 * i));
                m.getTriIndexBuffers()[Vertex::Type(3)][states[i]] = BufferT<unsigned>(std::move(idcs));
            }
            addVertex(v0, Vertex::TypePos, 0, 0, 0);
            addVertex(v0, Vertex::TypePos, 1, 2, 3);
            m.getVtxBuffer(3) = BufferT<float>(std::move(v3));
            m.getVtxBuffer(0) = BufferT<float>(std::move(v0));
            m.getLineIndexBuffers()[Vertex::TypePos][RefT<Kest::GState>()] =
                BufferT<unsigned>(std::vector<unsigned>{0, 1});
        });
    };
    geometry({a, b, c});
    RefT<KGL::BodyProto> drawer(s.map.get(RefT<Kest::DataClass>(proto)));
    drawer->incGLRef();
    s.drawers.push_back(drawer);
    RefT<Kest::Body> body = makeBody(*proto);
    const RefT<KGL::Body> bodyDrawer(s.map.get(RefT<Kest::DataClass>(body)));
    const auto& vbos = drawer->getGLVBOs();
    for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t) EXPECT_EQ(vbos[t] != 0, t == 0 || t == 3) << t;

    // The bounding box: (0, 0, 0) to (1, 2, 3), corner 7 the maximum.
    glBindBuffer(GL_ARRAY_BUFFER, drawer->getBBoxVBO());
    std::vector<float> box(48);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 48 * sizeof(float), box.data());
    EXPECT_EQ(std::vector<float>(box.begin() + 42, box.end()), (std::vector<float>{1, 2, 3, 0, 1, 0}));
    EXPECT_EQ(drawer->getBBoxGPrim().getNumIndices(), 24u);

    // Three primitives shrunk to one and grown to two: no new vertex array,
    // one deleted at the next draw.
    s.draw();
    GLRecorder recorder;
    std::vector<GLuint> vaos;
    for (const auto& p : drawer->getGLTris()[3]) vaos.push_back(p.getGLVAO());
    geometry({a});
    drawer->getGLTris();
    EXPECT_EQ(drawer->getNumUnusedGPrims(), 2u);
    geometry({a, b});
    drawer->getGLTris();
    EXPECT_EQ(drawer->getNumUnusedGPrims(), 1u);
    s.draw();
    EXPECT_EQ(drawer->getNumUnusedGPrims(), 0u);
    EXPECT_TRUE(recorder.liveVertexArrays().empty()) << "no new vertex array";
    std::vector<GLuint> now;
    for (const auto& p : drawer->getGLTris()[3]) now.push_back(p.getGLVAO());
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], vaos[0]);
    EXPECT_NE(std::find(vaos.begin(), vaos.end(), now[1]), vaos.end());
    int deleted = 0;
    for (const GLuint vao : vaos) deleted += !glIsVertexArray(vao);
    EXPECT_EQ(deleted, 1);
}

} // namespace
