// A QSlider with a float value between a minimum and a maximum on a linear
// or logarithmic scale; its integer positions stay Qt's.
#pragma once

#include <koTesuPly/ValueConversions.h>

#include <koUtil/Prop.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QAbstractSlider>

namespace Ko::GUI {

/// Every position change by the user computes the value, calls onChange and
/// emits sigChange, then commits it (onConfirm, sigConfirm), except while
/// the user drags the handle with `tracking` off: that change is committed
/// when the handle is released. Values set by the program raise nothing.
/// Only T = float over S = QSlider is used.
template <class T, class S>
class SliderT : public S {
public:
    explicit SliderT(QWidget* parent = nullptr) : S(parent) {
        QObject::connect(this, &QAbstractSlider::sliderReleased, this, [this] {
            if (commitPending_) commit();
        });
    }
    ~SliderT() override = default;

    /// Places the slider for the value without raising anything.
    void setValue(T value) {
        if (lock_) return;
        Ko::LockBool lock(lock_);
        value_ = value;
        S::setValue(sliderPosOfValue(value_, min_, max_, S::minimum(), S::maximum(), logarithmic_));
        commitPending_ = false;
    }
    T getValue() const { return value_; }
    /// The ends of the scale; the slider is placed again.
    void setValueMin(T value) {
        min_ = value;
        setValue(value_);
    }
    void setValueMax(T value) {
        max_ = value;
        setValue(value_);
    }
    T getValueMin() const { return min_; }
    T getValueMax() const { return max_; }
    /// A logarithmic scale; the slider is placed again.
    void setLogarithmic(bool logarithmic) {
        logarithmic_ = logarithmic;
        setValue(value_);
    }
    bool isLogarithmic() const { return logarithmic_; }
    /// Hides QAbstractSlider's: whether a drag commits at every change.
    void setTracking(bool tracking) { tracking_ = tracking; }
    bool hasTracking() const { return tracking_; }

    Ko::SignalT<Ko::SigVoidData> sigChange;  //!< the user moved the slider
    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< a value was committed

protected:
    void sliderChange(QAbstractSlider::SliderChange change) override {
        S::sliderChange(change);
        if (change != QAbstractSlider::SliderValueChange || lock_) return;
        value_ = sliderValueOfPos(S::value(), min_, max_, S::minimum(), S::maximum(), logarithmic_);
        onChange();
        sigChange.emit(Ko::SigVoidData());
        if (S::isSliderDown() && !tracking_)
            commitPending_ = true;
        else
            commit();
    }
    /// Called before sigChange.
    virtual void onChange() {}
    /// Called before sigConfirm.
    virtual void onConfirm() {}

private:
    void commit() {
        commitPending_ = false;
        onConfirm();
        sigConfirm.emit(Ko::SigVoidData());
    }

    bool tracking_ = true;
    T value_ = 0;
    T min_ = 0;
    T max_ = 1;
    bool commitPending_ = false; //!< a change during a drag awaits the release
    bool logarithmic_ = false;
    bool lock_ = false; //!< set while the slider places itself
};

} // namespace Ko::GUI
