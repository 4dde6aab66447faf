// Spin boxes that confirm value changes.
#include "koGUI/SpinBox.h"

#include <koUtil/Prop.h>

#include <QtWidgets/QLineEdit>

namespace Ko::GUI {

// Both spin boxes turn Qt's valueChanged into a confirmation: onConfirm runs first, then
// sigConfirm is emitted. Holding lockConfirm mutes this path, but a direct confirm() call doesn't
// look at it.
SpinBox::SpinBox(QWidget* parent) : QSpinBox(parent) {
    QObject::connect(this, qOverload<int>(&QSpinBox::valueChanged), this, [this] { onValueChanged(); });
}

void SpinBox::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

void SpinBox::clear() {
    // Emptying the text must not count as a confirmation.
    Ko::LockBool lock(lockConfirm);
    lineEdit()->clear();
}

void SpinBox::onValueChanged() {
    if (lockConfirm) return;
    Ko::LockBool lock(lockConfirm);
    confirm();
}

DoubleSpinBox::DoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    QObject::connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { onValueChanged(); });
}

void DoubleSpinBox::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

void DoubleSpinBox::clear() {
    Ko::LockBool lock(lockConfirm);
    QDoubleSpinBox::lineEdit()->clear();
}

void DoubleSpinBox::onValueChanged() {
    if (lockConfirm) return;
    // A handler that changes the value again from within confirm() returns at the check above
    // instead of recursing.
    Ko::LockBool lock(lockConfirm);
    confirm();
}

} // namespace Ko::GUI
