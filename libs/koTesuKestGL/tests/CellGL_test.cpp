// The sample cell end to end: loaded, drawn through the whole pass
// sequence, highlighted, picked, and the GL context going and coming back.
#include <koTest/GLContext.h>
#include <koTest/GLRecorder.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Render.h>

#include "support/KestGLTest.h"
#include "support/SampleCell.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace KoKestGLTest;
using KoTest::GLRecorder;
using KoTest::RGBA;

/// The camera shows x −0.5 … 3.5 and y −1.5 … 2.5 at 16 pixels a unit: the
/// square of body 1 covers pixels 8 … 23 in x and 24 … 39 in y, that of body
/// 2 (at x 2) pixels 40 … 55.
struct CellView {
    const Camera cam = orthoCamera(-0.5, 3.5, -1.5, 2.5);
    const Ko::Vector4T<float> hl1{1, 0, 0, 1}, hl0{0, 1, 0, 1};

    void draw(KoTest::GLContext& gl, KGL::Context& ctx, const RefT<KGL::DataClass>& drawer, bool highlights) {
        Ko::glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
        ::glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        KGL::render(ctx, {drawer}, {}, gl.getFBO(), 64, 64, 1, highlights ? 1 : 0, highlights ? 1 : 0, cam.cameraMat,
                    cam.viewProjMat, Ko::GL::DirectionalLight(), false, 0, 1, 1, 2, hl1, hl0, M(), M());
        gl.expectNoGLError();
    }
};

bool near(const RGBA& a, const RGBA& b, int tolerance = 2) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

TEST(CellGL, DrawnHighlightedPickedAndDrawnAgainInANewContext) {
    RefT<Kest::Project> project = loadSampleCell();
    ASSERT_TRUE(project);
    ASSERT_EQ(project->bodies.getNum(), 2u);
    RefT<Kest::Body> body1 = project->bodies.get(0), body2 = project->bodies.get(1);
    setMat(*body2, M::makeTranslation({2, 0, 0}));

    auto gl = std::make_unique<KoTest::GLContext>(64, 64);
    auto recorder = std::make_unique<GLRecorder>();
    KGL::ClassMap map;
    auto ctx = std::make_unique<KGL::Context>();
    ctx->init(nullptr, nullptr);
    RefT<KGL::BodyProto> drawer(map.get(RefT<Kest::DataClass>(project->bodyProtos.get(0))));
    ASSERT_TRUE(drawer);
    drawer->incGLRef();
    // The body drawers live as long as someone holds them (a view's scene
    // or a container drawer); the prototype keeps weak pointers only.
    RefT<KGL::Body> d1(map.get(RefT<Kest::DataClass>(body1))), d2(map.get(RefT<Kest::DataClass>(body2)));
    CellView view;

    view.draw(*gl, *ctx, drawer, false);
    const RGBA background = gl->pixel(32, 32), c = gl->pixel(16, 32);
    EXPECT_TRUE(near(background, {51, 102, 153, 255})) << KoTest::RGBA(background)[0];
    // Lighting off, no vertex colour: the generic colour (0, 0, 0, 1).
    EXPECT_TRUE(near(c, {0, 0, 0, 255}));
    EXPECT_EQ(gl->pixel(48, 32), c);
    EXPECT_EQ(gl->pixel(9, 25), c);
    EXPECT_EQ(gl->pixel(6, 32), background);
    const std::vector<std::uint8_t> plain = gl->readPixels();

    // Picks straight down name the body drawers at z = 0, facing up.
    const auto pick = [&](Pick p, KGL::Isect::Hit& hit) {
        KGL::Isect::Context ictx(KGL::HLModeNone, 1);
        return drawer->isect(p.seg, p.frustum, ictx, hit);
    };
    struct PickCase {
        const char* what;
        Pick p;
        KGL::DataClass* body;
    };
    const PickCase picks[] = {
        {"square 1", Pick(0.5, 0.5), d1.get()},
        {"square 2", Pick(2.25, 0.75), d2.get()},
        {"between", Pick(1.5, 0.5), nullptr},
        {"from below", Pick::fromBelow(0.5, 0.5), nullptr},
    };
    for (const PickCase& k : picks) {
        KGL::Isect::Hit hit;
        EXPECT_EQ(pick(k.p, hit), k.body != nullptr) << k.what;
        EXPECT_EQ(hit.dataClass.get(), k.body) << k.what;
        if (!k.body) continue;
        EXPECT_NEAR(hit.pos.z, 0, 1e-12) << k.what;
        EXPECT_EQ(hit.normal, V(0, 0, 1)) << k.what;
    }
    setMat(*body2, M());
    KGL::Isect::Hit both;
    ASSERT_TRUE(pick(Pick(0.5, 0.5), both));
    EXPECT_EQ(both.dataClass.get(), drawer->getBody(1).get()) << "the later body wins";
    both = KGL::Isect::Hit();
    setMat(*body2, M::makeTranslation({2, 0, 0}));

    // Body 1 in mode 0: half its highlight colour, outlined. Body 2 in mode 1:
    // on top, half mixed with (1, 0, 0, 1).
    d1->setHighlight(KGL::HLModeSel, true, false);
    d2->setHighlight(KGL::HLModeHover, true, false);
    view.draw(*gl, *ctx, drawer, true);
    EXPECT_TRUE(near(gl->pixel(16, 32), {0, 128, 0, 255})) << int(gl->pixel(16, 32)[1]);
    EXPECT_TRUE(near(gl->pixel(48, 32), {128, 0, 0, 255})) << int(gl->pixel(48, 32)[0]);
    EXPECT_NE(gl->pixel(7, 32), background) << "outlined";
    EXPECT_NE(gl->pixel(39, 32), background) << "outlined";
    EXPECT_EQ(gl->pixel(32, 32), background);
    d1->setHighlight(KGL::HLModeSel, false, false);
    d2->setHighlight(KGL::HLModeHover, false, false);

    // The context goes: uses dropped (the body drawers hold one on their
    // prototype), context and registry released; every name made is deleted,
    // and the ends that follow call no GL.
    drawer->decGLRef();
    d1.reset();
    d2.reset();
    ctx->release();
    EXPECT_EQ(map.release(), 0u);
    EXPECT_TRUE(recorder->liveBuffers().empty());
    EXPECT_TRUE(recorder->liveVertexArrays().empty());
    const int calls = recorder->calls();
    gl.reset();
    ctx.reset();
    EXPECT_EQ(recorder->calls(), calls);

    // A new GL context, a new init of a new context over the same registry:
    // the same pixels.
    gl = std::make_unique<KoTest::GLContext>(64, 64);
    ctx = std::make_unique<KGL::Context>();
    ctx->init(nullptr, nullptr);
    drawer->incGLRef();
    view.draw(*gl, *ctx, drawer, false);
    EXPECT_EQ(gl->readPixels(), plain);
    drawer->decGLRef();
    ctx->release();
    map.release();
}

} // namespace
