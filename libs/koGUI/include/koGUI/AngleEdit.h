// Angle input: a small round dial, and a line edit with such a dial beside
// it. Angles are in degrees, clockwise from 12 o'clock.
#pragma once

#include <koGUI/LineEdit.h>

#include <koMath3d/Degree.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

namespace Ko::GUI {

/// A dial whose hand the user drags with the left button. While the hand
/// moves, onChange and sigChange; when the button is released, also
/// onConfirm and sigConfirm. Without Ctrl the hand snaps to 15 degrees.
class AngleClock : public QWidget {
public:
    /// No hand at first, angle 0.
    explicit AngleClock(QWidget* parent = nullptr);

    /// 20 x 20.
    QSize sizeHint() const override;

    /// The angle, also while no hand is shown.
    const Ko::DegreeT<double>& getAngle() const { return angle_; }
    /// Shows the hand at the angle. No signal.
    void setAngle(const Ko::DegreeT<double>& angle);
    /// Hides the hand; the angle stays.
    void clear();
    /// A read-only dial ignores the mouse; setAngle still moves the hand.
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    /// onConfirm, then sigConfirm.
    void confirm();

    Ko::SignalT<Ko::SigVoidData> sigChange;  //!< the user moves the hand
    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< the user let go of the hand, or confirm

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    /// Called before sigChange is emitted.
    virtual void onChange() {}
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    /// The angle of the event's position, folded into [-180, 180] and,
    /// unless Ctrl is held, snapped to 15 degrees.
    void processMouseEvent(QMouseEvent* event);
    /// processMouseEvent, onChange, sigChange.
    void change(QMouseEvent* event);

    bool noAngle_ = true;
    bool readOnly_ = false;
    Ko::DegreeT<double> angle_;
};

/// A line edit for the angle in degrees with a dial to its right. The dial's
/// angle is the value: a caller shows a value with guiClock.setAngle and
/// setLineEditValue(guiLEdit, ...) and reads it with guiClock.getAngle().
/// A typed angle is neither folded nor snapped.
class AngleLineEdit : public QWidget {
public:
    explicit AngleLineEdit(QWidget* parent = nullptr);

    /// Of both the text and the dial.
    bool isReadOnly() const { return guiLEdit.isReadOnly(); }
    void setReadOnly(bool readOnly);
    /// The empty text and no hand; the dial keeps its angle.
    void clear();
    /// onConfirm, then sigConfirm.
    void confirm();

    LineEdit guiLEdit;   //!< the angle as text
    AngleClock guiClock; //!< the dial

    /// The number format of the angle text (those of guiLEdit).
    std::ostream& outStream;
    std::istream& inStream;

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< a typed or dragged angle was confirmed

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    /// A typed angle: read (the dial's angle when the text is no number),
    /// written back as formatted, shown on the dial, confirmed.
    void onGUILEditSigConfirm(const Ko::SigVoidData&);
    /// A dragged angle: written into the text, confirmed.
    void onGUIClockSigConfirm(const Ko::SigVoidData&);

    QHBoxLayout layout_;
};

} // namespace Ko::GUI
