// The frame of a simulation view: which passes run, for the project and the
// extra drawers, the project's highlight, the highlight masks, and the GL
// state left behind.
#include "support/SimGLTest.h"

#include <koTest/GLRecorder.h>
#include <koTesuSimGL/Render.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

using namespace KoSimGLTest;
using KoTest::RGBA;

/// An extra drawer that counts its renders and can be told to throw.
class CountingDrawer : public KGL::DataClass {
public:
    explicit CountingDrawer(KGL::ClassMap& map) : DataClass(map) {}
    void render(KGL::Context&) override {
        ++renders;
        if (fail) throw std::runtime_error("drawer failed");
    }
    void setHighlight(KGL::HLMode, bool, bool) override {}
    bool isect(Ko::Segment3T<double>&, Ko::FrustumT<double>&, KGL::Isect::Context&, KGL::Isect::Hit&) override {
        return false;
    }
    void release() override {}

    int renders = 0;
    bool fail = false;
};

/// A body drawer that counts the passes it takes part in.
class CountingBody : public SGL::Body {
public:
    CountingBody(SGL::Project& project, Sim::Body& body) : Body(project, body) {}
    void renderHUD(KGL::Context& ctx) override {
        ++huds;
        Body::renderHUD(ctx);
    }
    void renderHLMask(KGL::Context& ctx) override {
        maskModes.insert(ctx.getHLMode());
        Body::renderHLMask(ctx);
    }
    void setHighlight(KGL::HLMode mode, bool on, bool recursive) override {
        ++highlights;
        Body::setHighlight(mode, on, recursive);
    }

    int huds = 0;
    int highlights = 0;
    std::set<unsigned> maskModes;
};

struct Passes : ::testing::Test {
    Cube cube = makeCube();
    Cell cell;
    View view;
    RefT<Sim::Body> body = cell.body("body", cube.proto);
    RefT<CountingDrawer> extra{new CountingDrawer(view.map)};
    RefT<CountingBody> counted;

    void SetUp() override {
        view.project.set(RefT<Sim::Project>(&cell.project));
        // The counting drawer shows the body; no update follows that would
        // replace it.
        counted = RefT<CountingBody>(new CountingBody(view.project, *body));
    }
    void expectStateReset() {
        GLfloat size = 0, width = 0;
        ::glGetFloatv(GL_POINT_SIZE, &size);
        ::glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(size, 1.0f);
        EXPECT_EQ(width, 1.0f);
        for (const GLenum binding :
             {GL_CURRENT_PROGRAM, GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING}) {
            GLint name = -1;
            ::glGetIntegerv(binding, &name);
            EXPECT_EQ(name, 0) << binding;
        }
        EXPECT_FALSE(::glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(::glIsEnabled(GL_CULL_FACE));
    }
};

TEST_F(Passes, RunAsTheFrameAsks) {
    struct Case {
        const char* what;
        Frame frame;
        bool visible;
        int renders;
        int huds;
    };
    const Case cases[] = {
        {"no solid bits", {0x10, 0, 0}, true, 0, 1},
        {"shadow", {0x1, 0, 0, true, 0}, true, 2, 0},
        {"shadow with nothing visible", {0x1, 0, 0, true, 0}, false, 1, 0},
        {"transparency 1", {0x1, 0, 0, false, 1}, true, 2, 0},
        {"transparency 3", {0x1, 0, 0, false, 3}, true, 3, 0},
    };
    for (const Case& c : cases) {
        cell.write(body->getStateVisible(), c.visible);
        extra->renders = 0;
        counted->huds = 0;
        view.draw(c.frame, {RefT<KGL::DataClass>(), extra});
        EXPECT_EQ(extra->renders, c.renders) << c.what;
        EXPECT_EQ(counted->huds, c.huds) << c.what;
        expectStateReset();
    }
    cell.write(body->getStateVisible(), true);

    // Each highlight mode's outline only with its draw mode.
    const struct {
        Frame frame;
        std::set<unsigned> modes;
    } outlines[] = {{{0x1, 0x1, 0}, {KGL::HLModeHover}}, {{0x1, 0, 0x1}, {KGL::HLModeSel}}, {{0x1, 0, 0}, {}}};
    for (const auto& o : outlines) {
        counted->maskModes.clear();
        view.draw(o.frame);
        EXPECT_EQ(counted->maskModes, o.modes);
    }

    // An extra drawer that throws: the error comes out, the state is reset.
    extra->fail = true;
    Ko::glBindFramebuffer(GL_FRAMEBUFFER, view.gl.getFBO());
    const Camera cam = topCamera();
    EXPECT_THROW(
        SGL::render(view.ctx, view.project, {extra}, view.gl.getFBO(), 64, 64, 0x1, 0x1, 0x1, cam.cameraMat,
                    cam.viewProjMat, Ko::GL::DirectionalLight(), false, 0, 1, 1, 2, ColorHL1, ColorHL0, M(), M()),
        std::runtime_error);
    expectStateReset();
}

TEST_F(Passes, ProjectHighlight) {
    view.draw(Frame{0x1, 0x1, 0});
    const RGBA p0 = view.gl.pixel(32, 32);

    // Highlighted in mode 1 as a whole: every body on top, half mixed.
    view.project.setHighlight(KGL::HLModeHover, true, false);
    EXPECT_TRUE(view.project.isHighlighted(KGL::HLModeHover));
    EXPECT_FALSE(counted->isHighlighted());
    view.draw(Frame{0x1, 0x1, 0});
    EXPECT_TRUE(near(view.gl.pixel(32, 32), mix(0.5, p0, 0.5, rgba(ColorHL1)))) << str(view.gl.pixel(32, 32));
    view.project.setHighlight(KGL::HLModeHover, false, false);

    // Mode 2 leaves the project's flags and reaches every drawer.
    view.project.setHighlight(KGL::HLMode(2), true, true);
    EXPECT_FALSE(view.project.isHighlighted(KGL::HLMode(2)));
    EXPECT_FALSE(view.project.isHighlighted(KGL::HLModeSel));
    EXPECT_FALSE(view.project.isHighlighted(KGL::HLModeHover));
    EXPECT_EQ(counted->highlights, 1);
    EXPECT_TRUE(counted->isHighlighted(KGL::HLMode(2)));
    EXPECT_FALSE(counted->isHighlighted(KGL::HLModeSel));
}

TEST_F(Passes, AMaskOnlyWhereSomethingIsHighlighted) {
    // Both highlight modes asked for, the geometry and the coordinate systems
    // of bodies with a prototype: four mask passes when all have something.
    const Frame frame{0x11, 0x11, 0x11};
    const auto masksBound = [&] {
        KoTest::GLRecorder recorder;
        view.draw(frame);
        std::set<GLuint> bound(recorder.boundFramebuffers().begin(), recorder.boundFramebuffers().end());
        bound.erase(view.gl.getFBO());
        return !bound.empty();
    };
    const struct {
        const char* what;
        KGL::HLMode mode;
        bool wholeProject;
        bool masked;
    } cases[] = {
        {"nothing highlighted", KGL::HLModeNone, false, false},
        {"the body selected", KGL::HLModeSel, false, true},
        {"the body hovered", KGL::HLModeHover, false, true},
        {"the project hovered as a whole", KGL::HLModeHover, true, true},
    };
    for (const auto& c : cases) {
        if (c.mode != KGL::HLModeNone) {
            if (c.wholeProject)
                view.project.setHighlight(c.mode, true, false);
            else
                counted->setHighlight(c.mode, true, false);
        }
        EXPECT_EQ(masksBound(), c.masked) << c.what;
        view.project.setHighlight(KGL::HLModeSel, false, true);
        view.project.setHighlight(KGL::HLModeHover, false, true);
    }

    // Without a mask the frame is the one drawn without highlight passes,
    // and the state is left as after them.
    view.draw(Frame{0x11, 0, 0});
    const std::vector<std::uint8_t> plain = view.gl.readPixels();
    view.draw(frame);
    EXPECT_EQ(view.gl.readPixels(), plain);
    expectStateReset();
    // A selected body is outlined in its colour just outside its block.
    counted->setHighlight(KGL::HLModeSel, true, false);
    view.draw(frame);
    EXPECT_TRUE(nearRGB(view.gl.pixel(32, 41), rgba(ColorHL0), 160)) << str(view.gl.pixel(32, 41));
    EXPECT_NE(view.gl.pixel(32, 41), rgba(Background));
}

TEST_F(Passes, NoShadowOverAZeroSizeBox) {
    Cube point = makeCube(V(0.8, 0.2, 0.2), 1.0, 0.0f);
    cell.project.removeBody(body);
    view.project.set(RefT<Sim::Project>());
    view.project.set(RefT<Sim::Project>(&cell.project));
    counted.reset();
    RefT<Sim::Body> dot = cell.body("dot", point.proto);
    view.project.update();
    extra->renders = 0;
    view.draw(Frame{0x1, 0, 0, true, 0}, {extra});
    EXPECT_EQ(extra->renders, 1) << "no shadow pass";
    EXPECT_EQ(view.gl.pixel(32, 32), rgba(Background));
    view.project.set(RefT<Sim::Project>());
    view.project.update();
}

} // namespace
