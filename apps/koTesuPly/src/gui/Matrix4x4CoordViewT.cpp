// The matrix view of the view toolbar.
#include "koTesuPly/toolbar/Matrix4x4CoordViewT.h"

#include "LocText.h"
#include "ShowAngle.h"

#include <koMath3d/Degree.h>
#include <koMath3d/EulerAngle.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3dGUI/EditorTexts.h>
#include <koUtil/Numeric.h>

#include <algorithm>
#include <cmath>

namespace Ko::GUI {

namespace {

/// Whether the rotation blocks have the same columns once each is
/// normalised (squared distance below 1e-10).
bool sameRotation(const Ko::Matrix4x4T<double>& a, const Ko::Matrix4x4T<double>& b) {
    // Normalising makes the test blind to scale: a column (2, 0, 0) matches (1, 0, 0).
    for (unsigned c = 0; c < 3; ++c) {
        Ko::Vector3T<double> ca = a.getColumn(c), cb = b.getColumn(c);
        for (Ko::Vector3T<double>* v : {&ca, &cb}) {
            const double len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
            // A column of almost no length stays as it is, which avoids dividing by zero. A zero
            // column therefore differs from a unit column by 1 and does not match it.
            if (len >= 1e-10) *v = Ko::Vector3T<double>(v->x / len, v->y / len, v->z / len);
        }
        const double dx = ca.x - cb.x, dy = ca.y - cb.y, dz = ca.z - cb.z;
        // Written as a negated less-than so that a NaN in either matrix counts as different. The
        // limit on the squared distance corresponds to a distance of 1e-5.
        if (!(dx * dx + dy * dy + dz * dz < 1e-10)) return false;
    }
    return true;
}

} // namespace

template <class M, int L>
Matrix4x4CoordViewT<M, L>::Matrix4x4CoordViewT(QWidget* parent) : QWidget(parent), layout_(this) {
    // Gives mat_ defined elements before the first setValue(), because the edits are filled from
    // it below and a confirmed edit changes only part of it.
    const M identity;
    std::copy(std::begin(identity.m), std::end(identity.m), mat_);
    layout_.setContentsMargins(0, 0, 0, 0);
    lblTranslate_.setText(detail::locText(_Matrix4x4CoordViewTranslate));
    const char* const axisTexts[3] = {_Matrix4x4CoordViewTranslateX, _Matrix4x4CoordViewTranslateY,
                                      _Matrix4x4CoordViewTranslateZ};
    lblRotate_.setText(detail::locText(_Matrix4x4CoordViewRotate));
    rotateBox_.addWidget(&lblRotate_);
    rotateBox_.addWidget(&chooser_);
    // Has to precede labelAxes() at the end, which reads the order from the chooser.
    chooser_.set(Ko::EulerAngle::RotZXY);

    // Slot numbers of the layout table: 0 is the translation heading, 1 to 6 are label and edit
    // pairs for the offsets, 7 is the rotation heading with the chooser, and 8 to 13 are the angle
    // pairs. For i = 2 the offset pair is 5 and 6 and the angle pair 12 and 13.
    const auto& cells = Matrix4x4CoordView::layouts[L];
    auto place = [&](QWidget* w, int slot, Qt::Alignment align) {
        const auto& c = cells[slot];
        layout_.addWidget(w, c.row, c.column, c.rowSpan, c.columnSpan, align);
    };
    const Qt::Alignment label = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment edit = Qt::AlignJustify | Qt::AlignVCenter;
    place(&lblTranslate_, 0, Qt::AlignCenter);
    for (unsigned i = 0; i < 3; ++i) {
        lblTranslateAxis_[i].setText(detail::locText(axisTexts[i]));
        place(&lblTranslateAxis_[i], int(1 + 2 * i), label);
        place(&editTranslate_[i], int(2 + 2 * i), edit);
        // Elements lie row by row, so the offset of row i is at 4 * i + 3, which gives 3, 7 and
        // 11.
        setLineEditValue(editTranslate_[i], mat_[4 * i + 3]);
        editTranslate_[i].sigConfirm.connect([this, i](const Ko::SigVoidData&) { onTranslationConfirm(i); });
    }
    const auto& box = cells[7];
    layout_.addLayout(&rotateBox_, box.row, box.column, box.rowSpan, box.columnSpan, Qt::AlignCenter);
    for (unsigned i = 0; i < 3; ++i) {
        place(&lblAxis_[i], int(8 + 2 * i), label);
        place(&editAngle_[i], int(9 + 2 * i), edit);
        detail::showAngleDegrees(editAngle_[i], 0);
        editAngle_[i].sigConfirm.connect([this](const Ko::SigVoidData&) { onAngleConfirm(); });
    }
    chooser_.sigConfirm.connect([this](const Ko::SigVoidData&) { onOrderConfirm(); });
    labelAxes();
}

template <class M, int L>
Matrix4x4CoordViewT<M, L>::~Matrix4x4CoordViewT() {
    // The box is a member: it must leave the grid before the grid dies.
    layout_.removeItem(&rotateBox_);
}

// The angle rows follow the rotation order, not x, y, z. The axis ids index the texts, so axes 2,
// 0, 1 label the rows Z, X, Y.
template <class M, int L>
void Matrix4x4CoordViewT<M, L>::labelAxes() {
    const char* const texts[3] = {_Matrix4x4CoordViewRotateX, _Matrix4x4CoordViewRotateY, _Matrix4x4CoordViewRotateZ};
    const std::int32_t order = std::int32_t(chooser_.get());
    const Ko::AxisId axes[3] = {Ko::getEulerAxis0(order), Ko::getEulerAxis1(order), Ko::getEulerAxis2(order)};
    for (unsigned i = 0; i < 3; ++i) lblAxis_[i].setText(detail::locText(texts[int(axes[i])]));
}

// Takes over the matrix without emitting sigConfirm. Euler angles are not unique (190 and -170
// degrees turn alike), so the angles on display are kept when they already produce this rotation,
// and are derived anew only when they do not.
template <class M, int L>
void Matrix4x4CoordViewT<M, L>::setValue(const M& mat) {
    std::copy(std::begin(mat.m), std::end(mat.m), mat_);
    const std::int32_t order = std::int32_t(chooser_.get());
    const Ko::Matrix4x4T<double> shown =
        Ko::Matrix4x4T<double>::makeEulerRot(order, Ko::DegreeT<double>(editAngle_[0].guiClock.getAngle().value),
                                             Ko::DegreeT<double>(editAngle_[1].guiClock.getAngle().value),
                                             Ko::DegreeT<double>(editAngle_[2].guiClock.getAngle().value));
    Ko::Matrix4x4T<double> stored;
    std::copy(std::begin(mat_), std::end(mat_), stored.m);
    double angles[3];
    if (sameRotation(shown, stored)) {
        for (unsigned i = 0; i < 3; ++i) angles[i] = editAngle_[i].guiClock.getAngle().value;
    } else {
        // The extraction yields radians in the chosen order, while the edits take degrees.
        const Ko::Vector3T<double> rad = stored.getEulerAngles(order);
        for (unsigned i = 0; i < 3; ++i) angles[i] = rad[i] * Ko::RadToDeg;
    }
    for (unsigned i = 0; i < 3; ++i) {
        setLineEditValue(editTranslate_[i], mat_[4 * i + 3]);
        detail::showAngleDegrees(editAngle_[i], angles[i]);
    }
}

// Returns the stored matrix, so text typed but not yet confirmed is not included. It succeeds in
// every case.
template <class M, int L>
bool Matrix4x4CoordViewT<M, L>::getValue(M& mat) const {
    for (unsigned i = 0; i < 16; ++i) mat.m[i] = mat_[i];
    return true;
}

// Empties the edits only: mat_ keeps its elements and getValue() still returns them.
template <class M, int L>
void Matrix4x4CoordViewT<M, L>::clear() {
    for (LineEdit& edit : editTranslate_) edit.clear();
    for (AngleLineEdit& edit : editAngle_) edit.clear();
}

// Callers update mat_ first, so the onConfirm() hook and then the listeners of sigConfirm can read
// the new matrix.
template <class M, int L>
void Matrix4x4CoordViewT<M, L>::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

template <class M, int L>
void Matrix4x4CoordViewT<M, L>::onTranslationConfirm(unsigned i) {
    double& element = mat_[4 * i + 3];
    // Zeroed before reading, so the previous offset does not survive a failed read.
    element = 0;
    getLineEditValue(editTranslate_[i], element);
    confirm();
}

// The angles act together, so one confirmed angle rebuilds the rotation from all three. Of the old
// matrix just the translation is carried over.
template <class M, int L>
void Matrix4x4CoordViewT<M, L>::onAngleConfirm() {
    const Ko::Matrix4x4T<double> rot = Ko::Matrix4x4T<double>::makeEulerRot(
        std::int32_t(chooser_.get()), Ko::DegreeT<double>(editAngle_[0].guiClock.getAngle().value),
        Ko::DegreeT<double>(editAngle_[1].guiClock.getAngle().value),
        Ko::DegreeT<double>(editAngle_[2].guiClock.getAngle().value));
    // Saved first, because the copy below overwrites all 16 elements.
    const double t[3] = {mat_[3], mat_[7], mat_[11]};
    std::copy(std::begin(rot.m), std::end(rot.m), mat_);
    mat_[3] = t[0];
    mat_[7] = t[1];
    mat_[11] = t[2];
    confirm();
}

// Changing the order shows the same matrix in other angles, so mat_ keeps its value and sigConfirm
// is not emitted. Rows are relabelled before setValue() fits the angles to the new order.
template <class M, int L>
void Matrix4x4CoordViewT<M, L>::onOrderConfirm() {
    labelAxes();
    M mat;
    getValue(mat);
    setValue(mat);
}

// The members are defined in this source file, so another matrix type or layout needs its own
// instantiation here to link.
template class Matrix4x4CoordViewT<Ko::Matrix4x4T<double>, 3>;

} // namespace Ko::GUI
