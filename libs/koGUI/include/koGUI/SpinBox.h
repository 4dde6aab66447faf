// Integer and floating-point spin boxes that confirm every value change by
// the user through sigConfirm.
#pragma once

#include <koUtil/Signal.h>

#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QSpinBox>

namespace Ko::GUI {

/// Every value change (arrows, wheel, typing) calls onConfirm and emits
/// sigConfirm, unless lockConfirm is set: the spin box sets it during its
/// own confirmation, so a handler that sets the value causes no nested
/// confirmation, and callers set it (Ko::LockBool) around values they set.
class SpinBox : public QSpinBox {
public:
    explicit SpinBox(QWidget* parent = nullptr);

    /// onConfirm, then sigConfirm, whatever lockConfirm says.
    void confirm();
    /// Shows no value: the text is emptied; the value stays, nothing is
    /// confirmed, and the next setValue shows a value again.
    void clear() override;
    /// The spin box's own line edit.
    QLineEdit* lineEdit() const { return QSpinBox::lineEdit(); }

    bool lockConfirm = false;                //!< value changes are not confirmed while set
    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< the user changed the value, or confirm

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    void onValueChanged();
};

/// The floating-point form of SpinBox.
class DoubleSpinBox : public QDoubleSpinBox {
public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);

    void confirm();
    void clear() override;

    bool lockConfirm = false;
    Ko::SignalT<Ko::SigVoidData> sigConfirm;

protected:
    virtual void onConfirm() {}

private:
    void onValueChanged();
};

} // namespace Ko::GUI
