// The views at a device pixel ratio of 2: the viewport and the
// anti-aliasing target cover the widget's frame buffer in device pixels.
#include <koGLGUI/View3d.h>

#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace {

using Ko::GL::GUI::View3d;

// Paints the lower-left quarter red, scissored in device pixels.
class QuarterView : public View3d {
public:
    QuarterView() {
        resize(40, 30);
        clearMode.set(Solid);
        clearColor0.set(Ko::Vector4T<float>(0, 0, 1, 1));
        showCoordSys.set(false);
    }
    ~QuarterView() override { releaseGL(); }

    GLint viewport[4] = {0, 0, 0, 0};

protected:
    void onRender() override {
        glGetIntegerv(GL_VIEWPORT, viewport);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, viewport[2] / 2, viewport[3] / 2);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
};

TEST(Scale2Xvfb, ViewportAndAntiAliasingInDevicePixels) {
    KoTest::qtApp(2);
    QuarterView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(2.0, view.devicePixelRatioF());
    for (const bool fxaa : {false, true}) {
        SCOPED_TRACE(fxaa ? "fxaa" : "no fxaa");
        view.fxaa.set(fxaa);
        const QImage image = view.grabFramebuffer();
        EXPECT_EQ(0, view.viewport[0]);
        EXPECT_EQ(0, view.viewport[1]);
        EXPECT_EQ(80, view.viewport[2]);
        EXPECT_EQ(60, view.viewport[3]);
        ASSERT_EQ(QSize(80, 60), image.size());
        // Lower-left quarter red, the rest blue (away from the border,
        // which the filter may soften).
        EXPECT_EQ(qRgb(255, 0, 0), image.pixel(10, 50) | 0xff000000);
        EXPECT_EQ(qRgb(255, 0, 0), image.pixel(35, 35) | 0xff000000);
        EXPECT_EQ(qRgb(0, 0, 255), image.pixel(45, 50) | 0xff000000);
        EXPECT_EQ(qRgb(0, 0, 255), image.pixel(10, 25) | 0xff000000);
        EXPECT_EQ(qRgb(0, 0, 255), image.pixel(70, 10) | 0xff000000);
    }
}

} // namespace
