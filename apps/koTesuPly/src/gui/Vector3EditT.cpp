// The vector editor of the view toolbar.
#include "koTesuPly/toolbar/Vector3EditT.h"

#include <koMath3dGUI/EditorTexts.h>
#include <koUtil/LocText.h>

namespace Ko::GUI {

// Edits a vector as three labelled line edits, with value_ holding the value behind them. A
// confirm rereads only the edit it came from, then calls onConfirm() and emits sigConfirm;
// getValue() returns value_, so text not yet confirmed does not count. Orientation 2 stacks the
// components in rows, and any other value puts them side by side.
template <class T>
Vector3EditT<T>::Vector3EditT(int orientation, QWidget* parent) : QWidget(parent), layout_(this) {
    layout_.setContentsMargins(0, 0, 0, 0);
    const char* const texts[3] = {_Vector3EditLbl0, _Vector3EditLbl1, _Vector3EditLbl2};
    for (unsigned i = 0; i < 3; ++i) {
        labels_[i].setText(QString::fromUtf8(Ko::getLocText(texts[i])));
        if (orientation == 2) {
            layout_.addWidget(&labels_[i], int(i), 0);
            layout_.addWidget(&edits_[i], int(i), 1);
        } else {
            // Label and edit alternate along one row: the third pair takes columns 4 and 5.
            layout_.addWidget(&labels_[i], 0, int(2 * i));
            layout_.addWidget(&edits_[i], 0, int(2 * i + 1));
        }
        edits_[i].sigConfirm.connect([this, i](const Ko::SigVoidData&) { onEditConfirm(i); });
    }
}

template <class T>
Vector3EditT<T>::~Vector3EditT() = default;

template <class T>
void Vector3EditT<T>::setValue(const Ko::Vector3T<T>& value) {
    value_ = value;
    for (unsigned i = 0; i < 3; ++i) setLineEditValue(edits_[i], value_[i]);
}

template <class T>
bool Vector3EditT<T>::getValue(Ko::Vector3T<T>& value) const {
    value = value_;
    return true;
}

template <class T>
void Vector3EditT<T>::clear() {
    // Only the texts are cleared; getValue() still returns the last value_.
    for (LineEdit& edit : edits_) edit.clear();
}

template <class T>
void Vector3EditT<T>::onEditConfirm(unsigned i) {
    value_[i] = 0;
    getLineEditValue(edits_[i], value_[i]);
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

template class Vector3EditT<double>;

} // namespace Ko::GUI
