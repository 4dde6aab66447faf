// How the view toolbar's value widgets show, read and clear a bound
// property's value (see PropWidgetT.h and PropActionT.h).
#pragma once

#include <koTesuPly/PropActionT.h>
#include <koTesuPly/PropWidgetT.h>
#include <koTesuPly/toolbar/ColorButtonsT.h>
#include <koTesuPly/toolbar/Matrix4x4CoordViewT.h>
#include <koTesuPly/toolbar/MenuActionT.h>
#include <koTesuPly/toolbar/Vector3AzimElevEditT.h>
#include <koTesuPly/toolbar/Vector3EditT.h>

namespace Ko::GUI {

// A value that no item carries still becomes current: the action shows an empty icon and text, yet
// readActionValue returns that value.
template <class E>
void showActionValue(MenuActionT<E>& action, const E& value) {
    action.setValue(value);
}
// Overwrites `value` even when it returns false; after a clear it becomes E(), so check the result
// before using it.
template <class E>
bool readActionValue(const MenuActionT<E>& action, E& value) {
    return action.getValue(value);
}
// The menu items stay and only lose their check marks, so a later show can pick them again.
template <class E>
void clearActionValue(MenuActionT<E>& action) {
    action.clear();
}

// T is deduced from both arguments, so button and vector must have the same element type. QColor
// holds fractions in 16 bits: 0.5 is stored as 32768/65535, about 0.500008.
template <class T>
void showPropValue(Vector3ColorButtonT<T>& button, const Ko::Vector3T<T>& value) {
    button.setValue(value);
}
template <class T>
void readPropValue(const Vector3ColorButtonT<T>& button, Ko::Vector3T<T>& value) {
    button.getValue(value);
}
template <class T>
void showPropValue(Vector4ColorButtonT<T>& button, const Ko::Vector4T<T>& value) {
    button.setValue(value);
}
template <class T>
void readPropValue(const Vector4ColorButtonT<T>& button, Ko::Vector4T<T>& value) {
    button.getValue(value);
}
/// No colour icon.
inline void clearPropValue(ColorButton& button) { button.clear(); }

template <class T>
void showPropValue(Vector3EditT<T>& edit, const Ko::Vector3T<T>& value) {
    edit.setValue(value);
}
template <class T>
void readPropValue(const Vector3EditT<T>& edit, Ko::Vector3T<T>& value) {
    edit.getValue(value);
}
template <class T>
void clearPropValue(Vector3EditT<T>& edit) {
    edit.clear();
}

// The length of `value` is lost, since reading gives a unit vector: (0, 0, 2) comes back with
// length 1.
template <class T>
void showPropValue(Vector3AzimElevEditT<T>& edit, const Ko::Vector3T<T>& value) {
    edit.setValue(value);
}
/// The unit vector of the shown angles.
template <class T>
void readPropValue(const Vector3AzimElevEditT<T>& edit, Ko::Vector3T<T>& value) {
    edit.getValue(value);
}
template <class T>
void clearPropValue(Vector3AzimElevEditT<T>& edit) {
    edit.clear();
}

// Confirms nothing, so showing a property's value does not count as a user edit.
template <class M, int L>
void showPropValue(Matrix4x4CoordViewT<M, L>& view, const M& value) {
    view.setValue(value);
}
// The result of getValue can be dropped because it is always true.
template <class M, int L>
void readPropValue(const Matrix4x4CoordViewT<M, L>& view, M& value) {
    view.getValue(value);
}
// Empties only the edits; a read after this still gives the last matrix.
template <class M, int L>
void clearPropValue(Matrix4x4CoordViewT<M, L>& view) {
    view.clear();
}

} // namespace Ko::GUI
