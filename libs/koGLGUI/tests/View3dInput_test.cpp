// The 3-D view's input, offscreen and unshown: events sent directly, a test
// clock, modifiers and cursor set by the test, the timers fired by hand.
#include <koGLGUI/DrawCoordSys.h>
#include <koGLGUI/View3d.h>

#include "Navigation.h"

#include <koMath3d/Degree.h>
#include <koTest/QtApp.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QFocusEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <functional>
#include <limits>
#include <string>

namespace {

using Ko::Matrix4x4T;
using Ko::Time;
using Ko::Vector3T;
using M = Matrix4x4T<double>;
using V = Vector3T<double>;
using Ko::GL::GUI::View3d;
namespace nav = Ko::GL::GUI::detail;

// Stands in for the user and the system around a View3d: the overridden getters hand the view a
// clock, modifiers, cursor and buttons from plain fields. A test sets those fields first and then
// sends events or fires a timer, because the view reads them while it handles the event. Counters
// record what reached the menu and move handlers.
class TestView : public View3d {
public:
    TestView() {
        // The size fixes the drag fractions used below: 100 pixels across are 100 / 400 = 1/4, and
        // 75 pixels down are 75 / 300 = 1/4.
        resize(400, 300);
        move(0, 0);
    }

    // Stands still unless a test adds to it, so that elapsed times are exact and do not depend on
    // the speed of the machine.
    Time now{1000.0};
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QPoint cursor;
    Qt::MouseButtons buttons = Qt::NoButton;
    int menus = 0;
    int moves = 0;
    bool throwOnMove = false;

    // Raises the timer's signal by name as a direct call, so the view's handler has finished when
    // this returns and no event loop is needed. It works on a stopped timer too, which the focus
    // test uses.
    void fireZoom() { QMetaObject::invokeMethod(&getZoomTimer(), "timeout", Qt::DirectConnection); }
    void fireKbd() { QMetaObject::invokeMethod(&getKbdNavTimer(), "timeout", Qt::DirectConnection); }
    bool zoomActive() { return getZoomTimer().isActive(); }
    bool kbdActive() { return getKbdNavTimer().isActive(); }
    // Opens the protected onPaint() to a painter of the test's own, so that the overlay can be
    // drawn into an image.
    void paintOverlay(QPainter& p) { onPaint(p); }

protected:
    Time getNow() const override { return now; }
    Qt::KeyboardModifiers getKeyboardModifiers() const override { return modifiers; }
    QPoint getCursorPos() const override { return cursor; }
    Qt::MouseButtons getMouseButtons() const override { return buttons; }
    void onOpenMenu(QMouseEvent*) override { ++menus; }
    bool onMouseMove(QMouseEvent* e) override {
        // Counted before the throw, so a refused move is counted as well.
        ++moves;
        if (throwOnMove) throw Ko::Error("move refused");
        return View3d::onMouseMove(e);
    }
};

void expectMatNear(const M& expected, const M& actual, double tolerance = 1e-9) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual.m[i], tolerance) << "element " << i;
}

// Delivers the event at once and returns whether it was accepted. Mouse events start out accepted,
// so false means that a handler ignored it. The event itself carries no modifiers; a test sets
// those through TestView::modifiers.
bool sendMouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w.mapTo(w.window(), pos), w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

// Like sendMouse(), synchronous and returning the accepted flag. With autoRepeat the event looks
// like one of those produced while a key is held down.
bool sendKey(QWidget& w, QEvent::Type type, int key, bool autoRepeat = false) {
    QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

// A press and a single move without a release, so the drag is still open afterwards. As in a real
// move event, the held button is passed only in the last argument and the causing button is
// NoButton.
void rightDrag(TestView& view, QPoint from, QPoint to) {
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
}

M makeCamera() {
    M cam = M::makeRotation(V(0, 1, 0), Ko::DegreeT<double>(30));
    cam.setTranslation(V(1, 2, 3));
    return cam;
}

TEST(View3dInput, RightDragModes) {
    KoTest::qtApp();
    const Qt::KeyboardModifiers modifierSets[] = {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier,
                                                  Qt::ControlModifier | Qt::ShiftModifier};
    for (const bool swap : {false, true})
        for (const Qt::KeyboardModifiers modifiers : modifierSets) {
            SCOPED_TRACE(std::to_string(int(modifiers)) + (swap ? " swapped" : ""));
            // A fresh view for each combination, so that no open drag or moved camera carries
            // over.
            TestView view;
            view.matCam.set(makeCamera());
            view.centerOrbit.set(V(0, 1, -2));
            view.swapOrbitPan.set(swap);
            view.modifiers = modifiers;
            rightDrag(view, QPoint(100, 100), QPoint(200, 175)); // dx 1/4, dy 1/4
            M expected = makeCamera();
            V center(0, 1, -2);
            const bool locks[3] = {true, true, true};
            // The expectation comes from the same camera functions that the navigation tests
            // check. What is tested here is the view's part: picking the mode, turning pixels into
            // fractions, and passing on the centre and the default distance of 10.
            switch (nav::getDragMode(modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier, swap)) {
                case nav::DragMode::Orbit: nav::orbit(expected, center, 0.25, 0.25, locks); break;
                // Pan takes the orbit centre along by the camera's own move, so that a later orbit
                // turns about the same spot in the picture. The other two modes leave the centre
                // alone.
                case nav::DragMode::Pan: center = center + nav::pan(expected, 0.25, 0.25, 10); break;
                case nav::DragMode::Dolly: nav::dolly(expected, 0.25, 10); break;
            }
            expectMatNear(expected, view.matCam.get());
            // Setting the camera matrix must keep the view matrix in step as its rigid inverse.
            expectMatNear(nav::rigidInverse(expected), view.matView.get());
            EXPECT_NEAR(0, (center - view.centerOrbit.get()).getLength(), 1e-12);
        }
}

TEST(View3dInput, ClickFlagOpensTheMenuOnlyForASlowClick) {
    KoTest::qtApp();
    // Fixes the limit between a quick and a slow click at 0.4 s, so that the held times 0.2 and
    // 0.5 fall clearly on either side whatever the platform's default.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    struct Case {
        const char* what;
        // Seconds between press and release, added to the test clock.
        double held;
        bool drag;
        bool doubleClick;
        int menus;
    };
    // Only a press held longer than the limit, with neither a drag nor a double click in between,
    // opens the menu. The last two cases are held for 0.5 s as well, so only the extra event can
    // keep the menu shut.
    const Case cases[] = {
        {"quick", 0.2, false, false, 0},
        {"slow", 0.5, false, false, 1},
        {"slow with a drag", 0.5, true, false, 0},
        {"double click", 0.5, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestView view;
        view.modifiers = Qt::ControlModifier; // pan: every drag moves
        EXPECT_TRUE(sendMouse(view, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton));
        if (c.drag) sendMouse(view, QEvent::MouseMove, QPoint(20, 10), Qt::NoButton, Qt::RightButton);
        if (c.doubleClick) {
            EXPECT_TRUE(sendMouse(view, QEvent::MouseButtonDblClick, QPoint(10, 10), Qt::RightButton, Qt::RightButton));
            // The double click has an effect of its own: it exchanges orbit and pan.
            EXPECT_TRUE(view.swapOrbitPan.get());
        }
        // The clock has to advance between press and release, since the click is judged by that
        // difference.
        view.now = view.now + Time(c.held);
        EXPECT_TRUE(sendMouse(view, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton, Qt::NoButton));
        EXPECT_EQ(c.menus, view.menus);
    }
    TestView view;
    sendMouse(view, QEvent::MouseButtonDblClick, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonDblClick, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    // Each double click toggles, so two of them lead back to the start.
    EXPECT_FALSE(view.swapOrbitPan.get());
}

TEST(View3dInput, OtherButtonsReachTheWidget) {
    KoTest::qtApp();
    TestView view;
    // Every kind of mouse event with these buttons must come back unaccepted, so that Qt can offer
    // it to a parent widget.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        EXPECT_FALSE(sendMouse(view, QEvent::MouseButtonPress, QPoint(10, 10), button, button));
        EXPECT_FALSE(sendMouse(view, QEvent::MouseMove, QPoint(50, 10), Qt::NoButton, button));
        EXPECT_FALSE(sendMouse(view, QEvent::MouseButtonDblClick, QPoint(10, 10), button, button));
        EXPECT_FALSE(sendMouse(view, QEvent::MouseButtonRelease, QPoint(10, 10), button, Qt::NoButton));
    }
    // Tolerance 0: the camera must still be the untouched identity, even after the move of 40
    // pixels.
    expectMatNear(M(), view.matCam.get(), 0);
    EXPECT_FALSE(view.swapOrbitPan.get());
}

TEST(View3dInput, KeyboardFlight) {
    KoTest::qtApp();
    TestView view;
    EXPECT_TRUE(sendKey(view, QEvent::KeyPress, Qt::Key_W));
    EXPECT_TRUE(view.kbdActive());
    // The step is measured by the clock and not by the timer's interval: 0.05 s at 10 units per
    // second is 0.5 along -Z.
    view.now = view.now + Time(0.05);
    view.fireKbd();
    expectMatNear(M::makeTranslation(V(0, 0, -0.5)), view.matCam.get());
    // An auto-repeat neither sets nor clears the bit, and is handled.
    EXPECT_TRUE(sendKey(view, QEvent::KeyRelease, Qt::Key_W, true));
    EXPECT_TRUE(sendKey(view, QEvent::KeyPress, Qt::Key_W, true));
    EXPECT_TRUE(view.kbdActive());
    // W and S cancel, the timer runs.
    EXPECT_TRUE(sendKey(view, QEvent::KeyPress, Qt::Key_S));
    // A full second, in which either key alone would move the camera by 10 units.
    view.now = view.now + Time(1.0);
    view.fireKbd();
    expectMatNear(M::makeTranslation(V(0, 0, -0.5)), view.matCam.get());
    EXPECT_TRUE(sendKey(view, QEvent::KeyRelease, Qt::Key_W));
    // S is still down, so the timer has to go on; it stops with the release of the last held key.
    EXPECT_TRUE(view.kbdActive());
    EXPECT_TRUE(sendKey(view, QEvent::KeyRelease, Qt::Key_S));
    EXPECT_FALSE(view.kbdActive());
    // A: 15° in 1 s about Yc.
    EXPECT_TRUE(sendKey(view, QEvent::KeyPress, Qt::Key_A));
    view.now = view.now + Time(1.0);
    view.fireKbd();
    // The turn stands to the right of the translation, so the camera turns on the spot at (0, 0,
    // -0.5).
    expectMatNear(M::makeTranslation(V(0, 0, -0.5)) * M::makeRotation(V(0, 1, 0), Ko::DegreeT<double>(15)),
                  view.matCam.get());
    EXPECT_TRUE(sendKey(view, QEvent::KeyRelease, Qt::Key_A));
    EXPECT_FALSE(view.kbdActive());
    // A key without a meaning here stays unaccepted on press and release, so that others can use
    // it.
    EXPECT_FALSE(sendKey(view, QEvent::KeyPress, Qt::Key_Q));
    EXPECT_FALSE(sendKey(view, QEvent::KeyRelease, Qt::Key_Q));
}

TEST(View3dInput, LosingTheFocusReleasesTheHeldKeys) {
    KoTest::qtApp();
    // The release of a key held while the focus goes (a dialog opens, a
    // popup, another window) reaches the widget that took the focus.
    struct Case {
        int key;
        // Whether the key starts the flight timer. X, Y and Z only restrict the orbit axis, so
        // they are handled without starting it.
        bool flies;
    };
    const Case cases[] = {{Qt::Key_W, true},  {Qt::Key_S, true},    {Qt::Key_A, true},    {Qt::Key_D, true},
                          {Qt::Key_Up, true}, {Qt::Key_Down, true}, {Qt::Key_Left, true}, {Qt::Key_Right, true},
                          {Qt::Key_X, false}, {Qt::Key_Y, false},   {Qt::Key_Z, false}};
    for (const Case c : cases) {
        for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason, Qt::TabFocusReason}) {
            SCOPED_TRACE(testing::Message() << "key " << c.key << ", reason " << int(reason));
            TestView view;
            EXPECT_TRUE(sendKey(view, QEvent::KeyPress, c.key));
            EXPECT_EQ(view.kbdActive(), c.flies);
            // Sent directly, because the view is never shown and so would not get a real change of
            // focus.
            QFocusEvent out(QEvent::FocusOut, reason);
            QCoreApplication::sendEvent(&view, &out);
            EXPECT_FALSE(view.kbdActive());
            view.now = view.now + Time(1.0);
            // Fired by hand although the timer is stopped: this shows that the held keys
            // themselves were forgotten. A bit left set would fly 10 units or turn 15 degrees in
            // the second just added.
            view.fireKbd();
            EXPECT_TRUE(view.matCam.get() == M());
            // Every axis is free again: a horizontal drag turns about world Y.
            rightDrag(view, QPoint(100, 100), QPoint(200, 100));
            // With X or Z still held, this horizontal drag would find no axis and leave the camera
            // at the identity.
            EXPECT_FALSE(view.matCam.get() == M());
            // The late release, once the focus came back, changes nothing.
            const M cam = view.matCam.get();
            // The release is accepted as usual even though its press has already been cancelled.
            EXPECT_TRUE(sendKey(view, QEvent::KeyRelease, c.key));
            EXPECT_FALSE(view.kbdActive());
            EXPECT_TRUE(view.matCam.get() == cam);
        }
    }
}

TEST(View3dInput, AxisLocks) {
    KoTest::qtApp();
    // A horizontal drag with the world's axes turns about world Y only.
    struct Case {
        int key;
        bool moves;
    };
    // A held key keeps only its own component of the turn axis. That axis is world Y here, so Y
    // lets the drag through, while X and Z leave nothing.
    for (const Case c : {Case{Qt::Key_X, false}, Case{Qt::Key_Y, true}, Case{Qt::Key_Z, false}}) {
        TestView view;
        EXPECT_TRUE(sendKey(view, QEvent::KeyPress, c.key));
        rightDrag(view, QPoint(100, 100), QPoint(200, 100));
        EXPECT_EQ(c.moves, !(view.matCam.get() == M())) << c.key;
        EXPECT_TRUE(sendKey(view, QEvent::KeyRelease, c.key));
        rightDrag(view, QPoint(100, 100), QPoint(200, 100));
        // After the release the drag turns the camera in all three cases. For Y it is the second
        // quarter turn, 180 degrees in total, which still differs from the identity.
        EXPECT_FALSE(view.matCam.get() == M()) << c.key;
    }
}

TEST(View3dInput, ModifierKeysDuringARightDrag) {
    KoTest::qtApp();
    TestView view;
    view.matCam.set(makeCamera());
    rightDrag(view, QPoint(100, 100), QPoint(150, 100));
    const M afterDrag = view.matCam.get();
    // The synthesised move takes its place and buttons from these two fields. They repeat the end
    // of the drag, so the step from the last position is 0 in both directions.
    view.cursor = view.mapToGlobal(QPoint(150, 100));
    view.buttons = Qt::RightButton;
    int sets = 0;
    // Connected after the drag, so only sets caused by the modifier keys are counted.
    view.matCam.sigSet.connect([&](const auto&) { ++sets; });
    // Shift: a synthesised move at the same place dollies by 0.
    view.modifiers = Qt::ShiftModifier;
    // The capture spans both key presses and is read after the second, so a report from either
    // would be seen.
    testing::internal::CaptureStderr();
    sendKey(view, QEvent::KeyPress, Qt::Key_Shift);
    // A dolly by 0 still sets the matrix once, to an equal value. This proves that the move was
    // really made up.
    EXPECT_EQ(1, sets);
    expectMatNear(afterDrag, view.matCam.get(), 0);
    // Alt: an orbit step without an axis, skipped without a report.
    view.modifiers = Qt::AltModifier;
    sendKey(view, QEvent::KeyPress, Qt::Key_Alt);
    // The count stays at 1, because an orbit without an axis sets nothing at all.
    EXPECT_EQ(1, sets);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    expectMatNear(afterDrag, view.matCam.get(), 0);
}

TEST(View3dInput, MakeMouseMoveEventInsideInOneDirection) {
    KoTest::qtApp();
    TestView view;
    struct Case {
        QPoint local;
        bool synthesised;
    };
    // The view covers 0 to 399 by 0 to 299. Being inside in one direction is enough: (410, 100)
    // counts through its y, (100, -5) through its x. (-1, 300) lies one pixel outside in both and
    // is dropped, while (399, 299) is the last pixel inside.
    const Case cases[] = {{{10, 10}, true},   {{410, 100}, true}, {{100, -5}, true},
                          {{410, -5}, false}, {{-1, 300}, false}, {{399, 299}, true}};
    for (const Case& c : cases) {
        // The view is shared by all cases, so the counter starts again for each.
        view.moves = 0;
        // The cursor is given in global coordinates, like a real cursor position, and the view has
        // to map it back.
        view.cursor = view.mapToGlobal(c.local);
        view.makeMouseMoveEvent();
        EXPECT_EQ(c.synthesised ? 1 : 0, view.moves) << c.local.x() << ", " << c.local.y();
    }
}

TEST(View3dInput, WheelDolliesAndTakesTheFocus) {
    KoTest::qtApp();
    TestView view;
    for (const int delta : {120, -240}) {
        const M before = view.matCam.get();
        // The delta goes into the angle argument; the pixel delta before it stays empty.
        QWheelEvent e(QPointF(10, 10), QPointF(view.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &e);
        EXPECT_TRUE(e.isAccepted());
        M expected = before;
        // Column 2 points backwards from the camera, so 120 moves back by 1 unit and -240 moves
        // forward by 2.
        expected.setTranslation(before.getTranslation() + before.getColumn(2) * (delta / 120.0));
        expectMatNear(expected, view.matCam.get());
    }
    // focusWidget() remembers the choice of focus even in a window that is not shown, where
    // hasFocus() would be false.
    EXPECT_EQ(&view, view.focusWidget());
}

TEST(View3dInput, ZoomTo) {
    KoTest::qtApp();
    TestView view;
    M target = M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(90));
    target.setTranslation(V(4, 0, 0));
    view.zoomTo(target); // timeZoomTo: 1 s
    EXPECT_TRUE(view.zoomActive());
    view.now = view.now + Time(0.5);
    view.fireZoom();
    // Half of the second has passed since zoomTo(): 45 of the 90 degrees, and x is 2 of the 4
    // units.
    M half = M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(45));
    half.setTranslation(V(2, 0, 0));
    expectMatNear(half, view.matCam.get());
    // A second move starts where the first got.
    view.zoomTo(M(), Time(2.0));
    view.now = view.now + Time(1.0);
    view.fireZoom();
    // Halfway from 45 degrees and x = 2 back to the identity gives 22.5 degrees and x = 1. Had the
    // second move started from the first target, this would be 45 degrees and x = 2.
    M quarter = M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(22.5));
    quarter.setTranslation(V(1, 0, 0));
    expectMatNear(quarter, view.matCam.get());
    view.now = view.now + Time(1.0);
    view.fireZoom();
    expectMatNear(M(), view.matCam.get());
    // The step that reaches the target also stops the timer.
    EXPECT_FALSE(view.zoomActive());
    // Duration 0 and less: the target at the first step.
    for (const double duration : {0.0, -1.0}) {
        view.zoomTo(target, Time(duration));
        view.fireZoom();
        expectMatNear(target, view.matCam.get());
        EXPECT_FALSE(view.zoomActive());
        // Moves the camera away again, so that the pass with the negative duration cannot succeed
        // on the result of the one before.
        view.matCam.set(M());
    }
    // A target without a rotation: the exception reaches the caller, the
    // running move goes on.
    view.zoomTo(target, Time(1.0));
    M degenerate;
    // One element that is not finite is enough to make the rotation unusable as a quaternion. NaN
    // and infinity are both tried, as they fail comparisons in different ways.
    degenerate(0, 0) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(view.zoomTo(degenerate, Time(1.0)), Ko::ErrorBadNullQuat);
    degenerate(0, 0) = std::numeric_limits<double>::infinity();
    EXPECT_THROW(view.zoomTo(degenerate, Time(1.0)), Ko::ErrorBadNullQuat);
    // One second after the start of the move that was already running. It must end at its own
    // target, so the failed calls may not have changed its start, end or timer.
    view.now = view.now + Time(1.0);
    view.fireZoom();
    expectMatNear(target, view.matCam.get());
}

TEST(View3dInput, ErrorsAreReportedUnderTheirTitles) {
    KoTest::qtApp();
    TestView view;
    view.throwOnMove = true;
    testing::internal::CaptureStderr();
    // The exception from onMouseMove() is caught inside the view's event handler. It shows up as
    // text on stderr and does not pass through sendEvent().
    sendMouse(view, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::RightButton);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("ERROR: Ko::GL::GUI::View3d::mouseMoveEvent():")) << err;
    EXPECT_NE(std::string::npos, err.find("move refused")) << err;

    // A throwing listener on sigCanSet keeps the matrix from being set. It stays connected, so the
    // keyboard step and the zoom step below both run into it.
    view.matCam.sigCanSet.connect([](const auto&) { throw Ko::Error("camera locked"); });
    sendKey(view, QEvent::KeyPress, Qt::Key_W);
    view.now = view.now + Time(0.05);
    testing::internal::CaptureStderr();
    view.fireKbd();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("ERROR: Ko::GL::GUI::View3d::onQTimerKbdNavSigTimeout():")) << err;
    view.zoomTo(M::makeTranslation(V(1, 0, 0)));
    testing::internal::CaptureStderr();
    // The clock has not moved since zoomTo(), but even a step at fraction 0 sets the camera and so
    // meets the listener.
    view.fireZoom();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("ERROR: Ko::GL::GUI::View3d::onQTimerZoomToSigTimeout():")) << err;
    // Neither refused step may leave a trace in the camera.
    expectMatNear(M(), view.matCam.get(), 0);
}

// The axis corner that the view paints over the scene.
TEST(View3dInput, CoordSysCorner) {
    KoTest::qtApp();
    TestView view;
    view.matCam.set(M::makeRotation(V(1, 1, 0), Ko::DegreeT<double>(30)));
    // Draws on a white image and hands back the pen and font as the callback left them, so that
    // the tests can see whether the overlay restored the painter.
    auto paint = [&](const std::function<void(QPainter&)>& draw, QPen& pen, QFont& font) {
        QImage image(128, 128, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        // Thinner than the pen of 2 that the overlay uses, so a pen left behind would be noticed.
        p.setPen(QPen(Qt::darkGray, 1));
        draw(p);
        pen = p.pen();
        font = p.font();
        return image;
    };
    QPen pen, refPen;
    QFont font, refFont;
    const QImage drawn = paint([&](QPainter& p) { view.paintOverlay(p); }, pen, font);
    const QImage reference = paint(
        [&](QPainter& p) {
            QFont bold = p.font();
            bold.setBold(true);
            p.setFont(bold);
            // Measured with the bold font, since bold glyphs can be wider and the position of the
            // origin depends on these widths.
            const QFontMetrics metrics(bold);
            const int wS = metrics.horizontalAdvance(QLatin1Char(' '));
            p.setPen(QPen(Qt::darkGray, 2));
            // The origin keeps room for an arm of 20 pixels and a label towards the left and top
            // edges. With a Y 9 wide and a space of 4, x is 9 + 8 + 20 = 37. The axes come from
            // the view matrix, so they show the world's axes as the camera sees them.
            Ko::GL::GUI::drawLabeledCoordSys(p, metrics.horizontalAdvance(QLatin1Char('Y')) + 2 * wS + 20,
                                             metrics.height() + 2 * wS + 20, Matrix4x4T<float>(view.matView.get()),
                                             Ko::GL::GUI::DrawCoordSys::labelsDefault,
                                             Ko::GL::GUI::DrawCoordSys::colorsDefault, 1, 1, 1);
        },
        refPen, refFont);
    EXPECT_EQ(reference, drawn);
    // The painter must come back with the caller's thin pen and normal font, although the overlay
    // draws with a pen of 2 and in bold.
    EXPECT_EQ(QPen(Qt::darkGray, 1), pen);
    EXPECT_FALSE(font.bold());

    view.showCoordSys.set(false);
    QImage white(128, 128, QImage::Format_ARGB32);
    white.fill(Qt::white);
    // With the corner switched off, the overlay leaves every pixel white.
    EXPECT_EQ(white, paint([&](QPainter& p) { view.paintOverlay(p); }, pen, font));
    EXPECT_EQ(QPen(Qt::darkGray, 1), pen);
}

} // namespace
