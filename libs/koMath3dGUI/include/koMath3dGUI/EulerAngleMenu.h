// A pop-up menu of the twelve Euler-angle orders that remembers the last one
// picked.
#pragma once

#include <koMath3d/EulerAngle.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QMenu>

namespace Ko::GUI {

/// Twelve actions, XYX to ZYZ, with the translated order texts; none is
/// checkable, so the menu shows no current order. Picking one stores it and
/// calls onConfirm, then sigConfirm.
class EulerAngleMenu : public QMenu {
public:
    explicit EulerAngleMenu(QWidget* parent = nullptr);
    /// The same menu, titled.
    EulerAngleMenu(const QString& title, QWidget* parent = nullptr);
    ~EulerAngleMenu() override;

    /// The last order picked or set; ZYX at first.
    Ko::EulerAngle get() const { return value_; }
    void getValue(Ko::EulerAngle& out) const { out = value_; }
    /// Stores the order; nothing is emitted.
    void set(Ko::EulerAngle order) { value_ = order; }
    void setValue(Ko::EulerAngle order) { value_ = order; }
    /// onConfirm, then sigConfirm.
    void confirm();
    /// Does nothing: the orders and the stored order stay.
    void clear() {}

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< an order was picked, or confirm

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    void init();

    Ko::EulerAngle value_ = Ko::RotZYX;
};

} // namespace Ko::GUI
