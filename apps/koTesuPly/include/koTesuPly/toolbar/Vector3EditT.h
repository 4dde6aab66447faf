// An editor of a three-component vector: one line edit per component.
#pragma once

#include <koGUI/LineEdit.h>
#include <koMath3d/Vector.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace Ko::GUI {

/// Labels "X:", "Y:", "Z:" beside the three edits, in one row (orientation
/// 1) or one column (2). Confirming a component's edit reads it (text that
/// is no number gives 0), calls onConfirm and emits sigConfirm. Only
/// T = double is instantiated.
template <class T>
class Vector3EditT : public QWidget {
public:
    explicit Vector3EditT(int orientation = 1, QWidget* parent = nullptr);
    ~Vector3EditT() override;

    /// Shows the vector; nothing is confirmed.
    void setValue(const Ko::Vector3T<T>& value);
    /// The vector as last shown or edited; always true.
    bool getValue(Ko::Vector3T<T>& value) const;
    /// Empties the three edits; the vector stays.
    void clear();

    LineEdit& getEdit(unsigned i) { return edits_[i]; }

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< a component was confirmed

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    void onEditConfirm(unsigned i);

    QGridLayout layout_;
    QLabel labels_[3];
    LineEdit edits_[3];
    Ko::Vector3T<T> value_;
};

extern template class Vector3EditT<double>;

} // namespace Ko::GUI
