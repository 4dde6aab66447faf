// The editor view with its protected hooks, its input seams and its lists
// opened to the tests.
#pragma once

#include <koTesuKestGUI/View3d.h>

namespace KoTesuKestGUITest {

class TestView : public Ko::Tesu::Kest::GUI::View3d {
public:
    TestView() : View3d({}, {}) {}
    ~TestView() override { releaseGL(); }

    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::MouseButtons buttons = Qt::NoButton;

    using View3d::getGLScene;
    const std::vector<Ko::RefT<Ko::Tesu::Kest::GL::DataClass>>& getGLAuxSceneSlot() const { return getGLAuxScene(); }
    using View3d::getGrid;
    using View3d::getGUIScene;
    using View3d::getKestGLMap;
    using View3d::getKestGUIMap;
    using View3d::getScaleToPixel;
    using View3d::isSigSelLocked;
    using View3d::makeMouseContext;
    void openMenu(QMouseEvent& e) { onOpenMenu(&e); }
    /// Straight to the widget's event handler (an unshown widget is no drop
    /// site that QApplication would deliver drag events to).
    bool deliver(QEvent& e) { return event(&e); }
    void resizeTo(int w, int h) {
        resize(w, h);
        onResize(w, h);
    }
    void paintTo(QPainter& painter) { paintScene(painter); }
    /// One step of the running camera move.
    void fireZoom() { QMetaObject::invokeMethod(&getZoomTimer(), "timeout", Qt::DirectConnection); }
    using View3d::setVisible;

protected:
    Qt::KeyboardModifiers getKeyboardModifiers() const override { return modifiers; }
    Qt::MouseButtons getMouseButtons() const override { return buttons; }
};

} // namespace KoTesuKestGUITest
