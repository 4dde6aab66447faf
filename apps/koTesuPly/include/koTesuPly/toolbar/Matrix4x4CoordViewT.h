// A view of a 4x4 matrix as a translation and three Euler angles in a
// rotation order the user chooses.
#pragma once

#include <koGUI/AngleEdit.h>
#include <koGUI/LineEdit.h>
#include <koMath3dGUI/EulerAngleChooser.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace Ko {
template <class T>
struct Matrix4x4T;
}

namespace Ko::GUI {

/// M is the matrix type, L the grid layout variant of
/// Matrix4x4CoordView::layouts. Editing a translation component or an angle
/// changes the stored matrix (an angle edit rebuilds the rotation and keeps
/// the translation), calls onConfirm and emits sigConfirm. A shown matrix
/// whose rotation the shown angles already give keeps those angles, so they
/// stay as typed where several angle triples give one rotation. The order
/// starts at ZXY. Only M = Ko::Matrix4x4T<double> with L = 3 is
/// instantiated.
template <class M, int L>
class Matrix4x4CoordViewT : public QWidget {
public:
    explicit Matrix4x4CoordViewT(QWidget* parent = nullptr);
    ~Matrix4x4CoordViewT() override;

    /// Shows the matrix; nothing is confirmed.
    void setValue(const M& mat);
    /// The matrix as last shown or edited; always true.
    bool getValue(M& mat) const;
    /// Empties the translation and angle edits; the matrix stays.
    void clear();

    LineEdit& getTranslationEdit(unsigned i) { return editTranslate_[i]; }
    AngleLineEdit& getAngleEdit(unsigned i) { return editAngle_[i]; }
    EulerAngleChooser& getOrderChooser() { return chooser_; }
    QLabel& getAxisLabel(unsigned i) { return lblAxis_[i]; }

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< the user changed the matrix

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    void labelAxes();
    void onTranslationConfirm(unsigned i);
    void onAngleConfirm();
    void onOrderConfirm();
    void confirm();

    double mat_[16]; //!< row by row
    QGridLayout layout_;
    QLabel lblTranslate_;
    QLabel lblTranslateAxis_[3];
    LineEdit editTranslate_[3];
    QHBoxLayout rotateBox_;
    QLabel lblRotate_;
    EulerAngleChooser chooser_;
    QLabel lblAxis_[3];
    AngleLineEdit editAngle_[3];
};

extern template class Matrix4x4CoordViewT<Ko::Matrix4x4T<double>, 3>;

} // namespace Ko::GUI
