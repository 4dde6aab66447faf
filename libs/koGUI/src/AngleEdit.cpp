// Angle input: the dial and the line edit with a dial.
#include "koGUI/AngleEdit.h"

#include <koUtil/Numeric.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include <algorithm>
#include <cmath>

namespace Ko::GUI {

namespace {
/// A painter coordinate truncated toward zero; 0 for a coordinate that is
/// not a number (an angle set as NaN by the program).
int dialCoord(double v) { return std::isfinite(v) ? int(v) : 0; }
} // namespace

AngleClock::AngleClock(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize AngleClock::sizeHint() const { return QSize(20, 20); }

// Stores the angle as given, without wrapping or snapping, and emits no signal, so the program can
// set it without causing a confirmation.
void AngleClock::setAngle(const Ko::DegreeT<double>& angle) {
    angle_ = angle;
    noAngle_ = false;
    update();
}

// Hides the hand but leaves angle_ untouched; the next setAngle() shows a hand again.
void AngleClock::clear() {
    noAngle_ = true;
    update();
}

void AngleClock::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

// Draws in a square at the widget's top left corner, the same square whose centre the mouse code
// measures from. The hand is left out while the widget is disabled or cleared.
void AngleClock::paintEvent(QPaintEvent*) {
    const int side = std::min(width(), height());
    const double r = side * 0.5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The application's palette, not the widget's.
    const QPalette palette = QGuiApplication::palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette.color(group, QPalette::Text));
    painter.setBrush(palette.brush(group, QPalette::Base));
    painter.drawEllipse(0, 0, side, side);
    painter.translate(r, r);
    for (int tick = 0; tick < 4; ++tick) {
        const double a = tick * 90 * Ko::DegToRad;
        painter.drawLine(dialCoord(std::sin(a) * r), dialCoord(std::cos(a) * r), dialCoord(std::sin(a) * 0.8 * r),
                         dialCoord(std::cos(a) * 0.8 * r));
    }
    if (isEnabled() && !noAngle_) {
        painter.setPen(QPen(QBrush(QColor(192, 0, 0, 255)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const double b = angle_.value * Ko::DegToRad;
        // Painter y grows downwards, so the negated cosine makes 0 degrees point up and 90 right.
        // With side 20, r is 10 and 45 degrees ends at (6, -6), truncated from 6.36.
        painter.drawLine(0, 0, dialCoord(std::sin(b) * 0.9 * r), dialCoord(-std::cos(b) * 0.9 * r));
    }
}

void AngleClock::processMouseEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    if (pos.x() == 0 && pos.y() == 0) return;
    const int h = std::min(width(), height()) / 2;
    // atan2 gives 0 to the right and 90 downwards; adding 90 puts zero at the top, clockwise
    // positive. Straight left gives 180 + 90 = 270, which the wrap below turns into fmod(450, 360)
    // - 180 = -90.
    double a = std::atan2(double(pos.y() - h), double(pos.x() - h)) * Ko::RadToDeg + 90;
    if (a > 180)
        a = std::fmod(a + 180, 360) - 180;
    else if (a < -180)
        a = std::fmod(a - 180, 360) + 180;
    // Without Ctrl the angle snaps to multiples of 15, halves going away from zero: 52 becomes 45
    // and -52.5 becomes -60. Snapping can yield -180 as well as 180, as for -178 and 178.
    if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) {
        const double q = a / 15;
        a = (q < 0 ? std::ceil(q - 0.5) : std::floor(q + 0.5)) * 15;
    }
    setAngle(Ko::DegreeT<double>(a));
}

// The angle is stored first, so the hook and the listeners find the new one.
void AngleClock::change(QMouseEvent* event) {
    processMouseEvent(event);
    onChange();
    sigChange.emit(Ko::SigVoidData());
}

void AngleClock::mousePressEvent(QMouseEvent* event) {
    if (readOnly_ || event->button() != Qt::LeftButton) return;
    change(event);
}

void AngleClock::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no button of its own, so the held buttons are tested instead.
    if (readOnly_ || !(event->buttons() & Qt::LeftButton)) return;
    change(event);
}

void AngleClock::mouseReleaseEvent(QMouseEvent* event) {
    // The released button is no longer among buttons(), hence button(). The final position is
    // reported as a change before the confirmation.
    if (readOnly_ || event->button() != Qt::LeftButton) return;
    change(event);
    confirm();
}

AngleLineEdit::AngleLineEdit(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags()), outStream(guiLEdit.outStream), inStream(guiLEdit.inStream) {
    layout_.setContentsMargins(0, 0, 0, 0);
    setLayout(&layout_);
    // Stretch 1 against 0 gives the spare width to the line edit, although the dial's size policy
    // is expanding.
    layout_.addWidget(&guiLEdit, 1);
    layout_.addWidget(&guiClock, 0);
    guiLEdit.sigConfirm.connect(*this, &AngleLineEdit::onGUILEditSigConfirm);
    // Only the dial's confirmation is connected, not sigChange, so the text is updated on release
    // and not during a drag.
    guiClock.sigConfirm.connect(*this, &AngleLineEdit::onGUIClockSigConfirm);
}

void AngleLineEdit::setReadOnly(bool readOnly) {
    guiLEdit.setReadOnly(readOnly);
    guiClock.setReadOnly(readOnly);
}

void AngleLineEdit::clear() {
    guiLEdit.clear();
    guiClock.clear();
}

void AngleLineEdit::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

// The dial's angle is the starting value; what value holds after the read goes back to both the
// text and the dial, so they agree before confirm() tells the listeners.
void AngleLineEdit::onGUILEditSigConfirm(const Ko::SigVoidData&) {
    double value = guiClock.getAngle().value;
    getLineEditValue(guiLEdit, value);
    setLineEditValue(guiLEdit, value);
    guiClock.setAngle(Ko::DegreeT<double>(value));
    confirm();
}

// The dial already holds its angle, so only the text has to follow before the confirmation is
// passed on.
void AngleLineEdit::onGUIClockSigConfirm(const Ko::SigVoidData&) {
    setLineEditValue(guiLEdit, guiClock.getAngle().value);
    confirm();
}

} // namespace Ko::GUI
