// Actions bound to one property: a toggle or menu action that shows the
// property's value and writes the user's choice into it, and the form that
// edits only the bits of a mask.
#pragma once

#include <koTesuPly/toolbar/ToggleActionT.h>

#include <koGUI/Action.h>
#include <koUtil/Prop.h>

#include <type_traits>
#include <utility>

namespace Ko::GUI {

/// How an action class shows, reads and clears a value. An action class
/// joins the bindings with three overloads, found by argument-dependent
/// lookup:
///
///     void showActionValue(A& action, const T& value);   // the action then holds a value
///     bool readActionValue(const A& action, T& value);   // false when it holds none
///     void clearActionValue(A& action);
///
/// Those of the checkable actions follow.

/// Checked for true.
inline void showActionValue(Action& action, bool value) { action.setValue(value); }
inline bool readActionValue(const Action& action, bool& value) { return action.getValue(value); }
inline void clearActionValue(Action& action) { action.clear(); }

/// Checked exactly for the on value.
template <class E>
void showActionValue(ToggleActionT<E>& action, const E& value) {
    action.setValue(value == action.getValueOn());
}
/// The on value while checked, else the off value.
template <class E>
bool readActionValue(const ToggleActionT<E>& action, E& value) {
    bool checked = false;
    const bool valid = action.getValue(checked);
    value = checked ? action.getValueOn() : action.getValueOff();
    return valid;
}

/// The action class A (a Ko::GUI::Action) bound to a Ko::PropT<T>. Actions
/// have no hidden state: setProp shows the value and connects at once.
/// Unbound, the action holds no value and is disabled. A user's activation
/// writes the action's value with the property's set, when the action holds
/// one.
template <class A, class T>
class PropActionT : public A {
public:
    using Prop = Ko::PropT<T>;

    /// A's constructor arguments.
    template <class... Args>
    explicit PropActionT(Args&&... args) : A(std::forward<Args>(args)...) {}
    ~PropActionT() override { disconnectProp(); }
    PropActionT(const PropActionT&) = delete;
    PropActionT& operator=(const PropActionT&) = delete;

    /// Binds the property (null unbinds), shows its value and connects.
    void setProp(Prop* prop) {
        disconnectProp();
        prop_ = prop;
        update();
        bindProp();
    }
    Prop* getProp() const { return prop_; }

    /// The enabled wish while a property is bound (true at first).
    void setEditable(bool editable) {
        editable_ = editable;
        if (prop_) update();
    }
    bool isEditable() const { return editable_; }

    /// Shows the property's value, or clears and disables the unbound action.
    virtual void update() {
        if (prop_) {
            if (editable_ != A::isEnabled()) A::setEnabled(editable_);
            showActionValue(*this, prop_->get());
        } else if (A::isEnabled()) {
            clearActionValue(*this);
            A::setEnabled(false);
        }
    }
    /// (Re)connects to the property's sigSet and its owner's delete signal.
    void bindProp() {
        disconnectProp();
        if (!prop_) return;
        connDelete_ = prop_->getObj().sigDelete.connect([this](const Ko::SigVoidData&) { onPropObjSigDelete(); });
        connSet_ = prop_->sigSet.connect([this](const typename Prop::SigSetData&) { update(); });
    }

protected:
    void onConfirm() override {
        if (!prop_) {
            clearActionValue(*this);
            return;
        }
        T value{};
        if (readActionValue(*this, value)) prop_->set(value);
    }

private:
    void onPropObjSigDelete() {
        prop_ = nullptr;
        disconnectProp();
        update();
    }
    void disconnectProp() {
        connDelete_.disconnect();
        connSet_.disconnect();
    }

    Prop* prop_ = nullptr; //!< not owned; null = unbound
    bool editable_ = true;
    Ko::Signal::Connection connDelete_;
    Ko::Signal::Connection connSet_;
};

namespace detail {
/// Bit operations on integers and on enumerations through their underlying
/// type.
template <class T>
auto maskBits(const T& v) {
    if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(v);
    else
        return v;
}
/// (value AND NOT mask) OR (chosen AND mask).
template <class T>
T maskMerge(const T& value, const T& chosen, const T& mask) {
    return static_cast<T>((maskBits(value) & ~maskBits(mask)) | (maskBits(chosen) & maskBits(mask)));
}
template <class T>
T maskAnd(const T& value, const T& mask) {
    return static_cast<T>(maskBits(value) & maskBits(mask));
}
} // namespace detail

/// A PropActionT that shows and edits only the bits of `mask` of its
/// property (an enumeration or integer used as a bit set); the other bits
/// keep their stored state.
template <class A, class T>
class PropMaskActionT : public PropActionT<A, T> {
public:
    template <class... Args>
    explicit PropMaskActionT(Args&&... args) : PropActionT<A, T>(std::forward<Args>(args)...) {}
    ~PropMaskActionT() override = default;

    void setMask(const T& mask) {
        mask_ = mask;
        if (this->getProp()) update();
    }
    const T& getMask() const { return mask_; }

    /// Shows the property's value AND the mask.
    void update() override {
        auto* prop = this->getProp();
        if (!prop) {
            PropActionT<A, T>::update();
            return;
        }
        if (this->isEditable() != A::isEnabled()) A::setEnabled(this->isEditable());
        showActionValue(*this, detail::maskAnd(prop->get(), mask_));
    }

protected:
    /// Writes the chosen bits of the mask; there is no test of the action's
    /// value.
    void onConfirm() override {
        auto* prop = this->getProp();
        if (!prop) {
            clearActionValue(*this);
            return;
        }
        T chosen{};
        readActionValue(*this, chosen);
        prop->set(detail::maskMerge(prop->get(), chosen, mask_));
    }

private:
    T mask_{};
};

} // namespace Ko::GUI
