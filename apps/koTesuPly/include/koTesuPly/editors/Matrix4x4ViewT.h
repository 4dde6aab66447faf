// Compact views of a 4x4 matrix: its translation as X, Y, Z, and its
// rotation as three Euler angles in a chosen axis order.
#pragma once

#include <koGUI/LineEdit.h>
#include <koMath3d/Matrix4x4.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <cstdint>

namespace Ko::GUI {

namespace detail {

/// What both views share: the matrix, a row of three label and edit pairs
/// (grid row 0, edit columns stretched), the number texts and the change
/// signal. Each edit's confirm leads to onEdit with the edit's number.
class Matrix4x4EditRow : public QWidget {
public:
    explicit Matrix4x4EditRow(QWidget* parent);
    ~Matrix4x4EditRow() override;

    /// The matrix as last shown or edited.
    const Matrix4x4T<double>& getValue() const { return mat_; }
    /// Empties the three edits; the matrix stays.
    void clear();

    LineEdit& getEdit(unsigned i) { return edits_[i]; }
    QLabel& getLabel(unsigned i) { return labels_[i]; }

    Ko::SignalT<Ko::SigVoidData> sigChange; //!< the user changed the matrix

protected:
    /// Called after every user edit, before sigChange is emitted.
    virtual void onChange() {}
    virtual void onEdit(unsigned i) = 0;

    /// The edit's number: doubleToStr with `precision` decimals (0: 17
    /// significant digits), shown without confirming.
    void showNumber(unsigned i, double value, std::uint32_t precision);
    /// The edit's text read in the edit's number format; 0 when it does not
    /// parse.
    double readNumber(unsigned i) const;
    /// onChange, then sigChange.
    void changed();

    Matrix4x4T<double> mat_; //!< identity at first

private:
    QGridLayout layout_;
    QLabel labels_[3];
    LineEdit edits_[3];
};

} // namespace detail

/// The translation (elements 3, 7, 11) in three edits. An edit replaces its
/// element only. Only T = double, N = 1 is instantiated.
template <class T, int N>
class Matrix4x4PosViewT : public detail::Matrix4x4EditRow {
public:
    explicit Matrix4x4PosViewT(QWidget* parent = nullptr);

    /// Stores the matrix and shows its translation; nothing is emitted.
    void setValue(const Matrix4x4T<T>& mat);

    std::uint32_t precision = 0; //!< decimals of the shown numbers; 0: 17 digits

private:
    void onEdit(unsigned i) override;
};

/// The rotation block as angles in degrees about the axes of `order`
/// (Ko::EulerAngle), first axis in the first edit. Angles already shown
/// stay as long as they still give the stored rotation (each column within
/// 1e-5), so a typed triple is kept where another triple describes the
/// same rotation. An angle edit rebuilds the rotation from all three edits
/// and keeps the translation. Only T = double, N = 1 is instantiated.
template <class T, int N>
class Matrix4x4DirViewT : public detail::Matrix4x4EditRow {
public:
    explicit Matrix4x4DirViewT(QWidget* parent = nullptr);

    /// Stores the matrix and shows its angles; nothing is emitted.
    void setValue(const Matrix4x4T<T>& mat);
    /// Labels the edits with the axes of `order`.
    void relabel();
    /// Takes the order, relabels and shows the stored matrix again.
    void setOrder(std::int32_t code);

    std::int32_t order = 5;      //!< Ko::EulerAngle code; ZYX (ABC) at first
    std::uint32_t precision = 1; //!< decimals of the shown angles; 0: 17 digits

private:
    void onEdit(unsigned i) override;
};

extern template class Matrix4x4PosViewT<double, 1>;
extern template class Matrix4x4DirViewT<double, 1>;

} // namespace Ko::GUI
