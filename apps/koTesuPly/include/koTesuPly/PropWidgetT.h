// A widget bound to one property: it shows the property's value while it is
// visible and writes the user's confirmed edits into it.
#pragma once

#include <koTesuPly/CheckBoxT.h>

#include <koGUI/LineEdit.h>
#include <koGUI/SpinBox.h>
#include <koMath3d/Degree.h>
#include <koMath3dGUI/ComboBoxT.h>
#include <koUtil/Prop.h>

#include <QtGui/QFocusEvent>
#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLineEdit>

#include <type_traits>
#include <utility>

namespace Ko::GUI {

/// How a widget class shows, reads and clears a property value. A widget
/// class joins the bindings with three overloads, found by argument-
/// dependent lookup:
///
///     void showPropValue(W& widget, const T& value);
///     void readPropValue(const W& widget, T& value);
///     void clearPropValue(W& widget);
///
/// Those of the widgets of koGUI and the check box follow.

/// Numbers in the line edit's stream format; a failing format clears it.
template <class T>
void showPropValue(LineEdit& edit, const T& value) {
    setLineEditValue(edit, value);
}
/// Text that does not read as a T gives the default value (0 for numbers).
template <class T>
void readPropValue(const LineEdit& edit, T& value) {
    value = T();
    getLineEditValue(edit, value);
}
/// Angles as their number of degrees.
template <class T>
void showPropValue(LineEdit& edit, const Ko::DegreeT<T>& value) {
    setLineEditValue(edit, value.value);
}
template <class T>
void readPropValue(const LineEdit& edit, Ko::DegreeT<T>& value) {
    value = Ko::DegreeT<T>();
    getLineEditValue(edit, value.value);
}
inline void clearPropValue(LineEdit& edit) { edit.clear(); }

/// Set under the spin box's lock, so showing never confirms.
inline void showPropValue(SpinBox& box, unsigned char value) {
    Ko::LockBool lock(box.lockConfirm);
    box.setValue(value);
}
/// The low 8 bits of the spin box's value.
inline void readPropValue(const SpinBox& box, unsigned char& value) { value = static_cast<unsigned char>(box.value()); }
inline void clearPropValue(SpinBox& box) { box.clear(); }

template <class T, int N>
void showPropValue(ComboBoxT<T, N>& box, const T& value) {
    box.setValue(value);
}
template <class T, int N>
void readPropValue(const ComboBoxT<T, N>& box, T& value) {
    box.getValue(value);
}
template <class T, int N>
void clearPropValue(ComboBoxT<T, N>& box) {
    box.clear();
}

template <class T, class C, C Off, C On>
void showPropValue(CheckBoxT<T, C, Off, On>& box, const T& value) {
    box.setValue(value);
}
template <class T, class C, C Off, C On>
void readPropValue(const CheckBoxT<T, C, Off, On>& box, T& value) {
    box.getValue(value);
}
template <class T, class C, C Off, C On>
void clearPropValue(CheckBoxT<T, C, Off, On>& box) {
    box.clear();
}

/// The widget class W bound to a Ko::PropT<T>.
///
/// Unbound, the widget is cleared and disabled. Bound and hidden, it holds
/// the property but no connection to it (what it shows may be stale).
/// Bound and visible, it follows every set of the property and is enabled
/// as `editable` says; the user's confirmed edits (W's onConfirm hook) are
/// written with the property's set, whose veto leaves the property as it was.
/// While the user types into a line edit, the sets of the property leave
/// the text alone until the edit is confirmed or the focus leaves; so they
/// do while part of it is selected, and a whole text selected to be typed
/// over shows the new value, selected as well.
/// The deletion of the property's owner unbinds the widget.
template <class W, class T>
class PropWidgetT : public W {
public:
    using Prop = Ko::PropT<T>;

    /// W's constructor arguments (usually the parent widget).
    template <class... Args>
    explicit PropWidgetT(Args&&... args) : W(std::forward<Args>(args)...) {}
    ~PropWidgetT() override {
        setProp(nullptr);
        disconnectProp();
    }
    PropWidgetT(const PropWidgetT&) = delete;
    PropWidgetT& operator=(const PropWidgetT&) = delete;

    /// Binds the property (null unbinds). A hidden widget only stores it and
    /// binds when it is shown.
    void setProp(Prop* prop) {
        if (prop_) {
            prop_ = nullptr;
            if (this->isVisible()) {
                disconnectProp();
                update();
            }
        }
        prop_ = prop;
        if (prop_ && this->isVisible()) {
            update();
            bindProp();
        }
    }
    Prop* getProp() const { return prop_; }

    /// The enabled state of the widget while a property is bound (true at
    /// first); a visible bound widget takes it at once.
    void setEditable(bool editable) {
        editable_ = editable;
        if (prop_ && this->isVisible()) update();
    }
    bool isEditable() const { return editable_; }

    /// Shows the property's value, or clears and disables the unbound widget.
    /// (QWidget's update overloads with arguments stay reachable.)
    using W::update;
    void update() {
        if (prop_) {
            if (editable_ != isOwnEnabled()) this->setEnabled(editable_);
            showPropValue(*this, prop_->get());
        } else if (isOwnEnabled()) {
            clearPropValue(*this);
            this->setEnabled(false);
        }
    }
    /// (Re)connects to the property's sigSet and its owner's delete signal.
    void bindProp() {
        disconnectProp();
        if (!prop_) return;
        connDelete_ = prop_->getObj().sigDelete.connect([this](const Ko::SigVoidData& d) { onPropObjSigDelete(d); });
        connSet_ = prop_->sigSet.connect([this](const typename Prop::SigSetData& d) { onPropSigSet(d); });
    }

protected:
    void onPropSigSet(const typename Prop::SigSetData&) {
        // The playback time is set every tick: showing it would wipe what the
        // user is typing, and the edit with it.
        if constexpr (std::is_base_of_v<QLineEdit, W>) {
            if (!confirming_ && this->hasFocus()) {
                if (this->isModified()) return;
                // A selection is about to be typed over: showing the value
                // would drop it, and the keys would go to the end of the new
                // text instead. A whole text selected follows the value,
                // selected whole; part of one stays until the focus leaves.
                if (this->hasSelectedText()) {
                    if (this->selectedText() != this->text()) return;
                    update();
                    this->selectAll();
                    return;
                }
            }
        }
        update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        W::focusOutEvent(e);
        // The sets left alone while part of the text was selected show now.
        // A context menu keeps the selection it acts on.
        if constexpr (std::is_base_of_v<QLineEdit, W>)
            if (prop_ && this->isVisible() && !this->isModified() && e->reason() != Qt::PopupFocusReason) update();
    }
    void onPropObjSigDelete(const Ko::SigVoidData&) {
        prop_ = nullptr;
        if (this->isVisible()) {
            disconnectProp();
            update();
        }
    }

    void showEvent(QShowEvent* e) override {
        W::showEvent(e);
        if (prop_) {
            update();
            bindProp();
        }
    }
    void hideEvent(QHideEvent* e) override {
        W::hideEvent(e);
        if (prop_) {
            disconnectProp();
            update();
        }
    }
    /// The user confirmed an edit: writes W's value into the property.
    void onConfirm() override {
        if (!prop_) return;
        T value{};
        readPropValue(*this, value);
        // The confirmed value is shown as the property took it.
        const Ko::LockBool confirming(confirming_);
        prop_->set(value);
    }

private:
    /// The widget's own enabled state, whatever its parents say.
    bool isOwnEnabled() const { return !this->testAttribute(Qt::WA_Disabled); }
    void disconnectProp() {
        connDelete_.disconnect();
        connSet_.disconnect();
    }

    Prop* prop_ = nullptr; //!< not owned; null = unbound
    bool editable_ = true;
    bool confirming_ = false;           //!< true while a confirmed edit is written
    Ko::Signal::Connection connDelete_; //!< to the delete signal of the property's owner
    Ko::Signal::Connection connSet_;    //!< to the property's sigSet
};

} // namespace Ko::GUI
