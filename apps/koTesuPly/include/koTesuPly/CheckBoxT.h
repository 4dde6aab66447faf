// A check box with a value of its own: one value while unchecked, another
// while checked, and none (partially checked) until it is shown one or the
// user clicks.
#pragma once

#include <koUtil/Signal.h>

#include <QtWidgets/QCheckBox>

namespace Ko::GUI {

/// `T` is the value type, `Off` and `On` (of type `C`) the values of the
/// unchecked and the checked state. A click by the user sets the value from
/// the new state, calls onConfirm and emits sigConfirm; values shown by the
/// program never confirm.
template <class T, class C, C Off, C On>
class CheckBoxT : public QCheckBox {
public:
    explicit CheckBoxT(const QString& text = QString(), QWidget* parent = nullptr) : QCheckBox(text, parent) {
        setTristate(true);
        setCheckState(Qt::PartiallyChecked);
        QObject::connect(this, &QAbstractButton::clicked, this, [this] { onClicked(); });
    }
    ~CheckBoxT() override = default;

    /// Shows the value: unchecked for the off value, checked for the on
    /// value, partially checked for any other.
    void setValue(const T& v) {
        valid_ = true;
        value_ = v;
        if (v == valueOff_) {
            setTristate(false);
            setCheckState(Qt::Unchecked);
        } else if (v == valueOn_) {
            setTristate(false);
            setCheckState(Qt::Checked);
        } else {
            setTristate(true);
            setCheckState(Qt::PartiallyChecked);
        }
    }
    /// value := the value; returns whether the box holds one.
    bool getValue(T& value) const {
        value = value_;
        return valid_;
    }
    /// No value: partially checked.
    void clear() {
        valid_ = false;
        setTristate(true);
        setCheckState(Qt::PartiallyChecked);
    }
    bool isValid() const { return valid_; }
    const T& getValueOff() const { return valueOff_; }
    const T& getValueOn() const { return valueOn_; }

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< the user clicked

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    void onClicked() {
        setTristate(false);
        value_ = isChecked() ? valueOn_ : valueOff_;
        valid_ = true;
        onConfirm();
        sigConfirm.emit(Ko::SigVoidData());
    }

    T valueOff_ = T(Off);
    T valueOn_ = T(On);
    T value_ = T(Off);
    bool valid_ = false;
};

} // namespace Ko::GUI
