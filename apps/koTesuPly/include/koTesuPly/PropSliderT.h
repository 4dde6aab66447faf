// A slider bound to up to four properties: its value, the two ends of its
// range and one more property it only watches.
#pragma once

#include <koUtil/Prop.h>

#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>

#include <array>
#include <cstddef>
#include <utility>

namespace Ko::GUI {

/// The slider class W bound to Ko::PropT<T> properties. W has a value and a
/// range of T of its own: setValue, setValueMin, setValueMax (each lays out
/// and repaints without a signal), getValue, and the hook onConfirm, which it
/// calls after the user has set the value.
///
/// Like Ko::GUI::PropWidgetT, the slider holds connections to its properties
/// only while it is visible; hidden, what it shows may be stale. The value
/// property sets the slider's value and takes the user's values; the minimum
/// and maximum properties set the range; a change of the extra property
/// changes nothing on the slider (one property may fill several slots). The
/// deletion of the owner of any bound property unbinds all four.
template <class W, class T>
class PropSliderT : public W {
public:
    using Prop = Ko::PropT<T>;

    /// W's constructor arguments (usually the parent widget).
    template <class... Args>
    explicit PropSliderT(Args&&... args) : W(std::forward<Args>(args)...) {}
    ~PropSliderT() override { disconnectAll(); }
    PropSliderT(const PropSliderT&) = delete;
    PropSliderT& operator=(const PropSliderT&) = delete;

    /// Binds the four slots (null leaves a slot empty). A hidden slider only
    /// stores them and binds when it is shown; a visible one without a value
    /// property is disabled.
    void setProps(Prop* value, Prop* min, Prop* max, Prop* extra = nullptr) {
        const bool visible = this->isVisible();
        if (visible) disconnectAll();
        props_ = {value, min, max, extra};
        if (!visible) return;
        if (!value) updateValue();
        bindAll();
    }
    Prop* getPropValue() const { return props_[SlotValue]; }
    Prop* getPropMin() const { return props_[SlotMin]; }
    Prop* getPropMax() const { return props_[SlotMax]; }
    Prop* getPropExtra() const { return props_[SlotExtra]; }

    /// The enabled state while a value property is bound (true at first).
    void setEditable(bool editable) {
        editable_ = editable;
        if (props_[SlotValue] && this->isVisible()) updateValue();
    }
    bool isEditable() const { return editable_; }

protected:
    void showEvent(QShowEvent* e) override {
        W::showEvent(e);
        bindAll();
    }
    void hideEvent(QHideEvent* e) override {
        W::hideEvent(e);
        disconnectAll();
    }
    /// The user set the slider's value: writes it into the value property.
    void onConfirm() override {
        if (Prop* prop = props_[SlotValue]) prop->set(this->getValue());
    }
    /// A change of the extra property; nothing to do for the slider itself.
    virtual void onPropExtraSigSet(const typename Prop::SigSetData&) {}

private:
    enum Slot : std::size_t { SlotValue, SlotMin, SlotMax, SlotExtra, NumSlots };

    bool isOwnEnabled() const { return !this->testAttribute(Qt::WA_Disabled); }

    void updateValue() {
        if (Prop* prop = props_[SlotValue]) {
            if (editable_ != isOwnEnabled()) this->setEnabled(editable_);
            this->setValue(prop->get());
        } else if (isOwnEnabled()) {
            this->setEnabled(false);
        }
    }
    void updateRange() {
        if (Prop* prop = props_[SlotMin]) this->setValueMin(prop->get());
        if (Prop* prop = props_[SlotMax]) this->setValueMax(prop->get());
    }
    /// Shows the bound values and connects every bound slot.
    void bindAll() {
        if (props_[SlotValue]) {
            updateValue();
            connectSlot(SlotValue, [this](const typename Prop::SigSetData&) { updateValue(); });
        }
        if (props_[SlotMin] || props_[SlotMax]) {
            updateRange();
            for (Slot slot : {SlotMin, SlotMax})
                if (props_[slot]) connectSlot(slot, [this](const typename Prop::SigSetData&) { updateRange(); });
        }
        if (props_[SlotExtra])
            connectSlot(SlotExtra, [this](const typename Prop::SigSetData& d) { onPropExtraSigSet(d); });
    }
    template <class F>
    void connectSlot(Slot slot, F&& onSet) {
        Prop& prop = *props_[slot];
        conns_[slot][0].disconnect();
        conns_[slot][1].disconnect();
        conns_[slot][0] = prop.getObj().sigDelete.connect([this](const Ko::SigVoidData&) { onPropObjSigDelete(); });
        conns_[slot][1] = prop.sigSet.connect(std::forward<F>(onSet));
    }
    void disconnectAll() {
        for (auto& pair : conns_)
            for (auto& conn : pair) conn.disconnect();
    }
    void onPropObjSigDelete() {
        disconnectAll();
        props_[SlotValue] = props_[SlotMin] = props_[SlotMax] = nullptr;
        if (this->isVisible()) {
            updateValue();
            updateRange();
        }
        props_[SlotExtra] = nullptr;
    }

    std::array<Prop*, NumSlots> props_{}; //!< not owned; value, minimum, maximum, extra
    bool editable_ = true;
    /// Per slot: the connection to the delete signal of the property's owner
    /// and the one to the property's sigSet.
    std::array<std::array<Ko::Signal::Connection, 2>, NumSlots> conns_;
};

} // namespace Ko::GUI
