// The 3-D view's navigation: mouse, wheel, keyboard and the animated move.
#include "koGLGUI/View3d.h"

#include "Navigation.h"

#include <koUtil/TryCatch.h>

#include <koMath3d/Error.h>

#include <QtGui/QCursor>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>

#include <cmath>

namespace Ko::GL::GUI {

namespace {

bool isModifierKey(int key) { return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt; }

/// The navigation bit of a key, 0 for other keys.
int getKbdNavBit(int key) {
    // The bits are distinct powers of two, so keys held together combine in kbdNavBits_ and each
    // can be removed alone. 0 lets the callers test the result as a condition.
    switch (key) {
        case Qt::Key_W: return detail::KbdForward;
        case Qt::Key_S: return detail::KbdBackward;
        case Qt::Key_A: return detail::KbdTurnLeft;
        case Qt::Key_D: return detail::KbdTurnRight;
        case Qt::Key_Up: return detail::KbdUp;
        case Qt::Key_Down: return detail::KbdDown;
        case Qt::Key_Left: return detail::KbdLeft;
        case Qt::Key_Right: return detail::KbdRight;
        default: return 0;
    }
}

/// The lock axis of X, Y and Z, −1 for other keys.
int getLockAxis(int key) {
    switch (key) {
        case Qt::Key_X: return 0;
        case Qt::Key_Y: return 1;
        case Qt::Key_Z: return 2;
        default: return -1;
    }
}

} // namespace

// Asks for the keys held at this moment, where keyboardModifiers() would give the state as of the
// last events Qt received.
Qt::KeyboardModifiers View3d::getKeyboardModifiers() const { return QGuiApplication::queryKeyboardModifiers(); }

QPoint View3d::getCursorPos() const { return QCursor::pos(); }

// A key event carries no mouse buttons, so the synthesised move takes them from here.
Qt::MouseButtons View3d::getMouseButtons() const { return QGuiApplication::mouseButtons(); }

// Qt does not support exceptions that leave an event handler, hence the tryCatch around the body.
// The hook's result decides the rest: true accepts the event, false hands it to QWidget.
void View3d::mousePressEvent(QMouseEvent* e) {
    tryCatch("Ko::GL::GUI::View3d::mousePressEvent()", [&] {
        if (onMouseButtonPress(e))
            e->accept();
        else
            QWidget::mousePressEvent(e);
    });
}

// Qt sends this event in place of the second press. When the hook returns false, QWidget's default
// calls mousePressEvent(), so the other buttons still reach onMouseButtonPress().
void View3d::mouseDoubleClickEvent(QMouseEvent* e) {
    tryCatch("Ko::GL::GUI::View3d::mouseDoubleClickEvent()", [&] {
        if (onMouseButtonDblClick(e))
            e->accept();
        else
            QWidget::mouseDoubleClickEvent(e);
    });
}

void View3d::mouseMoveEvent(QMouseEvent* e) {
    tryCatch("Ko::GL::GUI::View3d::mouseMoveEvent()", [&] {
        // Takes the focus as soon as the pointer moves here, so the navigation keys work without a
        // click first.
        if ((focusPolicy() & Qt::ClickFocus) && !hasFocus()) setFocus();
        if (onMouseMove(e))
            e->accept();
        else
            QWidget::mouseMoveEvent(e);
    });
}

void View3d::mouseReleaseEvent(QMouseEvent* e) {
    tryCatch("Ko::GL::GUI::View3d::mouseReleaseEvent()", [&] {
        if (onMouseButtonRelease(e))
            e->accept();
        else
            QWidget::mouseReleaseEvent(e);
    });
}

void View3d::wheelEvent(QWheelEvent* e) {
    tryCatch("Ko::GL::GUI::View3d::wheelEvent()", [&] {
        if (focusPolicy() != Qt::NoFocus && !hasFocus()) setFocus();
        // Works on a copy and sets the property once; its signal then updates matView and asks for
        // the repaint.
        Matrix4x4T<double> cam = matCam.get();
        detail::wheel(cam, e->angleDelta().y(), speedPanZoom.get());
        matCam.set(cam);
        e->accept();
    });
}

void View3d::keyPressEvent(QKeyEvent* e) {
    tryCatch("Ko::GL::GUI::View3d::keyPressEvent()", [&] {
        // Comes before the key's own handling, so a modifier pressed during a drag is seen as a
        // move at the current place. An unused key is ignored below, which lets Qt offer it to the
        // parent widget.
        makeMouseMoveEvent(*e);
        if (onKeyPress(e))
            e->accept();
        else
            e->ignore();
    });
}

void View3d::keyReleaseEvent(QKeyEvent* e) {
    tryCatch("Ko::GL::GUI::View3d::keyReleaseEvent()", [&] {
        makeMouseMoveEvent(*e);
        if (onKeyRelease(e))
            e->accept();
        else
            e->ignore();
    });
}

void View3d::focusOutEvent(QFocusEvent* e) {
    // The release of a key held now reaches the widget that takes the
    // focus: the flight would go on, and an axis stay locked, until the key
    // was pressed here again.
    kbdNavBits_ = 0;
    // Needs the cleared bits above, since they decide whether the timer stops.
    makeKbdNavTimer();
    // true leaves an axis free to turn; all three true is the state with no lock key held.
    for (bool& lock : locks_) lock = true;
    View::focusOutEvent(e);
}

void View3d::makeMouseMoveEvent(const QKeyEvent& e) {
    if (isModifierKey(e.key())) makeMouseMoveEvent();
}

void View3d::makeMouseMoveEvent() {
    const QPoint global = getCursorPos();
    const QPoint local = mapFromGlobal(global);
    const bool inColumns = local.x() >= 0 && local.x() < width();
    const bool inRows = local.y() >= 0 && local.y() < height();
    if (!inColumns && !inRows) return;
    // The held buttons go into buttons(), which onMouseMove() tests; button() is NoButton, as in
    // Qt's own move events.
    QMouseEvent e(QEvent::MouseMove, local, mapTo(window(), local), global, Qt::NoButton, getMouseButtons(),
                  getKeyboardModifiers(), Qt::MouseEventSynthesizedByApplication);
    onMouseMove(&e);
}

bool View3d::onMouseMove(QMouseEvent* e) {
    if (!(e->buttons() & Qt::RightButton)) return false;
    // In shares of the widget's size: 200 pixels in a width of 800 give 0.25. Converting before
    // the division keeps the fraction.
    const double dx = double(e->pos().x() - lastPos_.x()) / double(width());
    const double dy = double(e->pos().y() - lastPos_.y()) / double(height());
    const Qt::KeyboardModifiers modifiers = getKeyboardModifiers();
    Matrix4x4T<double> cam = matCam.get();
    switch (detail::getDragMode(modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier, swapOrbitPan.get())) {
        // When orbit() returns false, lastPos_ and click_ stay as they are: a right press held
        // still can open the menu on release, and the skipped way counts in the next move.
        case detail::DragMode::Orbit:
            // No axis to turn about (a move at the same place, or one that the
            // locks masked): nothing changes.
            if (!detail::orbit(cam, centerOrbit.get(), dx, dy, locks_)) return true;
            matCam.set(cam);
            break;
        case detail::DragMode::Pan: {
            const Vector3T<double> d = detail::pan(cam, dx, dy, speedPanZoom.get());
            matCam.set(cam);
            // The centre keeps its offset from the camera, so the next orbit turns about the same
            // place in the picture.
            centerOrbit.set(centerOrbit.get() + d);
            break;
        }
        case detail::DragMode::Dolly:
            detail::dolly(cam, dy, speedPanZoom.get());
            matCam.set(cam);
            break;
    }
    // The next move is measured from here, as each event adds only its own step.
    lastPos_ = e->pos();
    // A drag is no click: its release must not open the menu.
    click_ = false;
    return true;
}

bool View3d::onMouseButtonPress(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) return false;
    // Without this the first move would jump by the way from the previous drag's end.
    lastPos_ = e->pos();
    timeRightPress_ = getNow();
    click_ = true;
    return true;
}

bool View3d::onMouseButtonDblClick(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) return false;
    // The release that follows the double click must not open the menu.
    click_ = false;
    swapOrbitPan.set(!swapOrbitPan.get());
    return true;
}

bool View3d::onMouseButtonRelease(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) return false;
    const double held = double(getNow() - timeRightPress_);
    // Only a press held longer than the double-click interval opens the menu, as a shorter one may
    // be the first half of a double click. The interval is in milliseconds: at 400, a press of 0.5
    // s opens it and one of 0.3 s does not.
    if (click_ && held > QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0) onOpenMenu(e);
    return true;
}

bool View3d::onKeyPress(QKeyEvent* e) {
    if (const int bit = getKbdNavBit(e->key())) {
        // Repeats are consumed without setting the bit, so a key still held when the focus returns
        // does not start the flight again.
        if (!e->isAutoRepeat()) kbdNavBits_ |= bit;
        makeKbdNavTimer();
        return true;
    }
    const int axis = getLockAxis(e->key());
    if (axis < 0) return false;
    // Pressing X gives true, false, false, so orbit() keeps only the world X component of its
    // axis.
    if (!e->isAutoRepeat())
        for (int i = 0; i < 3; ++i) locks_[i] = i == axis;
    return true;
}

bool View3d::onKeyRelease(QKeyEvent* e) {
    if (const int bit = getKbdNavBit(e->key())) {
        // Auto-repeat can also send releases while the key is down; they must not stop the flight.
        if (!e->isAutoRepeat()) kbdNavBits_ &= ~bit;
        makeKbdNavTimer();
        return true;
    }
    const int axis = getLockAxis(e->key());
    if (axis < 0) return false;
    // The key's own axis was left free by the press, so freeing the other two ends the lock.
    if (!e->isAutoRepeat())
        for (int i = 0; i < 3; ++i)
            if (i != axis) locks_[i] = true;
    return true;
}

// Does nothing here; onMouseButtonRelease() calls it after a long right press without a drag.
void View3d::onOpenMenu(QMouseEvent*) {}

// Brings the timer in line with kbdNavBits_, so it has to be called after each change of them. A
// further key while it runs changes nothing here.
void View3d::makeKbdNavTimer() {
    if (!kbdNavTimer_.isActive() && kbdNavBits_ != 0) {
        // Set at the start, so the first step does not count the idle time before the key press.
        timeKbdNav_ = getNow();
        kbdNavTimer_.start();
    } else if (kbdNavTimer_.isActive() && kbdNavBits_ == 0) {
        kbdNavTimer_.stop();
    }
}

void View3d::onQTimerKbdNavSigTimeout() {
    tryCatch("Ko::GL::GUI::View3d::onQTimerKbdNavSigTimeout()", [&] {
        const Time now = getNow();
        // The measured time, not the nominal interval, sets the step: a late tick moves further
        // and the speed stays the same.
        const double dt = double(now - timeKbdNav_);
        timeKbdNav_ = now;
        Matrix4x4T<double> cam = matCam.get();
        detail::kbdStep(cam, kbdNavBits_, dt, speedKbd.get(), speedPanZoom.get(), speedRotKbd.get());
        matCam.set(cam);
    });
}

void View3d::zoomTo(const Matrix4x4T<double>& target) { zoomTo(target, Time(timeZoomTo.get())); }

void View3d::zoomTo(const Matrix4x4T<double>& target, const Time& duration) {
    const Matrix4x4T<double>& cam = matCam.get();
    // Throws for a target without a rotation, the running move going on.
    // The slerp refuses a null quaternion, but one with NaN components (a
    // target with infinite or NaN entries) would pass and blank the view.
    const QuaternionT<double> q1(target);
    const double length = q1.getLength();
    // The negated comparison also catches a NaN length, for which every comparison is false;
    // isfinite() catches an infinite one.
    if (!(length >= 1e-10) || !std::isfinite(length)) throw ErrorBadNullQuat();
    const SlerpT<double> slerp(QuaternionT<double>(cam), q1, 1e-6);
    const Vector3T<double> p0 = cam.getTranslation();
    const Vector3T<double> p1 = target.getTranslation();
    // Done only after the checks above. Without it the earlier move would also go on setting
    // matCam at every tick.
    QObject::disconnect(zoomConnection_);
    const Time t0 = getNow();
    const Time t1 = t0 + duration;
    // Captures the ends and the slerp by value, as the locals are gone when the timer fires.
    zoomConnection_ = connect(
        &zoomTimer_, &QTimer::timeout, &zoomTimer_,
        [this, t0, t1, p0, p1, slerp] { onQTimerZoomToSigTimeout(t0, t1, p0, p1, slerp); }, Qt::DirectConnection);
    zoomTimer_.start();
}

void View3d::onQTimerZoomToSigTimeout(const Time& t0, const Time& t1, const Vector3T<double>& p0,
                                      const Vector3T<double>& p1, const SlerpT<double>& slerp) {
    tryCatch("Ko::GL::GUI::View3d::onQTimerZoomToSigTimeout()", [&] {
        bool done = false;
        const Matrix4x4T<double> cam = detail::zoomStep(getNow(), t0, t1, p0, p1, slerp, done);
        // Stops before setting matCam: a listener that starts a new move from the property's
        // signal would otherwise have its timer stopped here.
        if (done) zoomTimer_.stop();
        // The pose comes from the captured ends and the time, not from the current matCam, so a
        // drag during the move is overwritten at the next tick.
        matCam.set(cam);
    });
}

} // namespace Ko::GL::GUI
