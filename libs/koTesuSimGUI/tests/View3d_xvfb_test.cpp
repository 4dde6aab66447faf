// The simulation view on an X server: a frame of the GL drawers with the
// 2-D scene painted over it, the GL state that the render pass leaves, and
// the anti-aliasing pass only over drawers.
#include "support/SimGUITest.h"

#include <koGL/GL.h>
#include <koTest/QtApp.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSimGL/Body.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdlib>

namespace {

namespace Sim = Ko::Tesu::Sim;
using Ko::RefT;
using KoSimGUITest::Engine;
using KoSimGUITest::makeCube;
using KoSimGUITest::SimView;
using M = Ko::Matrix4x4T<double>;
using V = KoSimGUITest::V;
using DM = Ko::Tesu::Kest::GUI::View3d::DrawModes;

/// Records the GL state right after each render pass.
class RecordingView : public SimView {
public:
    GLint program = -1;
    GLint vertexArray = -1;
    GLboolean depthTest = GL_TRUE;
    GLboolean culling = GL_TRUE;
    GLfloat lineWidth = 0;
    int renders = 0;
    GLuint fbo = 0; //!< the frame buffer the scene drew into

protected:
    void onRender() override {
        SimView::onRender();
        ++renders;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        culling = glIsEnabled(GL_CULL_FACE);
        glGetFloatv(GL_LINE_WIDTH, &lineWidth);
        fbo = getDefaultFBO();
    }
};

struct RenderTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    Engine engine;
    KoSimGUITest::Cube cube = makeCube(V(1, 0, 0));
    RefT<Sim::Body> body = engine.body("red", cube.proto);
    RefT<Sim::Buffer> buffer = engine.buffer("label", body);
    RecordingView view;

    RenderTest() {
        engine.refresh();
        view.resize(200, 200);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.matCam.set(M::makeTranslation(V(0, 0, 4)));
        view.set(engine.viewerRef());
        view.sim.set(true);
        view.update(0, Sim::ManagerImg::Stats());
    }
    static bool reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
};

TEST_F(RenderTest, TheBodyWithTheBufferLabelOverIt) {
    view.drawModes.set(DM(DM::DrawModeBodies | DM::DrawModeBuffers));
    const QImage labelled = view.grabFramebuffer();
    view.drawModes.set(DM::DrawModeBodies);
    const QImage plain = view.grabFramebuffer();
    // The cube fills the middle; the label starts at the buffer's origin
    // (the middle) and runs to the right over the background.
    EXPECT_TRUE(reddish(plain.pixel(100, 120)));
    EXPECT_TRUE(reddish(labelled.pixel(100, 120)));
    EXPECT_FALSE(reddish(plain.pixel(5, 5)));
    EXPECT_FALSE(reddish(plain.pixel(150, 100)));
    EXPECT_NE(labelled.pixel(150, 100), plain.pixel(150, 100));
}

TEST_F(RenderTest, HoverPickOnlyWithHoverHighlightAndNoButton) {
    const RefT<Ko::Tesu::Sim::GL::Node> node = view.glProject.find(engine.imageOf(*body));
    auto* drawer = dynamic_cast<Ko::Tesu::Sim::GL::Body*>(node.get());
    ASSERT_TRUE(drawer);
    const auto hoveredAfterFrame = [&](bool hover, Qt::MouseButtons buttons) {
        view.hoverHighlight.set(hover);
        view.buttons = buttons;
        drawer->setHighlight(Ko::Tesu::Kest::GL::HLModeHover, true, false);
        view.grabFramebuffer();
        return drawer->isHighlighted(Ko::Tesu::Kest::GL::HLModeHover);
    };
    // A pick starts by clearing the hover marks; the cursor is on nothing.
    view.cursor = QPoint(199, 199);
    EXPECT_FALSE(hoveredAfterFrame(true, Qt::NoButton));
    EXPECT_TRUE(hoveredAfterFrame(false, Qt::NoButton));
    EXPECT_TRUE(hoveredAfterFrame(true, Qt::LeftButton));
}

TEST_F(RenderTest, TheHUDPassOfASnapDragLeavesTheGLStateReset) {
    auto candidate = engine.body("t", cube.proto, M::makeTranslation(V(1, 0, 0)));
    engine.refresh();
    view.update(0, Sim::ManagerImg::Stats());
    view.snapNodes = {RefT<Sim::Node>(engine.imageOf(*candidate))};
    view.dragState = 6;
    view.grabFramebuffer();
    ASSERT_GT(view.renders, 0);
    EXPECT_EQ(view.program, 0);
    EXPECT_EQ(view.vertexArray, 0);
    EXPECT_EQ(view.depthTest, GL_FALSE);
    EXPECT_EQ(view.culling, GL_FALSE);
    EXPECT_EQ(view.lineWidth, 1.0f);
}

TEST_F(RenderTest, SmoothedOnlyOnceTheDrawersShowSomething) {
    // Bound anew, before the tick that makes the drawers: the frame is the
    // background alone, drawn without the pass.
    view.set(RefT<Sim::Project>());
    view.set(engine.viewerRef());
    const QImage waiting = view.grabFramebuffer();
    EXPECT_EQ(view.fbo, view.defaultFramebufferObject());
    EXPECT_FALSE(reddish(waiting.pixel(100, 120)));
    view.update(0, Sim::ManagerImg::Stats());
    const QImage shown = view.grabFramebuffer();
    EXPECT_NE(view.fbo, view.defaultFramebufferObject()) << "the body is smoothed";
    EXPECT_TRUE(reddish(shown.pixel(100, 120)));
    // The body gone from the image: nothing to smooth again.
    engine.project.removeBody(body);
    engine.refresh();
    view.update(0, Sim::ManagerImg::Stats());
    view.grabFramebuffer();
    EXPECT_EQ(view.fbo, view.defaultFramebufferObject());
}

} // namespace
