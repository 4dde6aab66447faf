// The position and direction views of a matrix.
#include "koTesuPly/editors/Matrix4x4ViewT.h"

#include "LocText.h"

#include <koMath3d/Degree.h>
#include <koMath3d/EulerAngle.h>
#include <koMath3dGUI/EditorTexts.h>
#include <koUtil/Numeric.h>
#include <koUtil/String.h>

namespace Ko::GUI {

namespace detail {

namespace {

/// Room for a number such as "-12.345" or "-179.9": squeezed into a narrow
/// panel, the edits were a few digits wide and showed "500" for 1.500 and
/// "45.0" for -45.0.
constexpr int NumberChars = 7;

} // namespace

// Lays out three label and edit pairs in one row: pair i takes columns 2 * i and 2 * i + 1, and
// only the edit columns stretch. The index is captured by value, since the loop variable is gone
// when a signal arrives.
Matrix4x4EditRow::Matrix4x4EditRow(QWidget* parent) : QWidget(parent), layout_(this) {
    layout_.setContentsMargins(0, 0, 0, 0);
    for (unsigned i = 0; i < 3; ++i) {
        const int column = int(2 * i);
        layout_.addWidget(&labels_[i], 0, column);
        edits_[i].setMinWidth(NumberChars);
        layout_.addWidget(&edits_[i], 0, column + 1);
        layout_.setColumnStretch(column + 1, 1);
        edits_[i].sigConfirm.connect([this, i](const Ko::SigVoidData&) { onEdit(i); });
    }
}

Matrix4x4EditRow::~Matrix4x4EditRow() = default;

// Clears the texts only; a matrix held by a derived view is untouched.
void Matrix4x4EditRow::clear() {
    for (LineEdit& edit : edits_) edit.clear();
}

void Matrix4x4EditRow::showNumber(unsigned i, double value, std::uint32_t precision) {
    edits_[i].setValue(Ko::doubleToStr(value, precision));
    // A number longer than the edit shows its sign and leading digits.
    edits_[i].setCursorPosition(0);
}

// Text that cannot be read counts as 0. The value is reset after a failure, so nothing a partial
// read may have left is returned.
double Matrix4x4EditRow::readNumber(unsigned i) const {
    double value = 0;
    if (!getLineEditValue(edits_[i], value)) value = 0;
    return value;
}

// Derived views store the edit in their matrix before calling this, so the hook and then the
// listeners see the new value.
void Matrix4x4EditRow::changed() {
    onChange();
    sigChange.emit(Ko::SigVoidData());
}

} // namespace detail

namespace {

// Indices of the translation in a matrix stored row by row: 4 * row + 3.
constexpr unsigned TranslationElement[3] = {3, 7, 11};

/// Whether each rotation column of `a` lies within 1e-5 of that of `b`.
bool sameRotationColumns(const Matrix4x4T<double>& a, const Matrix4x4T<double>& b) {
    constexpr double tolerance = 1e-5;
    for (unsigned c = 0; c < 3; ++c) {
        double squared = 0;
        for (unsigned r = 0; r < 3; ++r) {
            const double d = a.m[4 * r + c] - b.m[4 * r + c];
            squared += d * d;
        }
        // Comparing squares saves the root, and the negated form treats NaN as a difference.
        // Unlike a comparison of directions, the column lengths count here.
        if (!(squared <= tolerance * tolerance)) return false;
    }
    return true;
}

} // namespace

template <class T, int N>
Matrix4x4PosViewT<T, N>::Matrix4x4PosViewT(QWidget* parent) : Matrix4x4EditRow(parent) {
    const char* const texts[3] = {_Matrix4x4PosViewX, _Matrix4x4PosViewY, _Matrix4x4PosViewZ};
    for (unsigned i = 0; i < 3; ++i) getLabel(i).setText(detail::locText(texts[i]));
}

// Keeps the whole matrix, not just the shown offsets, so that a later edit leaves its rotation
// intact. No sigChange is emitted.
template <class T, int N>
void Matrix4x4PosViewT<T, N>::setValue(const Matrix4x4T<T>& mat) {
    mat_ = mat;
    for (unsigned i = 0; i < 3; ++i) showNumber(i, mat_.m[TranslationElement[i]], precision);
}

// Writes just the edited element, 7 for i = 1. The other two keep their full precision instead of
// being read back from rounded text.
template <class T, int N>
void Matrix4x4PosViewT<T, N>::onEdit(unsigned i) {
    mat_.m[TranslationElement[i]] = readNumber(i);
    changed();
}

template <class T, int N>
Matrix4x4DirViewT<T, N>::Matrix4x4DirViewT(QWidget* parent) : Matrix4x4EditRow(parent) {
    relabel();
}

// Edit i belongs to the i-th axis of the order, so the labels have to be set again whenever the
// order changes.
template <class T, int N>
void Matrix4x4DirViewT<T, N>::relabel() {
    const char* const texts[3] = {_Matrix4x4DirViewX, _Matrix4x4DirViewY, _Matrix4x4DirViewZ};
    const AxisId axes[3] = {getEulerAxis0(order), getEulerAxis1(order), getEulerAxis2(order)};
    for (unsigned i = 0; i < 3; ++i) getLabel(i).setText(detail::locText(texts[int(axes[i])]));
}

// Angles already in the edits stay if they reproduce the rotation, so a typed 190 is not replaced
// by an equivalent -170. Empty edits read as 0, which fits an unrotated matrix.
template <class T, int N>
void Matrix4x4DirViewT<T, N>::setValue(const Matrix4x4T<T>& mat) {
    mat_ = mat;
    double angles[3] = {readNumber(0), readNumber(1), readNumber(2)};
    const Matrix4x4T<double> typed = Matrix4x4T<double>::makeEulerRot(
        order, DegreeT<double>(angles[0]), DegreeT<double>(angles[1]), DegreeT<double>(angles[2]));
    if (!sameRotationColumns(typed, mat_)) {
        // Derived in radians for the same axes that relabel() names, then converted to degrees.
        const Vector3T<double> r =
            mat_.getEulerAngles(getEulerAxis0(order), getEulerAxis1(order), getEulerAxis2(order));
        for (unsigned i = 0; i < 3; ++i) angles[i] = r[i] * RadToDeg;
    }
    for (unsigned i = 0; i < 3; ++i) showNumber(i, angles[i], precision);
}

template <class T, int N>
void Matrix4x4DirViewT<T, N>::setOrder(std::int32_t code) {
    order = code;
    relabel();
    // A copy, because setValue() takes a reference and assigns to mat_, which would otherwise be
    // its own source.
    const Matrix4x4T<double> mat = mat_;
    setValue(mat);
}

// The index is not needed: the rotation depends on all three angles, so all are read again. The
// translation is saved before mat_ is replaced and put back afterwards.
template <class T, int N>
void Matrix4x4DirViewT<T, N>::onEdit(unsigned) {
    const Matrix4x4T<double> rot = Matrix4x4T<double>::makeEulerRot(
        order, DegreeT<double>(readNumber(0)), DegreeT<double>(readNumber(1)), DegreeT<double>(readNumber(2)));
    const double t[3] = {mat_.m[3], mat_.m[7], mat_.m[11]};
    mat_ = rot;
    for (unsigned i = 0; i < 3; ++i) mat_.m[TranslationElement[i]] = t[i];
    changed();
}

// Template members defined in a source file are available to others only for the instantiations
// listed here.
template class Matrix4x4PosViewT<double, 1>;
template class Matrix4x4DirViewT<double, 1>;

} // namespace Ko::GUI
